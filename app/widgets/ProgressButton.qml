import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Templates as T
import Kepto

// The theme's filled button. While `busy` it shows a small progress circle in
// place of its label and ignores clicks.
T.Button {
    id: control

    property bool busy: false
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
    focusPolicy: Qt.StrongFocus

    // Screen readers press it like a click: nothing while busy or disabled.
    Accessible.name: text
    Accessible.onPressAction: if (control.enabled && !control.busy) control.clicked()

    font.family: style.fontFamily
    font.pixelSize: style.fontSize
    font.weight: style.fontWeight
    font.capitalization: Font.MixedCase

    // A busy button takes no second press, by mouse or by key.
    Keys.onPressed: (event) => { if (control.busy) event.accepted = true }
    Keys.onReleased: (event) => { if (control.busy) event.accepted = true }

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

        Rectangle {
            anchors.fill: parent
            anchors.margins: -3
            radius: parent.radius + 3
            color: "transparent"
            border.width: 2
            border.color: Theme.alpha(control.fillColor, 0.45)
            visible: control.visualFocus
        }
    }
}
