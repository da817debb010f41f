import QtQuick
import QtQuick.Layouts
import Kepto

// Asks for a text: one line (hidden while typed when `password`; Enter confirms
// unless `enterConfirms` is off) or, with `lines` above one, a multi-line field
// where Enter starts a new line. `text` is handed back exactly as typed.
KDialog {
    id: dialog

    property string label: ""
    property string hint: ""
    property string text: ""
    property bool password: false
    property int lines: 1
    property bool enterConfirms: true

    // The one-line field or the text area, whichever shows.
    readonly property var input: dialog.lines > 1 ? area.textArea : field
    // Editing goes on from the end of what is already there. Placed before the dialog
    // shows: done once it has opened, it would undo a selection made meanwhile.
    onAboutToShow: dialog.input.cursorPosition = dialog.input.length
    onOpened: dialog.input.forceActiveFocus()

    KTextField {
        id: field
        visible: dialog.lines <= 1
        Layout.fillWidth: true
        Layout.bottomMargin: 8
        label: dialog.label
        hint: dialog.hint
        text: dialog.text
        onTextChanged: dialog.text = text
        echoMode: dialog.password ? TextInput.Password : TextInput.Normal
        passwordCharacter: "•"
        onAccepted: if (dialog.enterConfirms) dialog.accept()
    }

    KTextArea {
        id: area
        objectName: "inputArea"
        visible: dialog.lines > 1
        Layout.fillWidth: true
        Layout.bottomMargin: 8
        label: dialog.label
        hint: dialog.hint
        lines: dialog.lines
        text: dialog.text
        onTextChanged: dialog.text = text
    }
}
