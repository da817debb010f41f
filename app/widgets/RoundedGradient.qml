import QtQuick
import Kepto

// A rounded rectangle filled with a linear gradient from `from` to `to`,
// top left to bottom right unless `start` / `end` say otherwise.
ShaderEffect {
    property real radius: 14
    property color from: Theme.accent
    property color to: Theme.accent2
    property point start: Qt.point(0, 0)
    property point end: Qt.point(1, 1)

    property size itemSize: Qt.size(width, height)
    property color color0: from
    property color color1: to

    fragmentShader: "qrc:/Kepto/shaders/rounded_gradient.frag.qsb"
}
