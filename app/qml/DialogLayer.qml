import QtQuick
import QtQuick.Controls
import Kepto

// Answers DialogHost's requests with the shared dialogs, one dialog per request.
Item {
    id: layer

    anchors.fill: parent

    Component {
        id: confirmDialog
        KConfirmDialog {
            objectName: "confirmDialog"
            property int requestId
            onAccepted: DialogHost.answer(requestId, true, "")
            onRejected: DialogHost.answer(requestId, false, "")
            onClosed: destroy()
        }
    }

    Component {
        id: inputDialog
        KInputDialog {
            objectName: "textDialog"
            property int requestId
            onAccepted: DialogHost.answer(requestId, true, text)
            onRejected: DialogHost.answer(requestId, false, "")
            onClosed: destroy()
        }
    }

    function show(component, id, request) {
        const properties = Object.assign({ "requestId": id }, request)
        component.createObject(layer, properties).open()
    }

    Connections {
        target: DialogHost
        function onConfirmRequested(id, request) { layer.show(confirmDialog, id, request) }
        function onTextRequested(id, request) { layer.show(inputDialog, id, request) }
    }
}
