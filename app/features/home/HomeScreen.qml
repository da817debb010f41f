import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Templates as T
import Kepto

// The start screen: header with counts, grid/list choice, the collections and
// the button that makes a new one. Everything scrolls together and can be
// pulled down to reload.
KPage {
    id: page

    showTopBar: false

    readonly property real pad: 20
    readonly property real gap: 12
    readonly property real bodyWidth: Math.max(0, width - 2 * pad)

    // Qt 6.4's type registrar misses the controller's base (ScreenController).
    // qmllint disable property type
    HomeController {
        id: home
        services: Services
    }
    // qmllint enable property type

    // A round icon button of the header.
    component HeaderButton: KIconButton {
        implicitWidth: 42
        implicitHeight: 42
        fill: Theme.cardColor
        borderOpacity: 0.08
        hoverBorderOpacity: 0.14
    }

    // One choice of the view bar: an icon or a number.
    component ViewButton: KButton {
        id: vb
        property string symbol
        property bool chosen: false
        property string tip
        KToolTip { text: vb.tip; shown: vb.hovered }
        Accessible.name: tip.length > 0 ? tip : text
        Accessible.checkable: true
        Accessible.checked: chosen
        implicitWidth: 34
        implicitHeight: 30
        focusRadius: 9
        contentItem: Item {
            KSymbol {
                anchors.centerIn: parent
                visible: vb.symbol.length > 0
                name: vb.symbol
                size: 18
                color: vb.chosen ? "white" : Theme.ink
            }
            Text {
                anchors.centerIn: parent
                visible: vb.symbol.length === 0
                text: vb.text
                color: vb.chosen ? "white" : Theme.ink
                font.family: Theme.fontFamily
                font.pixelSize: 13
                font.weight: Font.Bold
            }
        }
        background: Rectangle {
            radius: 9
            color: vb.chosen ? Theme.accent : Theme.cardColor
            border.width: vb.chosen ? 0 : 1
            border.color: Theme.hairlineAt(0.10)
            Rectangle {
                anchors.fill: parent
                radius: parent.radius
                color: Theme.ink
                opacity: vb.chosen ? 0 : vb.down ? 0.08 : vb.hovered ? 0.04 : 0
            }
        }
    }

    // Title, counts and the view bar; the top of every body.
    Component {
        id: headerComponent

        // Fixed heights, so a view never sees its header grow after the first layout.
        Item {
            width: page.bodyWidth
            height: 28 + 52 + (home.hasCollections ? 16 + 30 : 0) + 16

            RowLayout {
                y: 28
                width: parent.width
                height: 52
                spacing: 10
                Column {
                    Layout.fillWidth: true
                    spacing: 2
                    KText {
                        objectName: "homeTitle"
                        text: "Kepto"
                        textStyle: Theme.mediumHeadline
                        font.pixelSize: 30
                        font.weight: Font.ExtraBold
                    }
                    KText {
                        objectName: "countLine"
                        width: parent.width
                        visible: !importLine.visible
                        text: home.countLine
                        color: Theme.inkSoft
                        elide: Text.ElideRight
                    }
                    // While an import runs, its progress takes the count line's place.
                    KText {
                        id: importLine
                        objectName: "importLine"
                        width: parent.width
                        visible: Services.imports !== null && Services.imports.running
                        text: visible ? "가져오는 중 · " + Services.imports.progressLine : ""
                        color: Theme.accent
                        elide: Text.ElideRight
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }
                HeaderButton {
                    objectName: "searchButton"
                    symbol: "search"
                    toolTip: "검색"
                    Layout.alignment: Qt.AlignVCenter
                    onClicked: home.openSearch()
                }
                HeaderButton {
                    objectName: "settingsButton"
                    symbol: "settings"
                    toolTip: "설정"
                    Layout.alignment: Qt.AlignVCenter
                    onClicked: home.openSettings()
                }
            }

            // Made once there are collections to view: a loading or empty home never shows it.
            Loader {
                active: home.hasCollections
                visible: active
                y: 28 + 52 + 16
                width: parent.width
                height: 30
                sourceComponent: RowLayout {
                    objectName: "viewBar"
                    height: 30
                    spacing: 6

                    KText {
                        text: "보기"
                        color: Theme.inkSoft
                        font.weight: Font.DemiBold
                    }
                    Item { Layout.fillWidth: true }
                    // Shown only while the link check has found dead links; opens them in search.
                    T.AbstractButton {
                        id: deadChip
                        objectName: "deadLinksChip"
                        visible: home.deadLinkCount > 0
                        text: "깨진 링크 " + home.deadLinkCount + "개"
                        implicitWidth: deadChipRow.implicitWidth + 20
                        implicitHeight: 28
                        Layout.rightMargin: 6
                        Accessible.role: Accessible.Button
                        Accessible.name: text
                        onClicked: home.openDeadLinks()
                        background: Rectangle {
                            radius: height / 2
                            color: Theme.alpha(Theme.error, deadChip.down ? 0.22 : deadChip.hovered ? 0.16 : 0.1)
                            border.width: deadChip.visualFocus ? 2 : 0
                            border.color: Theme.error
                        }
                        contentItem: Item {
                            Row {
                                id: deadChipRow
                                anchors.centerIn: parent
                                spacing: 4
                                KSymbol { name: "link_off"; size: 15; color: Theme.error }
                                Text {
                                    Accessible.ignored: true
                                    text: deadChip.text
                                    font.family: Theme.fontFamily
                                    font.pixelSize: 12
                                    font.weight: Font.DemiBold
                                    color: Theme.error
                                }
                            }
                        }
                    }
                    ViewButton {
                        objectName: "listButton"
                        symbol: "view_agenda"
                        tip: "목록으로 보기"
                        chosen: home.listMode
                        onClicked: home.chooseList()
                    }
                    Repeater {
                        model: [2, 3, 4, 5]
                        ViewButton {
                            required property int modelData
                            objectName: "columnButton" + modelData
                            text: modelData
                            tip: modelData + "열로 보기"
                            chosen: !home.listMode && home.columns === modelData
                            onClicked: home.chooseColumns(modelData)
                        }
                    }
                }
            }
        }
    }

    // Progress while loading; otherwise the empty state.
    Component {
        id: statusComponent

        KFlickable {
            x: page.pad
            width: page.bodyWidth
            height: page.height
            scrollBarOutside: page.pad
            clip: false
            contentWidth: width
            contentHeight: statusColumn.height
            flickableDirection: Flickable.VerticalFlick
            boundsBehavior: Flickable.DragOverBounds
            boundsMovement: Flickable.FollowBoundsBehavior

            Column {
                id: statusColumn
                width: parent.width

                Loader {
                    id: statusHeader
                    width: parent.width
                    sourceComponent: headerComponent
                }

                Item {
                    width: parent.width
                    height: Math.max(280, page.height - statusHeader.height - 40)

                    KBusyIndicator {
                        anchors.centerIn: parent
                        active: home.loading
                    }

                    // Made once loading has ended: a home with collections never shows it.
                    Loader {
                        anchors.centerIn: parent
                        anchors.verticalCenterOffset: -30
                        width: parent.width
                        active: !home.loading
                        sourceComponent: Column {
                            objectName: "emptyState"
                            width: parent.width
                            spacing: 0

                            GradientTile {
                                anchors.horizontalCenter: parent.horizontalCenter
                                width: 84
                                height: 84
                                radius: 26
                                from: Theme.alpha(Theme.accent, Theme.dark ? 0.28 : 0.16)
                                to: Theme.alpha(Theme.accent2, Theme.dark ? 0.28 : 0.16)
                                KSymbol {
                                    anchors.centerIn: parent
                                    name: "bookmark"
                                    size: 38
                                    color: Theme.accent
                                }
                            }
                            Item { width: 1; height: 20 }
                            KText {
                                width: parent.width
                                horizontalAlignment: Text.AlignHCenter
                                text: "첫 컬렉션을 만들어보세요"
                                textStyle: Theme.largeTitle
                                font.weight: Font.ExtraBold
                            }
                            Item { width: 1; height: 8 }
                            KText {
                                width: parent.width
                                horizontalAlignment: Text.AlignHCenter
                                text: "인스타·유튜브·블로그 링크를\n카테고리별로 모아보세요"
                                color: Theme.inkSoft
                            }
                        }
                    }
                }
            }
        }
    }

    Component {
        id: gridComponent

        KGridView {
            id: grid
            objectName: "grid"
            x: page.pad
            // Each cell carries the gap at its right and bottom; the last column's runs into the margin.
            width: page.bodyWidth + page.gap
            height: page.height
            scrollBarOutside: page.pad - page.gap
            clip: false
            flickableDirection: Flickable.VerticalFlick
            boundsBehavior: Flickable.DragOverBounds
            boundsMovement: Flickable.FollowBoundsBehavior

            model: home.collections
            cellWidth: Math.max(1, Math.floor(width / home.columns))
            cellHeight: Math.round((cellWidth - page.gap) / home.cardAspect) + page.gap
            header: headerComponent
            footer: Item { width: 1; height: 100 - page.gap }

            delegate: Item {
                id: cell
                required property var model
                width: grid.cellWidth
                height: grid.cellHeight

                CollectionCard {
                    width: cell.width - page.gap
                    height: cell.height - page.gap
                    name: cell.model.name
                    icon: cell.model.icon
                    colorText: cell.model.colorText
                    itemsCount: cell.model.itemsCount
                    shared: cell.model.shared
                    locked: cell.model.locked
                    previews: cell.model.previews
                    onTapped: home.openCollection(cell.model.collectionId)
                }
            }
        }
    }

    Component {
        id: listComponent

        KListView {
            id: list
            objectName: "list"
            x: page.pad
            width: page.bodyWidth
            height: page.height
            scrollBarOutside: page.pad
            clip: false
            // Each row keeps its 8 px of space below itself.
            spacing: 0
            flickableDirection: Flickable.VerticalFlick
            boundsBehavior: Flickable.DragOverBounds
            boundsMovement: Flickable.FollowBoundsBehavior

            model: home.collections
            header: headerComponent
            footer: Item { width: 1; height: 100 }

            delegate: Item {
                id: entry
                required property var model
                width: list.width
                height: row.height

                CollectionRow {
                    id: row
                    width: entry.width
                    collectionId: entry.model.collectionId
                    name: entry.model.name
                    icon: entry.model.icon
                    colorText: entry.model.colorText
                    itemsCount: entry.model.itemsCount
                    locked: entry.model.locked
                    expanded: entry.model.expanded
                    pinned: entry.model.pinned
                    onToggleExpand: home.toggleExpand(entry.model.collectionId)
                    onTogglePin: home.togglePin(entry.model.collectionId)
                    onOpen: home.openCollection(entry.model.collectionId)
                }
            }
        }
    }

    // The body is made afresh after every load, so open rows fetch their items again.
    Loader {
        id: body
        sourceComponent: home.loading || !home.hasCollections ? statusComponent
                       : home.listMode ? listComponent : gridComponent
    }

    KPullRefresh {
        flickable: body.item as Flickable
        refreshing: home.refreshing
        active: page.StackView.status === StackView.Active
        onRefresh: home.refresh()
    }

    KButton {
        id: newButton
        objectName: "newCollectionButton"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.rightMargin: 22
        anchors.bottomMargin: 22
        implicitHeight: 52
        implicitWidth: newLabel.implicitWidth + 44
        focusRadius: height / 2
        Accessible.name: "새 컬렉션"
        onClicked: newSheet.open()

        background: Item {
            SoftShadow {
                target: fill
                radius: fill.radius
                shadows: [{ color: Theme.alpha(Theme.accent, 0.35), dx: 0, dy: 6, blur: 14 }]
            }
            RoundedGradient {
                id: fill
                anchors.fill: parent
                radius: height / 2
            }
            Rectangle {
                anchors.fill: parent
                radius: height / 2
                color: "black"
                opacity: newButton.down ? 0.14 : newButton.hovered ? 0.06 : 0
            }
        }
        contentItem: Item {
            Row {
                id: newLabel
                anchors.centerIn: parent
                spacing: 6
                KSymbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "add"
                    size: 22
                    color: "white"
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "컬렉션"
                    color: "white"
                    font.family: Theme.fontFamily
                    font.pixelSize: 15
                    font.weight: Font.Bold
                }
            }
        }
    }

    KPopupLoader {
        id: newSheet
        source: "NewCollectionSheet.qml"
        host: page
        properties: ({ "objectName": "newCollectionSheet" })
        onMade: (sheet) => sheet.created.connect(home.collectionCreated)
    }

    KPopupLoader {
        id: intro
        source: "HotkeyIntroDialog.qml"
        host: page
        properties: ({ "objectName": "hotkeyIntro", "hotkeyText": Qt.binding(() => home.hotkeyText) })
    }

    // The intro opens once the screen has been drawn; an idle window draws
    // nothing new by itself, so ask for a frame.
    Connections {
        target: home // qmllint disable type
        function onHotkeyIntroChanged() {
            if (home.hotkeyIntroPending && page.Window.window)
                page.Window.window.update()
        }
    }
    Connections {
        target: home.hotkeyIntroPending && page.Window.window ? page.Window.window : null
        function onFrameSwapped() {
            if (!home.hotkeyIntroPending)
                return
            home.hotkeyIntroOpened()
            intro.open()
        }
    }
}
