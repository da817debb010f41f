import QtQuick
import Kepto

// One picture of a collection's mosaic: a flat area in the collection colour
// while it loads (12 %), a link icon on 18 % when it cannot be loaded. Only the
// top corners can be rounded (the mosaic sits at the top of its card).
Item {
    id: cell

    property url source
    // The collection colour (the default one until set).
    property color tint: ListLook.hexColor("")
    property real topLeftRadius: 0
    property real topRightRadius: 0
    readonly property int status: picture.status
    readonly property bool failed: picture.status === Image.Error
    readonly property real cornerRadius: Math.max(topLeftRadius, topRightRadius)

    // The placeholder: a rounded rectangle run past the clip on the sides with
    // square corners, so only the wanted corners show rounded (a plain clip, no layer).
    Item {
        anchors.fill: parent
        clip: cell.cornerRadius > 0
        visible: picture.status !== Image.Ready

        Rectangle {
            x: cell.topLeftRadius > 0 ? 0 : -cell.cornerRadius
            y: 0
            width: cell.width + (cell.topLeftRadius > 0 ? 0 : cell.cornerRadius)
                   + (cell.topRightRadius > 0 ? 0 : cell.cornerRadius)
            height: cell.height + cell.cornerRadius
            radius: cell.cornerRadius
            color: ListLook.alpha(cell.tint, cell.failed ? 0.18 : 0.12)
        }

        // Made only for a picture that failed: the glyph's text layout is not free.
        Loader {
            anchors.centerIn: parent
            active: cell.failed
            sourceComponent: KSymbol {
                objectName: "failedMark"
                name: "link"
                size: Math.max(18, Math.min(32, Math.min(cell.width, cell.height) * 0.3))
                color: cell.tint
            }
        }
    }

    RoundedPicture {
        id: picture
        anchors.fill: parent
        source: cell.source
        topLeftRadius: cell.topLeftRadius
        topRightRadius: cell.topRightRadius
    }
}
