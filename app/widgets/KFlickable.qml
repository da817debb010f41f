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

    // Keyboard focus that moves to a control out of sight brings it into view.
    Connections {
        target: view.Window.window
        function onActiveFocusItemChanged() { view.reveal(view.Window.activeFocusItem) }
    }
    function reveal(item) {
        let inside = item
        while (inside && inside !== view.contentItem)
            inside = inside.parent
        if (!inside || view.height <= 0)
            return
        const area = item.mapToItem(view.contentItem, 0, 0, item.width, item.height)
        const top = view.originY
        const bottom = Math.max(top, view.originY + view.contentHeight - view.height)
        if (area.y < view.contentY)
            view.contentY = Math.max(top, area.y - 12)
        else if (area.y + area.height > view.contentY + view.height)
            view.contentY = Math.min(bottom, area.y + area.height - view.height + 12)
    }
}
