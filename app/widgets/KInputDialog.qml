import QtQuick
import QtQuick.Layouts
import Kepto

// Asks for one line of text (hidden while typed when `password`); Enter confirms.
KDialog {
    id: dialog

    property string hint: ""
    property bool password: false
    property alias text: field.text

    onOpened: field.forceActiveFocus()

    KTextField {
        id: field
        Layout.fillWidth: true
        Layout.bottomMargin: 8
        label: dialog.hint
        echoMode: dialog.password ? TextInput.Password : TextInput.Normal
        passwordCharacter: "•"
        onAccepted: dialog.accept()
    }
}
