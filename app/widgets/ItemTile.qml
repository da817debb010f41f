import QtQuick
import QtQuick.Layouts
import Kepto

// One saved link as a card row: leading square (lock, picture or site-coloured
// link icon), title and second line, the first tag, a chevron. A tap anywhere
// on the card emits tapped().
Item {
    id: tile

    property string title: ""
    property string url: ""
    property string note: ""
    property string siteName: ""
    property string thumbnailUrl: ""
    property var tags: []
    property bool locked: false
    // The link check found the page gone: a badge takes the tag's place.
    property bool linkDead: false

    signal tapped()

    readonly property color tileColor: Theme.siteColor(siteName, Theme.dark)
    readonly property string firstTag: !locked && !linkDead && tags && tags.length > 0 ? String(tags[0]) : ""
    readonly property bool showsPicture: !locked && thumbnailUrl.length > 0 && picture.status !== Image.Error

    implicitWidth: 360
    implicitHeight: 78

    KCard {
        anchors.fill: parent
        radius: 18
        padding: 14
        interactive: true
        Accessible.name: titleLine.text + (secondLine.text.length > 0 ? ", " + secondLine.text : "")
                         + (tile.linkDead ? ", 깨진 링크" : "")
        onClicked: tile.tapped()

        RowLayout {
            anchors.fill: parent
            spacing: 14

            Item {
                Layout.preferredWidth: 50
                Layout.preferredHeight: 50
                Layout.alignment: Qt.AlignVCenter

                // A locked item shows nothing of itself, not even its picture. Each
                // square is made only while it shows: lists hold many tiles.
                Loader {
                    anchors.fill: parent
                    active: tile.locked
                    sourceComponent: RoundedGradient {
                        objectName: "lockSquare"
                        radius: 14
                        from: Theme.lockLight
                        to: Theme.lock
                        KSymbol { anchors.centerIn: parent; name: "lock"; size: 24; color: "white" }
                    }
                }

                Loader {
                    anchors.fill: parent
                    active: !tile.locked && !tile.showsPicture
                    sourceComponent: RoundedGradient {
                        objectName: "linkSquare"
                        radius: 14
                        from: ListLook.alpha(tile.tileColor, 0.9)
                        to: ListLook.darken(tile.tileColor, 0.12)
                        KSymbol { anchors.centerIn: parent; name: "link"; size: 24; color: "white" }
                    }
                }

                // While the picture loads: a quiet square in the tile colour.
                Rectangle {
                    anchors.fill: parent
                    visible: tile.showsPicture && picture.status !== Image.Ready
                    radius: 14
                    color: ListLook.alpha(tile.tileColor, 0.12)
                }

                RoundedPicture {
                    id: picture
                    anchors.fill: parent
                    visible: tile.showsPicture
                    radius: 14
                    source: !tile.locked ? tile.thumbnailUrl : ""
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignVCenter
                spacing: 3

                KText {
                    id: titleLine
                    objectName: "titleLine"
                    Layout.fillWidth: true
                    text: ListLook.tileTitle(tile.locked, tile.title, tile.url)
                    textStyle: Theme.mediumTitle
                    font.weight: Font.Bold
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                KText {
                    id: secondLine
                    objectName: "secondLine"
                    Layout.fillWidth: true
                    visible: text.length > 0
                    text: ListLook.tileSecondLine(tile.locked, tile.note, tile.siteName, tile.url)
                    color: tile.locked ? Theme.lock : Theme.inkSoft
                    font.pixelSize: 13
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
            }

            DeadLinkBadge {
                visible: tile.linkDead
                Layout.alignment: Qt.AlignVCenter
            }

            Rectangle {
                visible: tile.firstTag.length > 0
                Layout.alignment: Qt.AlignVCenter
                Layout.maximumWidth: 120
                implicitWidth: tagText.implicitWidth + 16
                implicitHeight: 24
                radius: 12
                color: ListLook.alpha(tile.tileColor, 0.1)

                KText {
                    id: tagText
                    anchors.fill: parent
                    anchors.leftMargin: 8
                    anchors.rightMargin: 8
                    text: "#" + tile.firstTag
                    color: ListLook.readableOn(tile.tileColor, Theme.cardColor)
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
                }
            }

            KSymbol {
                Layout.alignment: Qt.AlignVCenter
                name: "chevron_right"
                size: 22
                color: ListLook.alpha(Theme.inkSoft, 0.45)
            }
        }
    }
}
