import QtQuick
import Kepto

// The product mark: a rounded accent gradient square with a white bookmark,
// casting a soft accent shadow. `size` is its edge length.
Item {
    id: logo

    property real size: 72

    implicitWidth: size
    implicitHeight: size

    SoftShadow {
        target: tile
        radius: 0.28 * logo.size
        shadows: [{ color: Theme.alpha(Theme.accent, 0.4), dx: 0, dy: 0.1 * logo.size, blur: 0.25 * logo.size }]
    }

    RoundedGradient {
        id: tile
        anchors.fill: parent
        radius: 0.28 * logo.size
        from: Theme.accent
        to: Theme.accent2
    }

    KSymbol {
        anchors.centerIn: parent
        name: "bookmark"
        size: 0.5 * logo.size
        color: "white"
    }
}
