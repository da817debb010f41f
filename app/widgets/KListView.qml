import QtQuick
import QtQuick.Controls
import Kepto

// ListView with the application's scroll behaviour: drag-scrolling with the
// mouse as well as the wheel and touchpad, no overscroll past the ends.
ListView {
    boundsBehavior: Flickable.StopAtBounds
    boundsMovement: Flickable.StopAtBounds
    flickableDirection: Flickable.AutoFlickDirection
    pixelAligned: true
    clip: true
    ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
}
