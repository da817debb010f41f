import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kepto

// One collection: its items as tiles, following changes made elsewhere, the
// share sheet and the floating save button in the collection's colours.
KPage {
    id: page

    showTopBar: false

    readonly property real pad: 20
    readonly property real bodyWidth: Math.max(0, width - 2 * pad)
    readonly property color tint: ListLook.hexColor(screen.colorText)
    readonly property bool onTop: page.StackView.status === StackView.Active
    readonly property alias controller: screen

    // Qt 6.4's type registrar misses the controller's base (ScreenController).
    // qmllint disable property type
    CollectionDetailController {
        id: screen
        objectName: "collectionController"
        services: Services
        collectionId: page.route.params ? page.route.params.id || "" : ""
    }
    // qmllint enable property type

    // Back at the left, share at the right.
    Component {
        id: topRow

        RowLayout {
            height: 64
            spacing: 0
            KIconButton {
                objectName: "backButton"
                Layout.alignment: Qt.AlignVCenter
                implicitWidth: 42
                implicitHeight: 42
                symbol: "arrow_back"
                toolTip: "뒤로"
                fill: Theme.cardColor
                borderOpacity: 0.08
                onClicked: screen.back()
            }
            Item { Layout.fillWidth: true }
            KIconButton {
                objectName: "shareButton"
                Layout.alignment: Qt.AlignVCenter
                implicitWidth: 42
                implicitHeight: 42
                symbol: screen.shared ? "group" : "group_add"
                toolTip: "공유"
                fill: Theme.cardColor
                borderOpacity: 0.08
                enabled: screen.hasCollection
                onClicked: shareSheet.show(screen.collectionId, screen.shared)
            }
        }
    }

    // While loading or after a failed load: only the way back and the state.
    Item {
        anchors.fill: parent
        visible: screen.loading || screen.errorText.length > 0

        Loader {
            x: page.pad
            y: 8
            width: page.bodyWidth
            active: parent.visible
            sourceComponent: topRow
        }
        BusyIndicator {
            anchors.centerIn: parent
            visible: screen.loading
            running: screen.loading
        }
        KText {
            objectName: "errorText"
            anchors.centerIn: parent
            width: Math.min(page.bodyWidth, 520)
            visible: !screen.loading && screen.errorText.length > 0
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: "오류: " + screen.errorText
        }
    }

    KListView {
        id: list
        objectName: "itemList"
        x: page.pad
        width: page.bodyWidth
        height: page.height
        scrollBarOutside: page.pad
        visible: !screen.loading && screen.errorText.length === 0
        clip: false
        spacing: 10
        // Always pullable, even when everything fits.
        flickableDirection: Flickable.VerticalFlick
        boundsBehavior: Flickable.DragOverBounds
        boundsMovement: Flickable.FollowBoundsBehavior
        keyNavigationEnabled: true
        activeFocusOnTab: false

        model: screen.items // qmllint disable type

        header: Column {
            id: head
            width: list.width

            Item { width: 1; height: 8 }
            Loader { width: parent.width; sourceComponent: topRow }
            Item { width: 1; height: 6 }

            RowLayout {
                objectName: "titleLine"
                width: parent.width
                height: 44
                spacing: 12

                RoundedGradient {
                    Layout.preferredWidth: 38
                    Layout.preferredHeight: 38
                    radius: 12
                    from: ListLook.alpha(page.tint, 0.9)
                    to: ListLook.darken(page.tint, 0.12)
                    Text {
                        anchors.centerIn: parent
                        text: screen.icon
                        font.family: ListLook.emojiFont
                        font.pixelSize: 19
                        Accessible.ignored: true
                    }
                }
                KText {
                    objectName: "collectionName"
                    Layout.fillWidth: true
                    text: screen.name
                    textStyle: Theme.mediumHeadline
                    font.pixelSize: 24
                    font.weight: Font.ExtraBold
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    Accessible.role: Accessible.Heading
                }
                KText {
                    objectName: "countText"
                    text: screen.countText
                    color: Theme.inkSoft
                    font.weight: Font.DemiBold
                }
            }
            Item { width: 1; height: 16 }

            // The empty state fills the rest of the screen.
            Item {
                objectName: "emptyState"
                width: parent.width
                visible: screen.items.count === 0
                height: visible ? Math.max(300, list.height - 8 - 64 - 6 - 44 - 16 - 40) : 0

                Column {
                    anchors.centerIn: parent
                    anchors.verticalCenterOffset: -30
                    width: parent.width
                    spacing: 0

                    Rectangle {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 84
                        height: 84
                        radius: 26
                        color: Theme.alpha(Theme.accent, 0.10)
                        KSymbol {
                            anchors.centerIn: parent
                            name: "add_link"
                            size: 40
                            color: Theme.accent
                        }
                    }
                    Item { width: 1; height: 20 }
                    KText {
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        text: "첫 링크를 저장해보세요"
                        textStyle: Theme.largeTitle
                        font.weight: Font.ExtraBold
                    }
                    Item { width: 1; height: 8 }
                    KText {
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.WordWrap
                        text: "우측 하단 버튼으로 URL을 붙여넣으면\n제목·썸네일이 자동으로 채워져요"
                        color: Theme.inkSoft
                    }
                }
            }
        }

        delegate: ItemTile {
            required property var model
            required property int index
            objectName: "itemTile" + index
            width: list.width
            title: model.title
            url: model.url
            note: model.note
            siteName: model.siteName
            thumbnailUrl: model.thumbnailUrl
            tags: model.tags
            locked: model.locked
            linkDead: Services.deadLinks.revision >= 0 && Services.deadLinks.contains(model.itemId)
            onTapped: screen.openItem(model.itemId)
        }

        // The next page is asked for well before the last tile shows.
        onNearEnd: screen.loadMore()

        footer: Item {
            width: list.width
            height: 100
            KBusyIndicator {
                objectName: "pageIndicator"
                anchors.horizontalCenter: parent.horizontalCenter
                y: 12
                width: 32
                height: 32
                active: screen.loadingMore
            }
        }
    }

    // A reload that lands with the view already at its end still asks for what follows.
    Connections {
        target: screen // qmllint disable type
        function onItemsSettled() { list.checkNearEnd() }
        function onLoadingMoreChanged() { if (!screen.loadingMore) list.checkNearEnd() }
    }

    KPullRefresh {
        flickable: list.visible ? list : null
        refreshing: screen.refreshing
        active: page.onTop
        onRefresh: screen.refresh()
    }

    // Save a link into this collection.
    KButton {
        id: saveButton
        objectName: "saveButton"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.rightMargin: 22
        anchors.bottomMargin: 22
        implicitHeight: 52
        implicitWidth: saveLabel.implicitWidth + 44
        focusRadius: height / 2
        text: "링크 저장"
        onClicked: screen.saveLink()

        background: Item {
            SoftShadow {
                target: saveFill
                radius: saveFill.radius
                shadows: [{ color: ListLook.alpha(page.tint, 0.4), dx: 0, dy: 6, blur: 14 }]
            }
            RoundedGradient {
                id: saveFill
                anchors.fill: parent
                radius: height / 2
                from: ListLook.alpha(page.tint, 0.95)
                to: ListLook.darken(page.tint, 0.14)
            }
            Rectangle {
                anchors.fill: parent
                radius: height / 2
                color: "black"
                opacity: saveButton.down ? 0.14 : saveButton.hovered ? 0.06 : 0
            }
        }
        contentItem: Item {
            Row {
                id: saveLabel
                anchors.centerIn: parent
                spacing: 6
                KSymbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "add_link"
                    size: 22
                    color: "white"
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: saveButton.text
                    color: "white"
                    font.family: Theme.fontFamily
                    font.pixelSize: 15
                    font.weight: Font.Bold
                }
            }
        }
    }

    ShareSheet {
        id: shareSheet
        objectName: "shareSheet"
        onChanged: screen.load()
    }
}
