import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import Kepto

// A sheet that rises from the bottom of the window over a dimmed screen;
// its children are the content, laid out in a column that scrolls when the
// window is short. `actions` stay pinned below it, always reachable. Escape,
// a click outside or dragging the sheet down by its handle closes it.
T.Popup {
    id: sheet

    default property alias content: column.data
    // Items laid out in a column under the scrolling content, never scrolled away.
    property alias actions: actionColumn.data
    property string title: ""
    property real maxWidth: 640
    // How far the sheet is dragged below its place.
    property real dragOffset: 0
    // Dragged further than this (or flung down), the sheet closes.
    readonly property real dismissDistance: Math.min(120, height * 0.3)

    parent: T.Overlay.overlay
    modal: true
    dim: true
    focus: true
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside

    width: Math.min(parent ? parent.width : maxWidth, maxWidth)
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? parent.height - height + dragOffset : 0
    height: Math.min(implicitHeight, parent ? parent.height * 0.9 : implicitHeight)
    implicitHeight: grip.height + column.implicitHeight + actionsHeight + topPadding + bottomPadding
    readonly property real actionsHeight: actionColumn.children.length > 0 ? actionColumn.implicitHeight + 16 : 0

    topPadding: 0
    leftPadding: 24
    rightPadding: 24
    bottomPadding: 28

    font.family: Theme.fontFamily

    contentItem: Item {
        // The grab handle: drag it down to close.
        Item {
            id: grip
            objectName: "sheetHandle"
            width: parent.width
            height: 28

            Rectangle {
                anchors.centerIn: parent
                width: 40
                height: 4
                radius: 2
                color: Theme.alpha(Theme.ink, dragArea.active ? 0.32 : 0.18)
            }
            DragHandler {
                id: dragArea
                target: null
                xAxis.enabled: false
                cursorShape: Qt.SizeVerCursor
                onTranslationChanged: sheet.dragOffset = Math.max(0, translation.y)
                onActiveChanged: {
                    if (active) {
                        settle.stop()
                        return
                    }
                    if (sheet.dragOffset > sheet.dismissDistance || centroid.velocity.y > 900)
                        sheet.close()
                    else
                        settle.start()
                }
            }
            HoverHandler { cursorShape: Qt.SizeVerCursor }
        }

        Flickable {
            id: flick
            anchors.top: grip.bottom
            anchors.bottom: actionColumn.top
            anchors.bottomMargin: sheet.actionsHeight > 0 ? 16 : 0
            width: parent.width
            contentWidth: width
            contentHeight: column.implicitHeight
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            interactive: contentHeight > height
            ScrollBar.vertical: ScrollBar { policy: flick.interactive ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff }

            Column {
                id: column
                width: parent.width
                spacing: 16

                KText {
                    visible: sheet.title.length > 0
                    width: parent.width
                    text: sheet.title
                    textStyle: Theme.largeTitle
                    font.weight: Font.ExtraBold
                    elide: Text.ElideRight
                    Accessible.role: Accessible.Heading
                }
            }
        }

        Column {
            id: actionColumn
            anchors.bottom: parent.bottom
            width: parent.width
            spacing: 10
        }
    }

    // Keyboard focus moving into the scrolled part brings the focused control into view.
    Connections {
        target: sheet.visible && sheet.parent && sheet.parent.Window.window ? sheet.parent.Window.window : null
        function onActiveFocusItemChanged() {
            const item = sheet.parent.Window.window.activeFocusItem
            if (!item || !flick.interactive)
                return
            let p = item
            while (p && p !== column)
                p = p.parent
            if (!p)
                return
            const top = item.mapToItem(column, 0, 0).y
            const bottom = top + item.height
            if (top < flick.contentY)
                flick.contentY = Math.max(0, top - 8)
            else if (bottom > flick.contentY + flick.height)
                flick.contentY = Math.min(flick.contentHeight - flick.height, bottom - flick.height + 8)
        }
    }

    NumberAnimation {
        id: settle
        target: sheet
        property: "dragOffset"
        to: 0
        duration: 160
        easing.type: Easing.OutCubic
    }

    background: Item {
        Rectangle {
            anchors.fill: parent
            // Square off the bottom corners by running past the window's edge.
            anchors.bottomMargin: -28
            radius: 28
            color: Theme.cardColor
            border.width: 1
            border.color: Theme.hairline
        }
    }

    T.Overlay.modal: Rectangle {
        color: Theme.alpha("black", Theme.dark ? 0.55 : 0.32)
        Behavior on opacity { NumberAnimation { duration: 180 } }
    }

    // The closing slide leaves y at the bottom edge; bind it again so a sheet
    // shown a second time rises to its place.
    onAboutToShow: {
        settle.stop()
        dragOffset = 0
        y = Qt.binding(() => parent ? parent.height - height + dragOffset : 0)
        flick.contentY = 0
    }

    enter: Transition {
        NumberAnimation { property: "y"; from: sheet.parent ? sheet.parent.height : 0; duration: 240; easing.type: Easing.OutCubic }
    }
    exit: Transition {
        NumberAnimation { property: "y"; to: sheet.parent ? sheet.parent.height : 0; duration: 180; easing.type: Easing.InCubic }
    }
}
