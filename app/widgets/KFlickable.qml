import QtQuick
import QtQuick.Controls
import Kepto

// Flickable with the application's scroll behaviour (see KListView); put a
// column in it and bind contentHeight to the column's height.
Flickable {
    boundsBehavior: Flickable.StopAtBounds
    boundsMovement: Flickable.StopAtBounds
    pixelAligned: true
    clip: true
    ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
}
