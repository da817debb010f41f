import QtQuick
import QtQuick.Templates as T
import Kepto

// The theme's switch. It shows `on` and asks for a change through
// `toggleRequested(wanted)`: the owner changes `on` once the change is
// accepted, so a refused change leaves the switch where it was. A click, Space,
// and an accessibility "Press" or "Toggle" all ask the same way.
T.Switch {
    id: control

    property bool on: false

    signal toggleRequested(bool wanted)

    implicitWidth: 52
    implicitHeight: 32
    padding: 0
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    checked: on

    function request() {
        if (!enabled)
            return
        const wanted = !on
        // The template flips `checked` on its own; the owner decides.
        checked = Qt.binding(() => control.on)
        toggleRequested(wanted)
    }

    onToggled: request()
    Accessible.onPressAction: request()
    Accessible.onToggleAction: request()

    indicator: Rectangle {
        implicitWidth: 52
        implicitHeight: 32
        x: control.leftPadding
        y: (control.height - height) / 2
        radius: height / 2
        color: control.on ? Theme.accent : Theme.alpha(Theme.ink, Theme.dark ? 0.22 : 0.14)
        opacity: control.enabled ? 1 : 0.45
        Behavior on color { ColorAnimation { duration: 140 } }

        Rectangle {
            width: control.on ? 24 : 18
            height: width
            radius: width / 2
            x: control.on ? parent.width - width - 4 : 7
            anchors.verticalCenter: parent.verticalCenter
            color: control.on ? Theme.onAccent : Theme.knob
            border.width: control.on ? 0 : 1
            border.color: Theme.alpha("black", 0.10)
            Behavior on x { NumberAnimation { duration: 140; easing.type: Easing.OutCubic } }
            Behavior on width { NumberAnimation { duration: 140 } }
        }

        KFocusRing {
            shapeRadius: parent.height / 2
            shown: control.visualFocus
        }
    }

    contentItem: Item {}
}
