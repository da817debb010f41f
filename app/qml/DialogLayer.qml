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
            property int requestId
            onAccepted: DialogHost.answer(requestId, true, "")
            onRejected: DialogHost.answer(requestId, false, "")
            onClosed: destroy()
        }
    }

    Component {
        id: inputDialog
        KInputDialog {
            property int requestId
            onAccepted: DialogHost.answer(requestId, true, text)
            onRejected: DialogHost.answer(requestId, false, "")
            onClosed: destroy()
        }
    }

    Connections {
        target: DialogHost
        function onConfirmRequested(id, title, message, confirmLabel) {
            confirmDialog.createObject(layer, {
                "requestId": id, "title": title, "message": message, "confirmLabel": confirmLabel
            }).open()
        }
        function onTextRequested(id, title, hint, password) {
            inputDialog.createObject(layer, {
                "requestId": id, "title": title, "hint": hint, "password": password
            }).open()
        }
    }
}
