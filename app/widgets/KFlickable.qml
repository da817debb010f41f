import QtQuick
import QtQuick.Controls
import Kepto

// Flickable with the application's scroll behaviour (see KListView); put a
// column in it and bind contentHeight to the column's height.
Flickable {
    id: view
    boundsBehavior: Flickable.StopAtBounds
    boundsMovement: Flickable.StopAtBounds
    pixelAligned: true
    clip: true
    // How far past the view's right edge the scroll bar's own right edge lies.
    // A view whose header or rows reach its right edge hands the bar the page's
    // margin: over their buttons it would cover them and take their clicks.
    property real scrollBarOutside: 0
    ScrollBar.vertical: ScrollBar {
        // Outside, the bar lives beside the view rather than in it.
        readonly property bool outside: view.scrollBarOutside > 0
        parent: outside ? view.parent : view
        x: (outside ? view.x + view.scrollBarOutside : 0) + view.width - width
        y: outside ? view.y : 0
        height: view.height
        visible: view.visible
        policy: ScrollBar.AsNeeded
    }
}
