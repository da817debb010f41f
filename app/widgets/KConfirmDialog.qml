import QtQuick
import QtQuick.Layouts
import Kepto

// A yes/no question: the message and the confirm / cancel actions (a filled
// red confirm when `destructive`).
KDialog {
    id: dialog

    property string message: ""

    KText {
        Layout.fillWidth: true
        Layout.bottomMargin: 8
        visible: dialog.message.length > 0
        text: dialog.message
        color: Theme.inkSoft
        wrapMode: Text.Wrap
    }
}
