import QtQuick
import QtQuick.Layouts
import Kepto

// A list row: optional leading glyph (emoji or short text), title, optional
// subtitle, optional trailing text and a chevron when `showChevron`.
Item {
    id: row

    property string leading: ""
    property string title: ""
    property string subtitle: ""
    property string trailing: ""
    property bool showChevron: false
    property bool interactive: true
    readonly property bool hovered: area.containsMouse

    signal clicked()

    implicitWidth: 320
    implicitHeight: Math.max(56, layout.implicitHeight + 20)

    Rectangle {
        anchors.fill: parent
        radius: 12
        color: Theme.ink
        opacity: !row.interactive ? 0 : area.pressed ? 0.06 : row.hovered ? 0.03 : 0
    }

    RowLayout {
        id: layout
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 12
        spacing: 14

        KText {
            visible: row.leading.length > 0
            Layout.preferredWidth: 28
            horizontalAlignment: Text.AlignHCenter
            text: row.leading
            font.pixelSize: 20
            color: Theme.ink
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            KText {
                Layout.fillWidth: true
                text: row.title
                textStyle: Theme.mediumTitle
                font.weight: 600
                font.pixelSize: 15
                elide: Text.ElideRight
            }
            KText {
                Layout.fillWidth: true
                visible: row.subtitle.length > 0
                text: row.subtitle
                color: Theme.inkSoft
                font.pixelSize: 13
                lineHeight: 1.0
                lineHeightMode: Text.ProportionalHeight
                elide: Text.ElideRight
            }
        }

        KText {
            visible: row.trailing.length > 0
            text: row.trailing
            color: Theme.inkSoft
        }

        KIcon {
            visible: row.showChevron
            name: "chevronRight"
            color: Theme.alpha(Theme.inkSoft, 0.45)
            implicitWidth: 20
            implicitHeight: 20
        }
    }

    MouseArea {
        id: area
        anchors.fill: parent
        enabled: row.interactive
        hoverEnabled: row.interactive
        cursorShape: Qt.PointingHandCursor
        onClicked: row.clicked()
    }
}
