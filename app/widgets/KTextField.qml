import QtQuick
import QtQuick.Templates as T
import Kepto

// The theme's filled text field: radius 14, a hairline border that turns into
// a 1.6 px accent line on focus, and a label that floats up on focus or content.
T.TextField {
    id: control

    property string label: ""
    property string hint: ""
    readonly property var style: Theme.textField
    readonly property bool floated: label.length > 0 && (activeFocus || length > 0 || preeditText.length > 0)

    implicitWidth: 240
    implicitHeight: Math.max(56, contentHeight + topPadding + bottomPadding)

    leftPadding: style.padding
    rightPadding: style.padding
    // Room above the text for the floated label.
    topPadding: label.length > 0 ? style.padding + 9 : style.padding
    bottomPadding: label.length > 0 ? style.padding - 7 : style.padding
    verticalAlignment: TextInput.AlignVCenter

    font.family: Theme.fontFamily
    font.pixelSize: 15
    color: Theme.ink
    selectionColor: Theme.alpha(Theme.accent, 0.35)
    selectedTextColor: Theme.ink
    placeholderText: label.length === 0 || floated ? hint : ""
    placeholderTextColor: style.hint
    selectByMouse: true
    Accessible.name: label.length > 0 ? label : hint
    Accessible.description: label.length > 0 ? hint : ""

    cursorDelegate: Rectangle {
        width: 1.5
        color: Theme.accent
        visible: control.activeFocus && !control.readOnly && control.selectionStart === control.selectionEnd
        SequentialAnimation on opacity {
            running: control.activeFocus
            loops: Animation.Infinite
            NumberAnimation { to: 0; duration: 0 }
            PauseAnimation { duration: 500 }
            NumberAnimation { to: 1; duration: 0 }
            PauseAnimation { duration: 500 }
        }
    }

    // The hint, shown where the text goes.
    Text {
        Accessible.ignored: true
        x: control.leftPadding
        y: control.topPadding
        width: control.width - control.leftPadding - control.rightPadding
        height: control.height - control.topPadding - control.bottomPadding
        text: control.placeholderText
        font: control.font
        color: control.placeholderTextColor
        verticalAlignment: control.verticalAlignment
        elide: Text.ElideRight
        visible: !control.length && !control.preeditText && text.length > 0
    }

    // The label: inside the field at rest, small above the text once floated.
    Text {
        id: floatingLabel
        Accessible.ignored: true
        x: control.leftPadding
        width: control.width - control.leftPadding - control.rightPadding
        visible: control.label.length > 0
        text: control.label
        elide: Text.ElideRight
        font.family: Theme.fontFamily
        font.pixelSize: control.floated ? 12 : 15
        font.weight: control.floated ? 600 : 400
        color: control.activeFocus ? Theme.accent : control.style.hint
        y: control.floated ? 9 : (control.height - implicitHeight) / 2
        Behavior on y { NumberAnimation { duration: 120; easing.type: Easing.OutCubic } }
        Behavior on font.pixelSize { NumberAnimation { duration: 120; easing.type: Easing.OutCubic } }
    }

    background: Rectangle {
        implicitWidth: 240
        implicitHeight: 56
        radius: control.style.radius
        color: control.style.fill
        opacity: control.enabled ? 1 : 0.6
        border.width: control.activeFocus ? control.style.focusedBorderWidth : control.style.borderWidth
        border.color: control.activeFocus ? control.style.focusedBorderColor : control.style.borderColor
        antialiasing: true
    }
}
