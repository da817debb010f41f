import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import Kepto

// A sheet that rises from the bottom of the window over a dimmed screen;
// its children are the content, laid out in a column of `contentWidth`.
T.Popup {
    id: sheet

    default property alias content: column.data
    property string title: ""
    property real maxWidth: 640

    parent: T.Overlay.overlay
    modal: true
    dim: true
    focus: true
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside

    width: Math.min(parent ? parent.width : maxWidth, maxWidth)
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? parent.height - height : 0
    height: Math.min(implicitHeight, parent ? parent.height * 0.9 : implicitHeight)
    implicitHeight: column.implicitHeight + topPadding + bottomPadding

    topPadding: 12
    leftPadding: 24
    rightPadding: 24
    bottomPadding: 28

    font.family: Theme.fontFamily

    contentItem: Flickable {
        contentWidth: width
        contentHeight: column.implicitHeight
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        interactive: contentHeight > height

        Column {
            id: column
            width: parent.width
            spacing: 16

            // Grab handle and title.
            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 40
                height: 4
                radius: 2
                color: Theme.alpha(Theme.ink, 0.18)
            }
            KText {
                visible: sheet.title.length > 0
                width: parent.width
                text: sheet.title
                textStyle: Theme.largeTitle
                elide: Text.ElideRight
            }
        }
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
    onAboutToShow: y = Qt.binding(() => parent ? parent.height - height : 0)

    enter: Transition {
        NumberAnimation { property: "y"; from: sheet.parent ? sheet.parent.height : 0; duration: 240; easing.type: Easing.OutCubic }
    }
    exit: Transition {
        NumberAnimation { property: "y"; to: sheet.parent ? sheet.parent.height : 0; duration: 180; easing.type: Easing.InCubic }
    }
}
