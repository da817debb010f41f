import QtQuick
import Kepto

// A rounded rectangle filled with a linear gradient from `from` to `to`,
// top left to bottom right unless `start` / `end` say otherwise.
Item {
    id: fill

    property real radius: 14
    property color from: Theme.accent
    property color to: Theme.accent2
    property point start: Qt.point(0, 0)
    property point end: Qt.point(1, 1)

    // The software renderer runs no shaders: there a plain rounded rectangle
    // carries the gradient along its main axis.
    readonly property bool shaded: GraphicsInfo.api !== GraphicsInfo.Software

    ShaderEffect {
        anchors.fill: parent
        visible: fill.shaded

        property real radius: fill.radius
        property point start: fill.start
        property point end: fill.end
        property size itemSize: Qt.size(width, height)
        property color color0: fill.from
        property color color1: fill.to

        fragmentShader: "qrc:/Kepto/shaders/rounded_gradient.frag.qsb"
    }

    Rectangle {
        anchors.fill: parent
        visible: !fill.shaded
        radius: Math.min(fill.radius, width / 2, height / 2)
        gradient: Gradient {
            orientation: Math.abs(fill.end.x - fill.start.x) > Math.abs(fill.end.y - fill.start.y)
                         ? Gradient.Horizontal : Gradient.Vertical
            GradientStop { position: 0; color: fill.from }
            GradientStop { position: 1; color: fill.to }
        }
    }
}
