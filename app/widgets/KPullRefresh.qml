import QtQuick
import QtQuick.Controls
import Kepto

// Pull-down-to-refresh for a vertical Flickable (its boundsBehavior must allow
// dragging past the top: Flickable.DragOverBounds with FollowBoundsBehavior).
// A round indicator follows the pull; released far enough it emits refresh()
// and spins while `refreshing`. F5 / Ctrl+R do the same from the keyboard
// while `active`. Place it over the flickable, in the screen's coordinates.
Rectangle {
    id: indicator

    property Flickable flickable: null
    property bool refreshing: false
    property real threshold: 72
    // The screen is on top: the keyboard shortcut is live.
    property bool active: true
    // How far the flickable is pulled down past its top.
    readonly property real pulled: flickable ? Math.max(0, -flickable.verticalOvershoot) : 0

    signal refresh()

    anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined
    width: 40
    height: 40
    radius: 20
    y: refreshing ? 18 : Math.min(pulled, threshold + 24) - 44
    visible: refreshing || pulled > 4
    color: Theme.cardColor
    border.width: 1
    border.color: Theme.hairlineAt(0.10)
    z: 10
    Accessible.ignored: true

    Connections {
        target: indicator.flickable
        function onDragEnded() {
            if (indicator.pulled >= indicator.threshold && !indicator.refreshing)
                indicator.refresh()
        }
    }

    Shortcut {
        sequences: [StandardKey.Refresh, "Ctrl+R"]
        enabled: indicator.active && !indicator.refreshing
        onActivated: indicator.refresh()
    }

    BusyIndicator {
        anchors.centerIn: parent
        width: 28
        height: 28
        padding: 0
        running: indicator.refreshing
        visible: indicator.refreshing
    }
    KSymbol {
        anchors.centerIn: parent
        visible: !indicator.refreshing
        name: "refresh"
        size: 22
        color: Theme.accent
        rotation: Math.min(1, indicator.pulled / indicator.threshold) * 270
        opacity: indicator.pulled >= indicator.threshold ? 1 : 0.55
    }
}
