import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Kepto

// One saved item: picture or lock box, title, site, "원문 열기", the lock panel or
// the note with highlights, and the tags. Lock and delete sit in the title bar.
KPage {
    id: page

    title: ""
    showTopBar: !item.loading

    // Qt 6.4's type registrar misses the controller's base (ScreenController).
    // qmllint disable property type
    ItemDetailController {
        id: item
        objectName: "itemController"
        services: Services
        itemId: page.route.params ? (page.route.params.id || "") : ""
    }
    // qmllint enable property type

    // Qt 6.4's qmllint cannot follow an alias into a grouped property.
    // qmllint disable property
    topBar.actions: [
        KIconButton {
            objectName: "lockButton"
            visible: !item.failed
            symbol: item.locked ? "lock_open" : "lock"
            toolTip: item.lockActionText
            busy: item.working
            onClicked: item.toggleLock()
        },
        KIconButton {
            objectName: "deleteButton"
            visible: !item.failed
            symbol: "delete_outline"
            toolTip: "삭제"
            enabled: !item.working
            onClicked: item.deleteItem()
        }
    ]
    // qmllint enable property

    // A small bold section label in inkSoft.
    component SectionLabel: KText {
        font.pixelSize: 13
        font.weight: Font.Bold
        color: Theme.inkSoft
    }

    BusyIndicator {
        anchors.centerIn: parent
        visible: item.loading
        running: item.loading
    }

    KText {
        objectName: "failure"
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 560)
        visible: item.failed
        text: item.errorText
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        color: Theme.inkSoft
    }

    KFlickable {
        id: flick
        anchors.fill: parent
        visible: !item.loading && !item.failed
        contentHeight: column.implicitHeight + 48

        ColumnLayout {
            id: column
            x: Math.max(20, (flick.width - width) / 2)
            y: 4
            width: Math.min(flick.width - 40, 720)
            spacing: 14

            // The lock box stays while a locked item's content is shown.
            RoundedGradient {
                visible: item.locked
                Layout.fillWidth: true
                Layout.preferredHeight: 160
                radius: 18
                from: Theme.lockLight
                to: Theme.lock
                KSymbol {
                    anchors.centerIn: parent
                    name: "lock"
                    size: 48
                    color: "white"
                }
            }

            // A picture that fails to load leaves no trace: its place has no
            // height (and no gap) until the picture is there.
            Item {
                readonly property bool ready: picture.status === Image.Ready
                Layout.fillWidth: true
                Layout.preferredHeight: ready ? 200 : 0
                Layout.bottomMargin: ready ? 0 : -column.spacing
                visible: !item.locked && item.thumbnailUrl.length > 0

                RoundedPicture {
                    id: picture
                    objectName: "picture"
                    width: parent.width
                    height: 200
                    visible: parent.ready
                    radius: 18
                    source: item.locked ? "" : item.thumbnailUrl
                }
            }

            KText {
                objectName: "title"
                Layout.fillWidth: true
                text: item.title
                font.pixelSize: 23
                font.weight: Font.ExtraBold
                color: Theme.ink
                wrapMode: Text.Wrap
            }

            KText {
                objectName: "siteLine"
                Layout.fillWidth: true
                Layout.topMargin: -8
                visible: text.length > 0
                text: item.siteLine
                font.weight: Font.Medium
                color: Theme.inkSoft
                elide: Text.ElideRight
            }

            ProgressButton {
                id: openButton
                objectName: "openPage"
                Layout.fillWidth: true
                Layout.preferredHeight: 50
                text: "원문 열기"
                contentItem: RowLayout {
                    spacing: 8
                    Item { Layout.fillWidth: true }
                    KSymbol { name: "open_in_new"; size: 20; color: openButton.style.foreground }
                    Text {
                        text: "원문 열기"
                        font: openButton.font
                        color: openButton.style.foreground
                    }
                    Item { Layout.fillWidth: true }
                }
                onClicked: item.openPage()
            }

            // What the link check found for a dead or moved link, and what to do about it.
            Rectangle {
                objectName: "linkHealthPanel"
                visible: item.linkStatusLine.length > 0
                Layout.fillWidth: true
                implicitHeight: healthColumn.implicitHeight + 28
                radius: 16
                color: Theme.alpha(Theme.error, Theme.dark ? 0.14 : 0.07)
                border.width: 1
                border.color: Theme.alpha(Theme.error, 0.3)

                ColumnLayout {
                    id: healthColumn
                    anchors.fill: parent
                    anchors.margins: 14
                    spacing: 8

                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 8
                        KSymbol { name: item.linkMoved ? "swap_horiz" : "link_off"; size: 20; color: Theme.error }
                        KText {
                            objectName: "linkStatusLine"
                            Layout.fillWidth: true
                            text: item.linkStatusLine
                            font.pixelSize: 14
                            font.weight: Font.Medium
                            color: Theme.ink
                            wrapMode: Text.WrapAnywhere
                        }
                    }
                    Flow {
                        Layout.fillWidth: true
                        spacing: 4
                        KTextButton {
                            objectName: "openArchive"
                            text: "보관된 사본 보기"
                            leftPadding: 10
                            rightPadding: 10
                            onClicked: item.openArchive()
                        }
                        KTextButton {
                            objectName: "useMovedAddress"
                            visible: item.linkMoved
                            enabled: !item.working
                            text: "주소 바꾸기"
                            leftPadding: 10
                            rightPadding: 10
                            onClicked: item.useMovedAddress()
                        }
                    }
                }
            }

            // A locked item before its password: what it is and how to see it.
            Rectangle {
                objectName: "lockPanel"
                visible: item.locked && !item.contentShown
                Layout.fillWidth: true
                Layout.topMargin: 6
                implicitHeight: panel.implicitHeight + 40
                radius: 16
                color: Theme.alpha(Theme.lock, Theme.dark ? 0.14 : 0.08)
                border.width: 1
                border.color: Theme.alpha(Theme.lock, 0.35)

                ColumnLayout {
                    id: panel
                    anchors.fill: parent
                    anchors.margins: 20
                    spacing: 8

                    KText {
                        Layout.alignment: Qt.AlignHCenter
                        text: "🔒 비밀번호로 잠긴 항목"
                        font.weight: Font.Bold
                        color: Theme.ink
                    }
                    KText {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        text: "내용은 이 기기에서 암호화되어 있어요.\n비밀번호를 알아야 볼 수 있습니다."
                        font.pixelSize: 13
                        color: Theme.inkSoft
                        wrapMode: Text.Wrap
                    }
                    ProgressButton {
                        id: unlockButton
                        objectName: "unlockButton"
                        Layout.fillWidth: true
                        Layout.preferredHeight: 48
                        Layout.topMargin: 6
                        text: "잠금 해제"
                        fillColor: Theme.lock
                        busy: item.working
                        contentItem: RowLayout {
                            spacing: 8
                            BusyIndicator {
                                visible: unlockButton.busy
                                running: unlockButton.busy
                                Layout.alignment: Qt.AlignCenter
                                Layout.fillWidth: true
                                implicitWidth: 20
                                implicitHeight: 20
                                padding: 0
                                Material.accent: "white"
                            }
                            Item { Layout.fillWidth: true; visible: !unlockButton.busy }
                            KSymbol { name: "lock_open"; size: 20; color: "white"; visible: !unlockButton.busy }
                            Text {
                                visible: !unlockButton.busy
                                text: "잠금 해제"
                                font: unlockButton.font
                                color: "white"
                            }
                            Item { Layout.fillWidth: true; visible: !unlockButton.busy }
                        }
                        onClicked: item.viewContent()
                    }
                }
            }

            ColumnLayout {
                visible: item.noteVisible
                Layout.fillWidth: true
                Layout.topMargin: 6
                spacing: 10

                RowLayout {
                    Layout.fillWidth: true
                    SectionLabel { text: "메모"; Layout.fillWidth: true }
                    KTextButton {
                        id: editButton
                        objectName: "editNote"
                        visible: item.noteEditable
                        text: "편집"
                        leftPadding: 10
                        rightPadding: 12
                        topPadding: 4
                        bottomPadding: 4
                        contentItem: RowLayout {
                            spacing: 4
                            KSymbol { name: "edit"; size: 16; color: Theme.accent }
                            Text {
                                text: "편집"
                                font: editButton.font
                                color: Theme.accent
                            }
                        }
                        onClicked: item.editNote()
                    }
                }

                KCard {
                    Layout.fillWidth: true
                    implicitHeight: noteText.implicitHeight + 36
                    KText {
                        id: noteText
                        objectName: "note"
                        x: 18
                        y: 18
                        width: parent.width - 36
                        text: item.note.length > 0 ? item.note : "메모 없음"
                        color: item.note.length > 0 ? Theme.ink : Theme.inkSoft
                        wrapMode: Text.Wrap
                        textFormat: Text.PlainText
                    }
                }

                SectionLabel {
                    visible: item.highlights.length > 0
                    Layout.topMargin: 6
                    text: "하이라이트"
                }
                Repeater {
                    model: item.highlights
                    delegate: Rectangle {
                        id: highlight
                        required property string modelData
                        Layout.fillWidth: true
                        implicitHeight: highlightText.implicitHeight + 24
                        radius: 8
                        color: Theme.alpha(Theme.accent, 0.08)
                        Rectangle {
                            width: 3
                            height: parent.height
                            color: Theme.accent
                        }
                        KText {
                            id: highlightText
                            x: 16
                            y: 12
                            width: parent.width - 28
                            text: highlight.modelData
                            wrapMode: Text.Wrap
                            textFormat: Text.PlainText
                        }
                    }
                }
            }

            SectionLabel {
                visible: item.tags.length > 0
                Layout.topMargin: 6
                text: "태그"
            }
            Flow {
                visible: item.tags.length > 0
                Layout.fillWidth: true
                spacing: 8
                Repeater {
                    model: item.tags
                    delegate: Rectangle {
                        id: tag
                        required property string modelData
                        implicitWidth: tagText.implicitWidth + 20
                        implicitHeight: tagText.implicitHeight + 10
                        radius: height / 2
                        color: Theme.alpha(Theme.accent, 0.10)
                        KText {
                            id: tagText
                            anchors.centerIn: parent
                            text: "#" + tag.modelData
                            color: Theme.accent
                            font.pixelSize: 13
                            font.weight: Font.DemiBold
                            textFormat: Text.PlainText
                        }
                    }
                }
            }
        }
    }
}
