import QtQuick
import QtQuick.Controls
import Kepto

// ListView with the application's scroll behaviour: drag-scrolling with the
// mouse as well as the wheel and touchpad, no overscroll past the ends.
ListView {
    id: view
    boundsBehavior: Flickable.StopAtBounds
    boundsMovement: Flickable.StopAtBounds
    flickableDirection: Flickable.AutoFlickDirection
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

    // Entries beyond the edges are made ahead only once the view has scrolled:
    // made with the first entries, they cost a frame that shows nothing new.
    property bool scrolledOnce: false
    cacheBuffer: scrolledOnce ? 320 : 0
    onContentYChanged: {
        if (!scrolledOnce && count > 0 && contentY !== originY)
            scrolledOnce = true
        checkNearEnd()
    }

    // A list read in pages: nearEnd() asks for the next one while the view shows its
    // last `endMargin` pixels (also when everything fits), so pages come before the end shows.
    property real endMargin: 2 * height
    signal nearEnd()
    function checkNearEnd() {
        if (visible && count > 0 && contentY + height >= originY + contentHeight - endMargin)
            nearEnd()
    }
    onContentHeightChanged: checkNearEnd()
    onHeightChanged: checkNearEnd()
    onVisibleChanged: checkNearEnd()

    // Keyboard focus moving to an entry out of sight scrolls it into view.
    Connections {
        target: view.visible ? view.Window.window : null
        function onActiveFocusItemChanged() {
            const focused = view.Window.window ? view.Window.window.activeFocusItem : null
            let p = focused
            while (p && p !== view.contentItem)
                p = p.parent
            if (!p)
                return
            const top = focused.mapToItem(view.contentItem, 0, 0).y
            const bottom = top + focused.height
            if (top < view.contentY)
                view.contentY = Math.max(view.originY, top - 12)
            else if (bottom > view.contentY + view.height)
                view.contentY = Math.min(view.originY + view.contentHeight - view.height, bottom - view.height + 12)
        }
    }
}
