import QtQuick
import QtQuick.Controls
import Kepto

// The transient message bar at the bottom of the window: each notice shows for
// 4 seconds; a newer one replaces the one showing.
Item {
    id: bar

    property string text: ""
    readonly property bool showing: timer.running

    function show(message) {
        bar.text = message
        timer.restart()
    }

    // Above the screens but not in the popup overlay: an overlay holding any
    // item takes the window's clicks.
    z: 1000
    anchors.left: parent ? parent.left : undefined
    anchors.right: parent ? parent.right : undefined
    anchors.bottom: parent ? parent.bottom : undefined
    height: card.height + 48

    Timer {
        id: timer
        interval: 4000
    }

    Rectangle {
        id: card
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(label.implicitWidth + 48, bar.width - 48, 560)
        height: label.implicitHeight + 28
        radius: 14
        y: bar.showing ? bar.height - height - 24 : bar.height + 8
        opacity: bar.showing ? 1 : 0
        visible: opacity > 0
        color: Theme.noticeFill
        // Slides only while shown: the hidden card follows the window's size
        // silently instead of animating frames nobody sees.
        Behavior on y {
            enabled: bar.showing || card.visible
            NumberAnimation { duration: 220; easing.type: Easing.OutCubic }
        }
        Behavior on opacity { NumberAnimation { duration: 180 } }

        KText {
            id: label
            objectName: "noticeText"
            anchors.centerIn: parent
            width: parent.width - 48
            text: bar.text
            color: "white"
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
        }
    }

    Connections {
        target: NoticeHost
        function onRequested(message) { bar.show(message) }
    }
}
