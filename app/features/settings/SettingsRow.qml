import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kepto

// One row of the settings list: a leading icon (plain, or in a rounded square
// when `tile` is set), title, optional subtitle, optional trailing text and a
// trailing icon. A row without `interactive` only shows.
KButton {
    id: row

    property string symbol: ""
    property color iconColor: Theme.ink
    // "gradient": accent to accent2 behind a white icon; "soft": accent at 12 %.
    property string tile: ""
    property string subtitle: ""
    property color titleColor: Theme.ink
    property string trailingText: ""
    property string trailingIcon: ""
    property real trailingIconSize: 22
    property bool interactive: true
    // `busy`: a request this row started is running; a small progress circle at the end.

    implicitWidth: 320
    implicitHeight: Math.max(tile.length > 0 ? 64 : 56, layout.implicitHeight + 20)
    hoverEnabled: interactive
    focusPolicy: interactive ? Qt.StrongFocus : Qt.NoFocus
    Accessible.name: subtitle.length > 0 ? text + ", " + subtitle : text
    Accessible.role: interactive ? Accessible.Button : Accessible.StaticText
    opacity: enabled || busy ? 1 : 0.5

    background: Rectangle {
        radius: 12
        color: Theme.ink
        opacity: !row.interactive ? 0 : row.down ? 0.06 : (row.hovered || row.visualFocus) ? 0.035 : 0
    }

    contentItem: Item {}

    RowLayout {
        id: layout
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 14
        spacing: 14

        Item {
            Layout.preferredWidth: row.tile.length > 0 ? 38 : 26
            Layout.preferredHeight: row.tile.length > 0 ? 38 : 26
            RoundedGradient {
                anchors.fill: parent
                visible: row.tile === "gradient"
                radius: 11
            }
            Rectangle {
                anchors.fill: parent
                visible: row.tile === "soft"
                radius: 11
                color: Theme.alpha(Theme.accent, 0.12)
            }
            KSymbol {
                anchors.centerIn: parent
                name: row.symbol
                size: row.tile.length > 0 ? 21 : 24
                color: row.tile === "gradient" ? "white" : row.tile === "soft" ? Theme.accent : row.iconColor
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            KText {
                Layout.fillWidth: true
                text: row.text
                color: row.titleColor
                font.pixelSize: 15
                font.weight: Font.DemiBold
                elide: Text.ElideRight
            }
            KText {
                Layout.fillWidth: true
                visible: row.subtitle.length > 0
                text: row.subtitle
                color: Theme.inkSoft
                font.pixelSize: 13
                lineHeightMode: Text.ProportionalHeight
                lineHeight: 1.0
                elide: Text.ElideRight
            }
        }

        KText {
            visible: row.trailingText.length > 0
            text: row.trailingText
            color: Theme.inkSoft
            font.weight: Font.DemiBold
        }

        BusyIndicator {
            visible: row.busy
            running: row.busy
            Layout.preferredWidth: 22
            Layout.preferredHeight: 22
        }

        KSymbol {
            visible: row.trailingIcon.length > 0
            name: row.trailingIcon
            size: row.trailingIconSize
            color: Theme.alpha(Theme.inkSoft, 0.7)
        }
    }
}
