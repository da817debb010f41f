import QtQuick
import Kepto

// A square (or any size) tile filled from the accent to the second accent,
// with its content centred.
Item {
    id: tile

    default property alias content: body.data
    property real radius: 14
    property color from: Theme.accent
    property color to: Theme.accent2

    implicitWidth: 56
    implicitHeight: 56

    RoundedGradient {
        anchors.fill: parent
        radius: tile.radius
        from: tile.from
        to: tile.to
    }

    Item {
        id: body
        anchors.fill: parent
    }
}
