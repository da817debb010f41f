import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Templates as T
import Kepto

// Search as you type: the field in the title bar, then progress, the failure,
// the opening text, "no results" or the result cards.
KPage {
    id: page

    showTopBar: false

    SearchController {
        id: search
        objectName: "searchController"
        services: Services
        // Home's "깨진 링크" chip opens the screen with the filter on.
        deadOnly: (page.route.query || {}).filter === "dead"
    }

    Component.onCompleted: field.forceActiveFocus()

    function clearField() {
        field.clear()
        search.clear()
        field.forceActiveFocus()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // The title bar: back, the field, and a clear button while it holds text.
        RowLayout {
            Layout.fillWidth: true
            Layout.preferredHeight: 64
            Layout.leftMargin: 12
            Layout.rightMargin: 16
            spacing: 4

            KIconButton {
                objectName: "backButton"
                symbol: "arrow_back"
                toolTip: "뒤로"
                onClicked: page.back()
            }

            T.TextField {
                id: field
                objectName: "searchField"
                Layout.fillWidth: true
                Layout.preferredHeight: 44
                leftPadding: 8
                rightPadding: 8
                verticalAlignment: TextInput.AlignVCenter
                font.family: Theme.fontFamily
                font.pixelSize: 17
                color: Theme.ink
                placeholderText: "제목·메모·태그 검색"
                placeholderTextColor: Theme.inkSoft
                selectionColor: Theme.alpha(Theme.accent, 0.35)
                selectedTextColor: Theme.ink
                selectByMouse: true
                inputMethodHints: Qt.ImhNoPredictiveText
                EnterKey.type: Qt.EnterKeySearch
                Accessible.name: placeholderText
                Accessible.searchEdit: true
                onTextEdited: search.textEdited(text)
                onAccepted: search.submit(text)
                // Escape first empties a field holding text; once empty, it goes back.
                Keys.onShortcutOverride: (event) => { event.accepted = event.key === Qt.Key_Escape && field.length > 0 }
                Keys.onEscapePressed: page.clearField()
                background: Item {}

                Text {
                    anchors.fill: parent
                    leftPadding: field.leftPadding
                    verticalAlignment: Text.AlignVCenter
                    text: field.placeholderText
                    font: field.font
                    color: field.placeholderTextColor
                    visible: field.length === 0 && field.preeditText.length === 0
                    elide: Text.ElideRight
                    Accessible.ignored: true
                }
            }

            KIconButton {
                objectName: "clearButton"
                visible: field.length > 0
                symbol: "close"
                toolTip: "지우기"
                onClicked: page.clearField()
            }
        }

        // Filters under the field.
        Row {
            Layout.leftMargin: 20
            Layout.bottomMargin: 8
            spacing: 8

            T.AbstractButton {
                id: deadFilter
                objectName: "deadFilter"
                checkable: true
                checked: search.deadOnly
                text: "깨진 링크"
                implicitWidth: deadRow.implicitWidth + 24
                implicitHeight: 32
                Accessible.role: Accessible.CheckBox
                Accessible.name: text
                Accessible.checkable: true
                Accessible.checked: checked
                onToggled: search.deadOnly = checked
                background: Rectangle {
                    radius: height / 2
                    color: deadFilter.checked ? Theme.alpha(Theme.error, Theme.dark ? 0.24 : 0.12) : "transparent"
                    border.width: deadFilter.visualFocus ? 2 : 1
                    border.color: deadFilter.checked || deadFilter.visualFocus ? Theme.error : Theme.alpha(Theme.ink, 0.2)
                }
                contentItem: Item {
                    Row {
                        id: deadRow
                        anchors.centerIn: parent
                        spacing: 4
                        KSymbol { name: "link_off"; size: 16; color: deadFilter.checked ? Theme.error : Theme.inkSoft }
                        Text {
                            Accessible.ignored: true
                            text: deadFilter.text
                            font.family: Theme.fontFamily
                            font.pixelSize: 13
                            font.weight: Font.DemiBold
                            color: deadFilter.checked ? Theme.error : Theme.inkSoft
                        }
                    }
                }
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            BusyIndicator {
                anchors.centerIn: parent
                visible: search.body === "searching"
                running: visible
            }

            KText {
                objectName: "stateText"
                anchors.centerIn: parent
                width: Math.min(parent.width - 48, 520)
                visible: search.body === "failed" || search.body === "idle" || search.body === "empty"
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                color: Theme.inkSoft
                text: search.body === "failed" ? search.errorText
                    : search.body === "empty" ? (search.deadOnly ? "깨진 링크가 없어요" : "검색 결과가 없어요")
                    : "제목, 메모, 태그로 검색합니다.\n잠긴 항목은 검색 대상에서 제외돼요."
            }

            KListView {
                id: list
                objectName: "results"
                anchors.fill: parent
                anchors.leftMargin: 20
                anchors.rightMargin: 20
                visible: search.body === "results"
                model: search.results // qmllint disable type
                spacing: 8
                topMargin: 4
                bottomMargin: 24

                delegate: KCard {
                    id: card
                    required property string itemId
                    required property string title
                    required property string url
                    required property string note
                    required property string siteName
                    required property string thumbnailUrl

                    readonly property string firstLine: title.length > 0 ? title : url
                    readonly property string secondLine: note.length > 0 ? note : siteName
                    readonly property bool linkDead: Services.deadLinks.revision >= 0 && Services.deadLinks.contains(itemId)

                    width: ListView.view.width
                    implicitHeight: 76
                    interactive: true
                    onClicked: search.openResult(itemId)

                    Accessible.name: firstLine + (linkDead ? ", 깨진 링크" : "")
                    Accessible.description: secondLine

                    RowLayout {
                        anchors.fill: parent
                        anchors.margins: 12
                        spacing: 12

                        Item {
                            Layout.preferredWidth: 52
                            Layout.preferredHeight: 52
                            Rectangle {
                                anchors.fill: parent
                                radius: 8
                                color: Theme.alpha(Theme.accent, 0.08)
                                visible: thumb.status !== Image.Ready
                                KSymbol {
                                    anchors.centerIn: parent
                                    name: "link"
                                    size: 28
                                    color: Theme.accent
                                }
                            }
                            RoundedPicture {
                                id: thumb
                                anchors.fill: parent
                                radius: 8
                                source: card.thumbnailUrl
                                visible: status === Image.Ready
                            }
                        }

                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            KText {
                                Layout.fillWidth: true
                                text: card.firstLine
                                font.weight: Font.DemiBold
                                color: Theme.ink
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                textFormat: Text.PlainText
                            }
                            KText {
                                Layout.fillWidth: true
                                visible: text.length > 0
                                text: card.secondLine
                                font.pixelSize: 12
                                color: Theme.inkSoft
                                wrapMode: Text.Wrap
                                elide: Text.ElideRight
                                maximumLineCount: 2
                                textFormat: Text.PlainText
                            }
                        }
                        DeadLinkBadge {
                            visible: card.linkDead
                            Layout.alignment: Qt.AlignVCenter
                        }
                    }
                }
            }
        }
    }
}
