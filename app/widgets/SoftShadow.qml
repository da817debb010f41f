import QtQuick
import Kepto

// The theme's soft shadow cast by a rounded box of the size of `target`
// (one shader pass; place it just below the box).
ShaderEffect {
    id: effect

    property Item target: parent
    property real radius: Theme.cardRadius
    property var shadows: Theme.softShadow

    readonly property var first: shadows.length > 0 ? shadows[0] : null
    readonly property var second: shadows.length > 1 ? shadows[1] : null
    readonly property real margin: {
        let m = 0
        for (const s of shadows)
            m = Math.max(m, 3 * effect.sigmaOf(s.blur) + Math.abs(s.dx) + Math.abs(s.dy))
        return Math.ceil(m)
    }

    // The blur radius as a Gaussian's standard deviation.
    function sigmaOf(blur) { return blur > 0 ? blur * 0.57735 + 0.5 : 0 }

    x: target ? target.x - margin : 0
    y: target ? target.y - margin : 0
    width: target ? target.width + 2 * margin : 0
    height: target ? target.height + 2 * margin : 0

    property size itemSize: Qt.size(width, height)
    property rect box: Qt.rect(margin, margin, target ? target.width : 0, target ? target.height : 0)
    property color color1: first ? first.color : "transparent"
    property point offset1: first ? Qt.point(first.dx, first.dy) : Qt.point(0, 0)
    property real sigma1: first ? sigmaOf(first.blur) : 0
    property color color2: second ? second.color : "transparent"
    property point offset2: second ? Qt.point(second.dx, second.dy) : Qt.point(0, 0)
    property real sigma2: second ? sigmaOf(second.blur) : 0

    fragmentShader: "qrc:/Kepto/shaders/soft_shadow.frag.qsb"
}
