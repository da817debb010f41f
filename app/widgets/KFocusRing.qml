import QtQuick
import Kepto

// The keyboard focus ring: a 2 px line in the accent colour, a little outside
// its parent's shape (`shapeRadius`), so it reads on any fill and any theme.
// A gap of the background keeps it apart from fills in the accent itself.
// Controls show it on `visualFocus`: Tab and shortcuts, never a click.
Rectangle {
    property real shapeRadius: 0
    property bool shown: false
    readonly property real gap: 4

    anchors.fill: parent
    anchors.margins: -gap
    radius: shapeRadius > 0 ? shapeRadius + gap : 0
    color: "transparent"
    border.width: 2
    border.color: Theme.accent
    antialiasing: true
    visible: shown
}
