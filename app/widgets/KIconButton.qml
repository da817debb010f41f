import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Kepto

// A round icon button for top bars and rows: a line icon (`iconName`) or a
// Material symbol (`symbol`). `toolTip` is shown on hover and is the button's
// accessible name. While `busy` a progress circle stands in for the icon.
KButton {
    id: control

    property string iconName: "back"
    property string symbol: ""
    property real symbolSize: 22
    property color color: Theme.ink
    property string toolTip: ""
    // A filled disc behind the icon (circular buttons over content).
    property color fill: "transparent"
    property real borderOpacity: 0
    // The border's opacity under the pointer.
    property real hoverBorderOpacity: borderOpacity

    implicitWidth: 40
    implicitHeight: 40
    focusRadius: width / 2

    Accessible.name: toolTip.length > 0 ? toolTip : text

    MouseArea {
        anchors.fill: parent
        enabled: control.busy
        cursorShape: Qt.BusyCursor
    }

    KToolTip {
        text: control.toolTip
        shown: control.hovered
    }

    contentItem: Item {
        KIcon {
            anchors.fill: parent
            visible: control.symbol.length === 0 && !control.busy
            name: control.iconName
            color: control.color
            opacity: control.enabled ? 1 : 0.4
        }
        KSymbol {
            anchors.centerIn: parent
            visible: control.symbol.length > 0 && !control.busy
            name: control.symbol
            size: control.symbolSize
            color: control.color
            opacity: control.enabled ? 1 : 0.4
        }
        Loader {
            anchors.centerIn: parent
            active: control.busy
            sourceComponent: BusyIndicator {
                implicitWidth: 22
                implicitHeight: 22
                padding: 0
                running: true
                Material.accent: control.color
            }
        }
    }
    padding: 8

    background: Rectangle {
        radius: width / 2
        color: control.fill
        border.width: control.borderOpacity > 0 ? 1 : 0
        border.color: Theme.hairlineAt(control.hovered ? control.hoverBorderOpacity : control.borderOpacity)

        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: Theme.ink
            opacity: control.down ? 0.10 : control.hovered || control.visualFocus ? 0.05 : 0
            Behavior on opacity { NumberAnimation { duration: 100 } }
        }
    }
}
