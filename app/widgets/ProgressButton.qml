import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Kepto

// The theme's filled button. While `busy` it shows a small progress circle in
// place of its label and ignores clicks.
KButton {
    id: control

    readonly property var style: Theme.filledButton
    // The fill; the theme's by default (red for destructive answers).
    property color fillColor: style.background

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)

    leftPadding: style.paddingHorizontal
    rightPadding: style.paddingHorizontal
    topPadding: style.paddingVertical
    bottomPadding: style.paddingVertical
    focusRadius: style.radius

    font.family: style.fontFamily
    font.pixelSize: style.fontSize
    font.weight: style.fontWeight
    font.capitalization: Font.MixedCase

    // A busy button takes no second press by mouse either.
    MouseArea {
        anchors.fill: parent
        enabled: control.busy
        cursorShape: Qt.BusyCursor
    }

    contentItem: Item {
        implicitWidth: Math.max(label.implicitWidth, spinner.implicitWidth)
        implicitHeight: Math.max(label.implicitHeight, 18)

        Text {
            id: label
            Accessible.ignored: true
            anchors.centerIn: parent
            visible: !control.busy
            text: control.text
            font: control.font
            color: control.style.foreground
            elide: Text.ElideRight
            width: Math.min(implicitWidth, parent.width)
            horizontalAlignment: Text.AlignHCenter
        }

        BusyIndicator {
            id: spinner
            anchors.centerIn: parent
            visible: control.busy
            running: control.busy
            implicitWidth: 20
            implicitHeight: 20
            padding: 0
            Material.accent: control.style.foreground
        }
    }

    background: Rectangle {
        implicitWidth: 64
        implicitHeight: 48
        radius: control.style.radius
        color: control.fillColor
        opacity: control.enabled || control.busy ? 1 : 0.45
        antialiasing: true

        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: "black"
            opacity: control.down && !control.busy ? 0.14 : control.hovered && !control.busy ? 0.06 : 0
            Behavior on opacity { NumberAnimation { duration: 100 } }
        }
    }
}
