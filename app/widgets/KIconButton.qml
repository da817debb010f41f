import QtQuick
import QtQuick.Templates as T
import Kepto

// A round icon button for top bars and rows.
T.Button {
    id: control

    property string iconName: "back"
    property color color: Theme.ink

    implicitWidth: 40
    implicitHeight: 40
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true

    contentItem: KIcon {
        name: control.iconName
        color: control.color
        opacity: control.enabled ? 1 : 0.4
    }
    padding: 8

    background: Rectangle {
        radius: width / 2
        color: Theme.ink
        opacity: control.down ? 0.10 : control.hovered || control.visualFocus ? 0.05 : 0
        Behavior on opacity { NumberAnimation { duration: 100 } }
    }
}
