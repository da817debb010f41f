import QtQuick
import QtQuick.Templates as T
import Kepto

// The theme's check box: a rounded square, filled with the accent and ticked
// when checked. Drawn from shapes and the icon font, so showing one reads no
// picture files. Its owner holds the state: `checked` follows `on`, and a click,
// Space or an accessibility "Press"/"Toggle" asks through `toggleRequested`.
T.CheckBox {
    id: control

    property bool on: false

    signal toggleRequested(bool wanted)

    implicitWidth: implicitIndicatorWidth + leftPadding + rightPadding
    implicitHeight: implicitIndicatorHeight + topPadding + bottomPadding
    padding: 10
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
        implicitWidth: 20
        implicitHeight: 20
        x: control.leftPadding
        y: (control.height - height) / 2
        radius: 5
        color: control.on ? Theme.accent : "transparent"
        border.width: control.on ? 0 : 2
        border.color: control.hovered ? Theme.ink : Theme.inkSoft
        opacity: control.enabled ? 1 : 0.45
        Behavior on color { ColorAnimation { duration: 120 } }

        // Made when ticked: an unticked box loads no icon font size for it.
        Loader {
            anchors.centerIn: parent
            active: control.on
            sourceComponent: KSymbol {
                name: "check"
                size: 16
                color: Theme.onAccent
            }
        }

        KFocusRing {
            shapeRadius: 5
            shown: control.visualFocus
        }
    }

    contentItem: Item {}
}
