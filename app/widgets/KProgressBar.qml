import QtQuick
import Kepto

// A thin determinate progress bar in the accent colour; `value` runs from 0 to 1.
// A screen reader reads it as a progress bar with its percentage and `label`.
Item {
    id: bar

    property real value: 0
    property string label: ""

    implicitWidth: 240
    implicitHeight: 8
    Accessible.role: Accessible.ProgressBar
    Accessible.name: label
    Accessible.description: Math.round(Math.max(0, Math.min(1, value)) * 100) + "%"

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: Theme.alpha(Theme.ink, 0.08)
    }
    Rectangle {
        width: Math.max(height, parent.width * Math.max(0, Math.min(1, bar.value)))
        height: parent.height
        radius: height / 2
        color: Theme.accent
        visible: bar.value > 0
        Behavior on width { NumberAnimation { duration: 180; easing.type: Easing.OutCubic } }
    }
}
