import QtQuick
import Kepto

// The theme's soft shadow cast by a rounded box of the size of `target`
// (one shader pass; place it just below the box).
Item {
    id: shadow

    property Item target: parent
    property real radius: Theme.cardRadius
    property var shadows: Theme.softShadow

    readonly property var first: shadows.length > 0 ? shadows[0] : null
    readonly property var second: shadows.length > 1 ? shadows[1] : null
    readonly property real margin: {
        let m = 0
        for (const s of shadows)
            m = Math.max(m, 3 * shadow.sigmaOf(s.blur) + Math.abs(s.dx) + Math.abs(s.dy))
        return Math.ceil(m)
    }

    // The software renderer runs no shaders: there the first shadow is two
    // translucent rounded bands around the box, fading outwards (few bands,
    // not fills: software painting costs every pixel it covers).
    readonly property bool shaded: GraphicsInfo.api !== GraphicsInfo.Software

    // The blur radius as a Gaussian's standard deviation.
    function sigmaOf(blur) { return blur > 0 ? blur * 0.57735 + 0.5 : 0 }

    x: target ? target.x - margin : 0
    y: target ? target.y - margin : 0
    width: target ? target.width + 2 * margin : 0
    height: target ? target.height + 2 * margin : 0

    ShaderEffect {
        anchors.fill: parent
        visible: shadow.shaded

        property size itemSize: Qt.size(width, height)
        property rect box: Qt.rect(shadow.margin, shadow.margin, shadow.target ? shadow.target.width : 0,
                                   shadow.target ? shadow.target.height : 0)
        property real radius: shadow.radius
        property color color1: shadow.first ? shadow.first.color : "transparent"
        property point offset1: shadow.first ? Qt.point(shadow.first.dx, shadow.first.dy) : Qt.point(0, 0)
        property real sigma1: shadow.first ? shadow.sigmaOf(shadow.first.blur) : 0
        property color color2: shadow.second ? shadow.second.color : "transparent"
        property point offset2: shadow.second ? Qt.point(shadow.second.dx, shadow.second.dy) : Qt.point(0, 0)
        property real sigma2: shadow.second ? shadow.sigmaOf(shadow.second.blur) : 0

        fragmentShader: "qrc:/Kepto/shaders/soft_shadow.frag.qsb"
    }

    Loader {
        anchors.fill: parent
        active: !shadow.shaded
        sourceComponent: Item {
            Repeater {
                model: shadow.shadows.slice(0, 1)
                delegate: Repeater {
                    id: rings
                    required property var modelData
                    readonly property real spread: shadow.sigmaOf(modelData.blur)
                    model: 2
                    delegate: Rectangle {
                        required property int index
                        readonly property real grow: Math.max(1, rings.spread * (index + 1) / 2)
                        x: shadow.margin + rings.modelData.dx - grow
                        y: shadow.margin + rings.modelData.dy - grow
                        width: (shadow.target ? shadow.target.width : 0) + 2 * grow
                        height: (shadow.target ? shadow.target.height : 0) + 2 * grow
                        radius: shadow.radius + grow
                        color: "transparent"
                        border.width: grow
                        border.color: Qt.rgba(rings.modelData.color.r, rings.modelData.color.g,
                                              rings.modelData.color.b, rings.modelData.color.a / 2)
                    }
                }
            }
        }
    }
}
