import QtQuick
import Kepto

// A flat text button in the accent colour (dialog actions, secondary actions).
KButton {
    id: control

    property color textColor: Theme.accent

    implicitWidth: Math.max(64, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    leftPadding: 16
    rightPadding: 16
    topPadding: 10
    bottomPadding: 10
    font.family: Theme.fontFamily
    font.pixelSize: 15
    font.weight: 600
    font.capitalization: Font.MixedCase

    contentItem: Text {
        Accessible.ignored: true
        text: control.text
        font: control.font
        color: control.textColor
        opacity: control.enabled ? 1 : 0.4
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    background: Rectangle {
        radius: 12
        color: control.textColor
        opacity: control.down ? 0.14 : control.hovered || control.visualFocus ? 0.07 : 0
        Behavior on opacity { NumberAnimation { duration: 100 } }
    }
}
