import QtQuick
import Kepto

// Answers DialogHost's requests with the shared dialogs, one dialog per request.
// A dialog's file is read when the first one of its kind is asked for, not at start-up.
Item {
    id: layer

    anchors.fill: parent

    // Opens `file` with the request's properties; `answerText` gives the text
    // handed back on accept.
    function show(file, name, id, request, answerText) {
        const component = Qt.createComponent(file)
        const dialog = component.status === Component.Ready
            ? component.createObject(layer, Object.assign({ "objectName": name, "requestId": id }, request)) : null
        if (!dialog) {
            console.warn("DialogLayer:", component.errorString())
            DialogHost.answer(id, false, "")
            return
        }
        dialog.accepted.connect(() => DialogHost.answer(id, true, answerText(dialog)))
        dialog.rejected.connect(() => DialogHost.answer(id, false, ""))
        // Once: a popup torn down while shown reports closing again.
        let dropped = false
        dialog.closed.connect(() => {
            if (!dropped) {
                dropped = true
                dialog.destroy()
            }
        })
        dialog.open()
    }

    Connections {
        target: DialogHost
        function onConfirmRequested(id, request) {
            layer.show("KConfirmDialog.qml", "confirmDialog", id, request, () => "")
        }
        function onTextRequested(id, request) {
            layer.show("KInputDialog.qml", "textDialog", id, request, (dialog) => dialog.text)
        }
    }
}
