import QtQuick
import QtQuick.Templates as T
import Kepto

// The application's tooltip, for the control it is placed in: `text` on an
// opaque surface in the theme's ink, lettered in the page colour, so it reads
// the same over any content in every theme. Shown `delay` ms after `shown`
// turns true; made only while wanted, so rows of buttons carry no popups.
Loader {
    id: host

    property string text: ""
    property bool shown: false
    property int delay: 600

    active: shown && text.length > 0

    sourceComponent: T.ToolTip {
        id: tip
        objectName: "toolTip"

        parent: host.parent
        visible: true
        text: host.text
        delay: host.delay
        // Below the control: most controls with a tooltip sit at the window's top.
        x: parent ? Math.round((parent.width - width) / 2) : 0
        y: parent ? parent.height + 6 : 0
        margins: 8
        topPadding: 6
        bottomPadding: 6
        leftPadding: 10
        rightPadding: 10
        closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutsideParent | T.Popup.CloseOnReleaseOutsideParent

        implicitWidth: Math.min(280, contentItem.implicitWidth + leftPadding + rightPadding)
        implicitHeight: contentItem.implicitHeight + topPadding + bottomPadding

        contentItem: Text {
            text: tip.text
            font.family: Theme.fontFamily
            font.pixelSize: 12
            font.weight: Font.DemiBold
            color: Theme.bg
            wrapMode: Text.Wrap
        }

        background: Rectangle {
            color: Theme.ink
            radius: 8
        }

        // Escape dismisses it while its control has the keyboard (a tooltip
        // never takes the focus itself).
        Connections {
            target: host.parent ? host.parent.Keys : null
            function onEscapePressed(event) {
                if (!tip.visible)
                    return
                tip.close()
                event.accepted = true
            }
        }

        enter: Transition {
            NumberAnimation { property: "opacity"; from: 0.0; to: 1.0; duration: 120 }
        }
    }
}
