import QtQuick
import QtQuick.Controls
import Kepto

// GridView with the application's scroll behaviour (see KListView).
GridView {
    boundsBehavior: Flickable.StopAtBounds
    boundsMovement: Flickable.StopAtBounds
    pixelAligned: true
    clip: true
    ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
}
