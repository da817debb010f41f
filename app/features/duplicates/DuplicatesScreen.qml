import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Templates as T
import Kepto

// Links saved more than once: group by group, merged into the item the user keeps
// or left as they are.
KPage {
    id: page

    title: "중복 링크"
    backToHome: true

    Connections {
        target: page.topBar
        function onBackClicked() { if (!AppRouter.canPop()) AppRouter.navigate("/settings") }
    }

    // Qt 6.4's type registrar misses the controller's base (ScreenController).
    // qmllint disable property type
    DuplicatesController {
        id: dups
        objectName: "duplicatesController"
        services: Services
    }
    // qmllint enable property type

    // Back from an item's screen (where a locked item may have been unlocked, a note
    // changed, an item deleted): the groups are read again.
    readonly property bool onTop: page.StackView.status === StackView.Active
    property bool covered: false
    onOnTopChanged: {
        if (!onTop) {
            covered = true
        } else if (covered) {
            covered = false
            dups.reload()
        }
    }

    BusyIndicator {
        objectName: "loadingIndicator"
        anchors.centerIn: parent
        visible: dups.loading
        running: visible
        Accessible.name: "중복 링크를 찾는 중"
    }

    // Nothing to show: no duplicates, or the reading failed.
    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 420)
        visible: !dups.loading && !dups.loadingMore && dups.groupCount === 0
        spacing: 12

        KSymbol {
            Layout.alignment: Qt.AlignHCenter
            name: dups.errorText.length > 0 ? "error_outline" : "done_all"
            size: 48
            color: dups.errorText.length > 0 ? Theme.error : Theme.inkSoft
        }
        KText {
            objectName: "emptyText"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: dups.errorText.length > 0 ? dups.errorText : "중복된 링크가 없어요"
            color: dups.errorText.length > 0 ? Theme.error : Theme.ink
            textStyle: Theme.mediumTitle
            Accessible.role: dups.errorText.length > 0 ? Accessible.AlertMessage : Accessible.StaticText
            Accessible.name: text
        }
        KText {
            Layout.fillWidth: true
            visible: dups.errorText.length === 0
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: "같은 링크를 여러 컬렉션에 저장하면 여기에 모여요."
            color: Theme.inkSoft
            font.pixelSize: 14
        }
        KTextButton {
            objectName: "retryButton"
            Layout.alignment: Qt.AlignHCenter
            visible: dups.errorText.length > 0
            text: "다시 시도"
            onClicked: dups.reload()
        }
    }

    KListView {
        id: list
        objectName: "groupList"
        anchors.fill: parent
        visible: !dups.loading && dups.groupCount > 0
        model: dups.groups // qmllint disable type
        spacing: 12
        topMargin: 8
        bottomMargin: 24
        keyNavigationEnabled: false
        onAtYEndChanged: if (atYEnd && dups.hasMore) dups.loadMore()

        header: Item {
            width: list.width
            height: headerText.implicitHeight + 12
            KText {
                id: headerText
                objectName: "listErrorText"
                width: Math.min(list.width - 32, 640)
                x: (list.width - width) / 2
                wrapMode: Text.Wrap
                text: dups.errorText.length > 0 ? dups.errorText
                                                : "남길 항목을 고르고 합치면 태그는 모두 모이고 메모는 날짜순으로 이어져요."
                color: dups.errorText.length > 0 ? Theme.error : Theme.inkSoft
                font.pixelSize: 13
                Accessible.role: dups.errorText.length > 0 ? Accessible.AlertMessage : Accessible.StaticText
                Accessible.name: text
            }
        }

        footer: Item {
            width: list.width
            height: dups.loadingMore ? 56 : 0
            BusyIndicator {
                anchors.centerIn: parent
                visible: dups.loadingMore
                running: visible
                Accessible.name: "더 불러오는 중"
            }
        }

        delegate: Item {
            id: group
            required property int index
            required property string address
            required property var entries
            required property bool hasLocked
            required property string heading
            readonly property bool busy: dups.merging === address

            width: list.width
            height: card.height

            KCard {
                id: card
                width: Math.min(list.width - 32, 640)
                x: (list.width - width) / 2
                height: groupColumn.implicitHeight + 32

                ColumnLayout {
                    id: groupColumn
                    anchors.fill: parent
                    anchors.margins: 16
                    spacing: 8

                    KText {
                        Layout.fillWidth: true
                        text: group.address
                        elide: Text.ElideMiddle
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                        Accessible.role: Accessible.Heading
                        Accessible.name: group.address + ", " + group.heading
                    }
                    KText {
                        Layout.fillWidth: true
                        text: group.heading + " · 남길 항목을 고르세요"
                        color: Theme.inkSoft
                        font.pixelSize: 13
                    }

                    Repeater {
                        model: group.entries
                        delegate: RowLayout {
                            id: entry
                            required property var modelData
                            Layout.fillWidth: true
                            spacing: 4

                            // The row picks the item to keep, as a radio button.
                            KButton {
                                id: pick
                                objectName: "keep:" + entry.modelData.itemId
                                Layout.fillWidth: true
                                implicitHeight: entryColumn.implicitHeight + 16
                                focusRadius: 10
                                enabled: !group.busy
                                text: entry.modelData.title
                                Accessible.role: Accessible.RadioButton
                                Accessible.checkable: true
                                Accessible.checked: entry.modelData.kept
                                Accessible.name: "남길 항목: " + entry.modelData.title + ", " + entry.modelData.collection
                                                 + ", " + entry.modelData.date
                                Accessible.description: entry.modelData.summary
                                onClicked: dups.chooseKeep(group.index, entry.modelData.itemId)
                                contentItem: Item {}
                                background: Rectangle {
                                    radius: 10
                                    color: entry.modelData.kept ? Theme.alpha(Theme.accent, 0.10)
                                                                : pick.hovered ? Theme.alpha(Theme.ink, 0.04) : "transparent"
                                }

                                RowLayout {
                                    id: entryColumn
                                    anchors.fill: parent
                                    anchors.leftMargin: 8
                                    anchors.rightMargin: 8
                                    spacing: 10
                                    KSymbol {
                                        name: entry.modelData.kept ? "radio_button_checked" : "radio_button_unchecked"
                                        color: entry.modelData.kept ? Theme.accent : Theme.inkSoft
                                        size: 20
                                    }
                                    ColumnLayout {
                                        Layout.fillWidth: true
                                        spacing: 1
                                        RowLayout {
                                            Layout.fillWidth: true
                                            spacing: 6
                                            KSymbol {
                                                visible: entry.modelData.locked
                                                name: "lock"
                                                size: 16
                                                color: Theme.lock
                                            }
                                            KText {
                                                Layout.fillWidth: true
                                                text: entry.modelData.title
                                                elide: Text.ElideRight
                                                font.pixelSize: 14
                                                font.weight: Font.DemiBold
                                                color: entry.modelData.locked ? Theme.lock : Theme.ink
                                            }
                                        }
                                        KText {
                                            Layout.fillWidth: true
                                            text: entry.modelData.collection + " · " + entry.modelData.date
                                            elide: Text.ElideRight
                                            color: Theme.inkSoft
                                            font.pixelSize: 12
                                        }
                                        KText {
                                            Layout.fillWidth: true
                                            text: entry.modelData.summary
                                            elide: Text.ElideRight
                                            color: Theme.inkSoft
                                            font.pixelSize: 12
                                        }
                                    }
                                    KText {
                                        visible: entry.modelData.kept
                                        text: "남김"
                                        color: Theme.accent
                                        font.pixelSize: 12
                                        font.weight: Font.Bold
                                    }
                                }
                            }

                            KIconButton {
                                objectName: "open:" + entry.modelData.itemId
                                symbol: "open_in_new"
                                symbolSize: 18
                                toolTip: entry.modelData.locked ? "열어서 잠금 풀기" : "열기"
                                Accessible.name: (entry.modelData.locked ? "열어서 잠금 풀기: " : "열기: ")
                                                 + entry.modelData.title + ", " + entry.modelData.collection
                                onClicked: dups.openItem(entry.modelData.itemId)
                            }
                        }
                    }

                    KText {
                        objectName: "lockedNote"
                        Layout.fillWidth: true
                        visible: group.hasLocked
                        wrapMode: Text.Wrap
                        text: "잠긴 항목이 있어 합칠 수 없어요. 열기 버튼으로 항목을 열어 잠금을 푼 뒤 다시 오세요."
                        color: Theme.lock
                        font.pixelSize: 13
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }

                    RowLayout {
                        Layout.fillWidth: true
                        Layout.topMargin: 4
                        spacing: 8
                        Item { Layout.fillWidth: true }
                        KTextButton {
                            objectName: "leaveButton"
                            text: "그대로 두기"
                            enabled: !group.busy
                            Accessible.name: text + ": " + group.address
                            onClicked: dups.leave(group.index)
                        }
                        ProgressButton {
                            objectName: "mergeButton"
                            text: group.busy ? "합치는 중…" : "합치기"
                            busy: group.busy
                            enabled: !group.hasLocked && dups.merging.length === 0
                            Accessible.name: "합치기: " + group.address
                            onClicked: dups.merge(group.index)
                        }
                    }
                }
            }
        }
    }
}
