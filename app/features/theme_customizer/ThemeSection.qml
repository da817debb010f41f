import QtQuick
import QtQuick.Layouts
import Kepto

// A section of the theme customizer: a card whose header opens and closes
// its body with a short cross-fade.
Item {
    id: section

    property string title: ""
    property string subtitle: ""
    property bool open: false
    default property alias body: bodyItem.data

    signal toggled()

    implicitHeight: header.height + (bodyItem.visible ? bodyItem.implicitHeight + 18 : 0)

    SoftShadow { target: surface; radius: 16 }
    Rectangle {
        id: surface
        anchors.fill: parent
        radius: 16
        color: Theme.cardColor
        border.width: 1
        border.color: Theme.hairlineAt(0.06)
    }

    KButton {
        id: header
        objectName: "sectionHeader"
        width: parent.width
        height: 72
        focusRadius: 16
        text: section.title
        Accessible.name: section.title + ", " + section.subtitle + (section.open ? ", 펼쳐짐" : ", 접힘")
        onClicked: section.toggled()

        background: Rectangle {
            radius: 16
            color: Theme.ink
            opacity: header.down ? 0.05 : (header.hovered || header.visualFocus) ? 0.025 : 0
        }
        contentItem: Item {}

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 18
            anchors.rightMargin: 16
            spacing: 12
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 3
                KText {
                    Layout.fillWidth: true
                    text: section.title
                    font.weight: Font.Bold
                    font.pixelSize: 16
                    font.letterSpacing: -0.3
                    elide: Text.ElideRight
                }
                KText {
                    Layout.fillWidth: true
                    text: section.subtitle
                    color: Theme.inkSoft
                    font.pixelSize: 13
                    elide: Text.ElideRight
                }
            }
            KSymbol {
                name: section.open ? "keyboard_arrow_up" : "keyboard_arrow_down"
                size: 24
                color: Theme.inkSoft
            }
        }
    }

    Item {
        id: bodyItem
        x: 16
        y: header.height
        width: parent.width - 32
        implicitHeight: childrenRect.height
        height: implicitHeight
        opacity: section.open ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 180 } }
    }
}
