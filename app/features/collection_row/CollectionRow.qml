import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kepto

// One collection of the home list: a header line (emoji, name, lock, count, pin
// button, arrow) that opens in place to the collection's items as short lines.
// Open and pinned are decided by the owner; the row reports taps and fetches
// its items itself the first time it is drawn open.
Item {
    id: row

    property string collectionId: ""
    property string name: ""
    property string icon: ""
    property string colorText: ""
    property int itemsCount: 0
    property bool locked: false
    property bool expanded: false
    property bool pinned: false

    signal toggleExpand()
    signal togglePin()
    signal open()

    readonly property color collectionColor: ListLook.hexColor(colorText)
    readonly property alias controller: controller

    implicitWidth: 360
    implicitHeight: card.height + 8

    CollectionRowController {
        id: controller
        services: Services
        collectionId: row.collectionId
        itemsCount: row.itemsCount
        expanded: row.expanded
    }

    KCard {
        id: card
        width: parent.width
        height: body.implicitHeight
        radius: 14

        Column {
            id: body
            width: parent.width

            // Header line: a tap anywhere on it but the pin button opens or closes the row.
            Item {
                id: header
                width: parent.width
                height: 58

                // An expander to the keyboard and to screen readers.
                activeFocusOnTab: true
                Accessible.role: Accessible.Button
                Accessible.name: row.name + ", " + row.itemsCount + "개"
                Accessible.checkable: true
                Accessible.checked: row.expanded
                Accessible.focusable: true
                Accessible.onPressAction: row.toggleExpand()
                Accessible.onToggleAction: row.toggleExpand()
                Keys.onSpacePressed: row.toggleExpand()
                Keys.onReturnPressed: row.toggleExpand()
                Keys.onEnterPressed: row.toggleExpand()

                Rectangle {
                    anchors.fill: parent
                    anchors.margins: 2
                    radius: 12
                    color: "transparent"
                    border.width: 2
                    border.color: Theme.alpha(Theme.accent, 0.55)
                    visible: header.activeFocus
                }

                MouseArea {
                    id: headerArea
                    objectName: "rowHeader"
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: row.toggleExpand()

                    // Rounded like the card's top; square at the bottom while the row is open.
                    Item {
                        anchors.fill: parent
                        clip: true
                        Rectangle {
                            width: parent.width
                            height: parent.height + (row.expanded ? radius : 0)
                            radius: 14
                            color: Theme.ink
                            opacity: headerArea.pressed ? 0.05 : headerArea.containsMouse ? 0.025 : 0
                        }
                    }
                }

                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 16
                    anchors.rightMargin: 10
                    spacing: 8

                    EmojiIcon { text: row.icon; size: 20 }
                    KText {
                        Layout.fillWidth: true
                        text: row.name
                        textStyle: Theme.mediumTitle
                        font.weight: Font.Bold
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                    KSymbol {
                        visible: row.locked
                        name: "lock"
                        size: 15
                        color: Theme.lock
                    }
                    KText {
                        objectName: "countText"
                        text: String(row.itemsCount)
                        color: Theme.inkSoft
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                    }

                    KButton {
                        id: pinButton
                        objectName: "pinButton"
                        implicitWidth: 36
                        implicitHeight: 36
                        focusRadius: width / 2
                        text: row.pinned ? "고정 해제" : "펼친 상태로 고정"
                        onClicked: row.togglePin()

                        KToolTip {
                            text: pinButton.text
                            shown: pinButton.hovered
                            delay: 500
                        }

                        // Unpinned: the pin drawn as an outline (hollow glyph with a
                        // coloured edge); pinned: the filled pin in the accent.
                        contentItem: KSymbol {
                            name: "push_pin"
                            size: 19
                            color: row.pinned ? Theme.accent : Theme.cardColor
                            style: row.pinned ? Text.Normal : Text.Outline
                            styleColor: Theme.inkSoft
                        }
                        background: Rectangle {
                            radius: width / 2
                            color: Theme.ink
                            opacity: pinButton.down ? 0.10 : pinButton.hovered || pinButton.visualFocus ? 0.05 : 0
                        }
                    }

                    KSymbol {
                        objectName: "arrow"
                        name: row.expanded ? "expand_less" : "expand_more"
                        size: 22
                        color: Theme.inkSoft
                    }
                }
            }

            // Open, while the items load; made only then, like the blocks below.
            OpenBlock {
                active: row.expanded && controller.state === CollectionRowController.Running
                sourceComponent: Item {
                    height: 46

                    BusyIndicator {
                        anchors.centerIn: parent
                        running: parent.visible
                        implicitWidth: 22
                        implicitHeight: 22
                        padding: 0
                    }
                }
            }

            // Open, nothing to show (no items, or the request failed).
            OpenBlock {
                active: row.expanded && (controller.state === CollectionRowController.Empty
                        || controller.state === CollectionRowController.Failed)
                sourceComponent: Column {

                    KDivider { width: parent.width; color: Theme.hairlineAt(0.06) }

                    RowLayout {
                        width: parent.width - 32
                        x: 16
                        height: 48
                        spacing: 8

                        KSymbol { name: "inbox"; size: 18; color: Theme.inkSoft }
                        KText {
                            Layout.fillWidth: true
                            text: "아직 저장된 항목이 없어요"
                            color: Theme.inkSoft
                            font.pixelSize: 14
                            elide: Text.ElideRight
                        }
                        RowLink {
                            objectName: "addLink"
                            text: "추가하기"
                            onClicked: row.open()
                        }
                    }
                }
            }

            // Open with items: one line each, then the link to the collection.
            OpenBlock {
                active: row.expanded && controller.state === CollectionRowController.Ready
                sourceComponent: Column {

                    KDivider { width: parent.width; color: Theme.hairlineAt(0.06) }

                    Repeater {
                        model: row.expanded ? controller.items : null

                        Item {
                            id: itemLine
                            required property string titleLine
                            required property string note
                            required property bool locked
                            required property string firstTag

                            width: parent.width
                            height: line.implicitHeight + 16

                            MouseArea {
                                id: lineArea
                                objectName: "itemLine"
                                anchors.fill: parent
                                hoverEnabled: true
                                cursorShape: Qt.PointingHandCursor
                                onClicked: row.open()
                            }
                            Rectangle {
                                anchors.fill: parent
                                color: Theme.ink
                                opacity: lineArea.pressed ? 0.05 : lineArea.containsMouse ? 0.025 : 0
                            }

                            RowLayout {
                                id: line
                                x: 16
                                width: parent.width - 32
                                anchors.verticalCenter: parent.verticalCenter
                                spacing: 10

                                // Beside the title, also when a note line follows it.
                                Rectangle {
                                    objectName: "lineDot"
                                    Layout.alignment: Qt.AlignTop
                                    Layout.topMargin: Math.round((lineTitle.height - height) / 2)
                                    width: 5
                                    height: 5
                                    radius: 2.5
                                    color: row.collectionColor
                                }
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    spacing: 1

                                    KText {
                                        id: lineTitle
                                        objectName: "lineTitle"
                                        Layout.fillWidth: true
                                        text: itemLine.titleLine
                                        font.pixelSize: 14
                                        font.weight: Font.Bold
                                        elide: Text.ElideRight
                                        maximumLineCount: 1
                                    }
                                    KText {
                                        Layout.fillWidth: true
                                        visible: itemLine.note.length > 0
                                        text: itemLine.note
                                        color: Theme.inkSoft
                                        font.pixelSize: 13
                                        elide: Text.ElideRight
                                        maximumLineCount: 1
                                    }
                                }
                                Rectangle {
                                    visible: itemLine.firstTag.length > 0
                                    Layout.alignment: Qt.AlignVCenter
                                    Layout.maximumWidth: 110
                                    implicitWidth: chipText.implicitWidth + 14
                                    implicitHeight: 22
                                    radius: 11
                                    color: ListLook.alpha(row.collectionColor, 0.1)

                                    KText {
                                        id: chipText
                                        anchors.fill: parent
                                        anchors.leftMargin: 7
                                        anchors.rightMargin: 7
                                        text: "#" + itemLine.firstTag
                                        color: ListLook.readableOn(row.collectionColor, Theme.cardColor)
                                        font.pixelSize: 12
                                        font.weight: Font.DemiBold
                                        verticalAlignment: Text.AlignVCenter
                                        elide: Text.ElideRight
                                    }
                                }
                            }
                        }
                    }

                    Item {
                        width: parent.width
                        height: 44

                        RowLink {
                            objectName: "openLink"
                            anchors.right: parent.right
                            anchors.rightMargin: 10
                            anchors.verticalCenter: parent.verticalCenter
                            text: "열어서 보기"
                            onClicked: row.open()
                        }
                    }
                }
            }
        }
    }

    // A block of the open row, made only while `active`. A closed Loader keeps its last
    // height: hidden, the column skips it.
    component OpenBlock: Loader {
        width: parent ? parent.width : 0
        visible: active
    }

    // A small link in the accent: semi-bold text and a chevron.
    component RowLink: KButton {
        id: link

        implicitWidth: linkRow.implicitWidth + 12
        implicitHeight: 32
        focusRadius: 10

        contentItem: Item {}
        background: Rectangle {
            radius: 10
            color: Theme.accent
            opacity: link.down ? 0.12 : link.hovered || link.visualFocus ? 0.06 : 0
        }

        Row {
            id: linkRow
            anchors.centerIn: parent
            spacing: 0
            KText {
                anchors.verticalCenter: parent.verticalCenter
                text: link.text
                color: Theme.accent
                font.pixelSize: 14
                font.weight: Font.DemiBold
            }
            KSymbol {
                anchors.verticalCenter: parent.verticalCenter
                name: "chevron_right"
                size: 18
                color: Theme.accent
            }
        }
    }
}
