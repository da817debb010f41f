import QtQuick
import Kepto

// A preset tile of the theme customizer: a rounded square in the preset's
// accent gradient (or a rainbow) with its icon, and its label below.
KButton {
    id: tile

    property string symbol: ""
    property color from: Theme.accent
    property color to: Theme.accent2
    property bool rainbow: false
    property bool selected: false

    implicitHeight: width + 26
    // The ring goes around the square, not the label.
    focusRing: false
    Accessible.role: Accessible.RadioButton
    Accessible.checkable: true
    Accessible.checked: selected
    Accessible.onToggleAction: tile.clicked()
    contentItem: Item {}

    SoftShadow {
        target: square
        radius: 18
        shadows: [{ "color": Theme.alpha(tile.rainbow ? Theme.rainbow[0] : tile.from, 0.4), "dx": 0, "dy": 4, "blur": 10 }]
    }
    RoundedGradient {
        id: square
        width: parent.width
        height: width
        visible: !tile.rainbow
        radius: Math.min(18, width / 2)
        from: tile.from
        to: tile.to
    }
    Rectangle {
        anchors.fill: square
        visible: tile.rainbow
        radius: Math.min(18, width / 2)
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0.0; color: Theme.rainbow[0] }
            GradientStop { position: 0.25; color: Theme.rainbow[1] }
            GradientStop { position: 0.5; color: Theme.rainbow[2] }
            GradientStop { position: 0.75; color: Theme.rainbow[3] }
            GradientStop { position: 1.0; color: Theme.rainbow[4] }
        }
    }
    Rectangle {
        anchors.fill: square
        radius: Math.min(18, width / 2)
        color: tile.down ? Qt.rgba(0, 0, 0, 0.12) : tile.hovered ? Qt.rgba(1, 1, 1, 0.10) : "transparent"
        border.width: tile.selected ? 3 : 0
        border.color: Theme.ink
    }
    Item {
        width: square.width
        height: square.height
        KFocusRing {
            shapeRadius: Math.min(18, parent.width / 2)
            shown: tile.visualFocus
        }
    }
    KSymbol {
        anchors.centerIn: square
        name: tile.symbol
        size: Math.min(24, square.width * 0.45)
        color: "white"
    }
    KText {
        y: square.height + 7
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        text: tile.text
        color: tile.selected ? Theme.accent : Theme.ink
        font.weight: tile.selected ? Font.Bold : Font.Medium
        font.pixelSize: 12
        elide: Text.ElideRight
        maximumLineCount: 1
    }
}
