import QtQuick
import Kepto

// A collection's picture mosaic (up to four pictures, 2 px apart) or, without
// pictures, its emoji on a gradient of its colour. Top corners rounded by `radius`.
Item {
    id: mosaic

    property var previews: []
    // The collection colour (the default one until set).
    property color tint: ListLook.hexColor("")
    property string icon: ""
    property real radius: 22
    readonly property int count: previews ? Math.min(previews.length, 4) : 0
    readonly property real gap: 2

    // The cells' boxes for `n` pictures: one fills; two side by side; three as one
    // left and two stacked right; four as a 2-by-2 grid.
    function boxes(n, w, h) {
        const hw = (w - gap) / 2, hh = (h - gap) / 2, right = hw + gap, lower = hh + gap
        switch (n) {
        case 1: return [[0, 0, w, h]]
        case 2: return [[0, 0, hw, h], [right, 0, hw, h]]
        case 3: return [[0, 0, hw, h], [right, 0, hw, hh], [right, lower, hw, hh]]
        case 4: return [[0, 0, hw, hh], [right, 0, hw, hh], [0, lower, hw, hh], [right, lower, hw, hh]]
        default: return []
        }
    }
    readonly property var layoutBoxes: boxes(count, width, height)

    // No pictures: the gradient runs past the bottom edge so only the top corners are round.
    // Made only then: a card with pictures (most of a grid) neither builds nor draws it.
    Loader {
        anchors.fill: parent
        active: mosaic.count === 0
        sourceComponent: Item {
            objectName: "picturelessTile"
            clip: true

            RoundedGradient {
                width: parent.width
                height: parent.height + mosaic.radius
                radius: mosaic.radius
                from: ListLook.alpha(mosaic.tint, 0.92)
                to: ListLook.darken(mosaic.tint, 0.14)
            }

            EmojiIcon {
                anchors.centerIn: parent
                text: mosaic.icon
                // Whole pixels: one shared picture per size.
                size: Math.round(Math.max(28, Math.min(56, Math.min(mosaic.width, mosaic.height) * 0.32)))
            }
        }
    }

    Repeater {
        model: mosaic.count

        CollectionMosaicCell {
            required property int index
            readonly property var box: mosaic.layoutBoxes[index] || [0, 0, 0, 0]

            objectName: "mosaicCell"
            x: box[0]
            y: box[1]
            width: box[2]
            height: box[3]
            source: mosaic.previews[index]
            tint: mosaic.tint
            topLeftRadius: box[0] === 0 && box[1] === 0 ? mosaic.radius : 0
            topRightRadius: box[0] + box[2] >= mosaic.width - 0.5 && box[1] === 0 ? mosaic.radius : 0
        }
    }
}
