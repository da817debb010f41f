import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import QtQuick.Templates as T
import Kepto

// Saving one link: address, collection (or a new one), note, tags and an
// optional lock. Closes with the stored item once saved.
KPage {
    id: page

    title: "링크 저장"

    // Qt 6.4's type registrar misses the controller's base (ScreenController).
    // qmllint disable property type
    SaveSheetController {
        id: controller
        objectName: "saveSheetController"
        services: Services
        routeUrl: (page.route.query || {}).url || ""
        routeCollection: (page.route.query || {}).collection || ""
        onLoadingChanged: {
            if (!controller.loading && controller.focusAddress)
                addressField.forceActiveFocus()
        }
    }
    // qmllint enable property type

    // Saving from anywhere in the form, by keyboard.
    Shortcut {
        sequences: [StandardKey.Save, "Ctrl+Return", "Ctrl+Enter"]
        enabled: !controller.loading && page.StackView.status === StackView.Active
        onActivated: controller.save()
    }

    // A field's leading icon.
    component LeadingSymbol: KSymbol {
        required property Item field
        x: 14
        anchors.verticalCenter: parent.verticalCenter
        size: 22
        color: field.activeFocus ? Theme.accent : Theme.inkSoft
    }

    BusyIndicator {
        objectName: "loadingIndicator"
        anchors.centerIn: parent
        visible: controller.loading
        running: visible
    }

    KFlickable {
        id: flick
        anchors.fill: parent
        visible: !controller.loading
        contentWidth: width
        contentHeight: form.implicitHeight + 48

        ColumnLayout {
            id: form
            width: Math.min(560, flick.width - 40)
            x: (flick.width - width) / 2
            y: 8
            spacing: 14

            KTextField {
                id: addressField
                objectName: "addressField"
                Layout.fillWidth: true
                label: "링크 URL"
                hint: "https://..."
                leftPadding: 46
                inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                enabled: !controller.saving
                text: controller.address
                onTextEdited: controller.address = text
                onAccepted: controller.save()
                Accessible.name: label

                LeadingSymbol { field: addressField; name: "link" }
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: 8

                CollectionChooser {
                    id: chooser
                    objectName: "collectionChooser"
                    Layout.fillWidth: true
                    label: "컬렉션"
                    model: controller.collections // qmllint disable type
                    currentIndex: controller.chosenIndex
                    enabled: !controller.saving
                    onActivated: (index) => controller.chooseIndex(index)
                }

                KButton {
                    id: newCollection
                    objectName: "newCollectionButton"
                    implicitWidth: 48
                    implicitHeight: 48
                    padding: 10
                    focusRadius: width / 2
                    enabled: !controller.saving && !controller.creating
                    text: "새 컬렉션"
                    Accessible.name: text
                    KToolTip {
                        text: newCollection.text
                        shown: newCollection.hovered || newCollection.visualFocus
                        delay: 400
                    }
                    onClicked: controller.createCollection()
                    contentItem: KSymbol {
                        name: "add_circle_outline"
                        size: 28
                        color: Theme.accent
                        opacity: newCollection.enabled ? 1 : 0.4
                    }
                    background: Rectangle {
                        radius: width / 2
                        color: Theme.ink
                        opacity: newCollection.down ? 0.10 : newCollection.hovered || newCollection.visualFocus ? 0.05 : 0
                    }
                }
            }

            KTextArea {
                id: noteField
                objectName: "noteField"
                Layout.fillWidth: true
                label: "메모 (선택)"
                hint: "왜 저장했는지 한 줄 남기면 나중에 검색돼요"
                lines: 3
                enabled: !controller.saving
                text: controller.note
                onTextChanged: if (text !== controller.note) controller.note = text
            }

            KTextField {
                id: tagsField
                objectName: "tagsField"
                Layout.fillWidth: true
                label: "태그 (쉼표로 구분, 선택)"
                hint: "웨딩, 참고, 2026"
                leftPadding: 46
                enabled: !controller.saving
                text: controller.tags
                onTextEdited: controller.tags = text
                onAccepted: controller.save()
                Accessible.name: label

                LeadingSymbol { field: tagsField; name: "local_offer" }
            }

            // The lock: the whole row toggles, the switch shows the state.
            T.AbstractButton {
                id: lockRow
                objectName: "lockRow"
                Layout.fillWidth: true
                implicitHeight: lockColumn.implicitHeight + 16
                focusPolicy: Qt.NoFocus
                enabled: !controller.saving
                // The switch inside speaks for the row.
                Accessible.ignored: true
                onClicked: controller.locked = !controller.locked

                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 4
                    spacing: 12

                    ColumnLayout {
                        id: lockColumn
                        Layout.fillWidth: true
                        spacing: 2
                        KText {
                            Layout.fillWidth: true
                            text: "이 항목 잠그기"
                            font.pixelSize: 15
                            font.weight: 600
                        }
                        KText {
                            id: lockSubtitle
                            objectName: "lockSubtitle"
                            Layout.fillWidth: true
                            wrapMode: Text.WordWrap
                            font.pixelSize: 12
                            text: controller.locked ? "비밀번호로 암호화됩니다. 분실 시 복구 불가."
                                                    : "나만 볼 수 있게 비밀번호로 잠급니다"
                            color: controller.locked ? Theme.lock : Theme.inkSoft
                        }
                    }

                    KSwitch {
                        objectName: "lockSwitch"
                        text: "이 항목 잠그기"
                        on: controller.locked
                        enabled: !controller.saving
                        Accessible.description: lockSubtitle.text
                        onToggleRequested: (wanted) => controller.locked = wanted
                    }
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                visible: controller.locked
                spacing: 6

                KTextField {
                    id: passwordField
                    objectName: "passwordField"
                    Layout.fillWidth: true
                    label: "잠금 비밀번호"
                    leftPadding: 46
                    echoMode: TextInput.Password
                    inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                    enabled: !controller.saving
                    text: controller.password
                    onTextEdited: controller.password = text
                    onAccepted: controller.save()
                    Accessible.name: label
                    Accessible.description: passwordLine.text

                    LeadingSymbol { field: passwordField; name: "lock" }
                }

                KText {
                    id: passwordLine
                    Layout.fillWidth: true
                    Layout.leftMargin: 4
                    wrapMode: Text.WordWrap
                    font.pixelSize: 12
                    color: Theme.inkSoft
                    text: "서버에도 저장되지 않아요. 잊으면 영영 못 엽니다."
                }
            }

            // The address is saved already: where, the way to it, and saving once more.
            Rectangle {
                id: duplicateBox
                objectName: "duplicateBox"
                Layout.fillWidth: true
                visible: controller.duplicateText.length > 0
                implicitHeight: duplicateColumn.implicitHeight + 24
                radius: 12
                color: Theme.alpha(Theme.accent, 0.08)
                border.width: 1
                border.color: Theme.alpha(Theme.accent, 0.35)

                ColumnLayout {
                    id: duplicateColumn
                    anchors.fill: parent
                    anchors.margins: 12
                    spacing: 8

                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 10
                        KSymbol {
                            name: "content_copy"
                            size: 20
                            color: Theme.accent
                            Layout.alignment: Qt.AlignTop
                        }
                        KText {
                            id: duplicateText
                            objectName: "duplicateText"
                            Layout.fillWidth: true
                            wrapMode: Text.WordWrap
                            text: controller.duplicateText
                            font.pixelSize: 14
                            font.weight: Font.DemiBold
                            Accessible.role: Accessible.AlertMessage
                            Accessible.name: text
                        }
                    }

                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 8
                        Item { Layout.fillWidth: true }
                        KTextButton {
                            objectName: "openDuplicateButton"
                            text: "열기"
                            enabled: !controller.saving
                            Accessible.name: "저장된 항목 열기"
                            onClicked: controller.openDuplicate()
                        }
                        KTextButton {
                            objectName: "saveAnywayButton"
                            text: "그래도 저장"
                            enabled: !controller.saving
                            Accessible.name: text
                            onClicked: controller.saveAnyway()
                        }
                    }
                }
            }

            Rectangle {
                objectName: "errorBox"
                Layout.fillWidth: true
                visible: controller.errorText.length > 0
                implicitHeight: errorText.implicitHeight + 24
                radius: 12
                color: Theme.alpha(Theme.error, 0.08)

                KText {
                    id: errorText
                    objectName: "errorText"
                    anchors.fill: parent
                    anchors.margins: 12
                    verticalAlignment: Text.AlignVCenter
                    wrapMode: Text.WordWrap
                    text: controller.errorText
                    color: Theme.error
                    Accessible.role: Accessible.AlertMessage
                    Accessible.name: text
                }
            }

            ProgressButton {
                id: saveButton
                objectName: "saveButton"
                Layout.fillWidth: true
                Layout.preferredHeight: 48
                Layout.topMargin: 4
                text: controller.saving ? "저장 중..." : "저장"
                busy: controller.saving
                enabled: !controller.saving
                Accessible.name: text
                onClicked: controller.save()

                contentItem: Item {
                    implicitWidth: saveRow.implicitWidth
                    implicitHeight: 22

                    Row {
                        id: saveRow
                        anchors.centerIn: parent
                        spacing: 8

                        BusyIndicator {
                            visible: controller.saving
                            running: visible
                            width: 18
                            height: 18
                            padding: 0
                            anchors.verticalCenter: parent.verticalCenter
                            Material.accent: saveButton.style.foreground
                        }
                        KSymbol {
                            visible: !controller.saving
                            name: "save"
                            size: 20
                            color: saveButton.style.foreground
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        Text {
                            text: saveButton.text
                            font: saveButton.font
                            color: saveButton.style.foreground
                            anchors.verticalCenter: parent.verticalCenter
                        }
                    }
                }
            }
        }
    }
}
