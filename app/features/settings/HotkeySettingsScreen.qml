import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kepto

// Global hotkeys: one card per action with its switch, modifier chips, the
// key button that records the next key pressed, the combination's preview
// and the warning lines. Every change is stored and registered at once.
KPage {
    id: page

    title: "단축키"
    backToHome: true

    // Warnings share the lock's orange.
    readonly property color warningColor: Theme.lock

    // Qt 6.4's type registrar misses the controller's base (ScreenController).
    // qmllint disable property type
    HotkeySettingsController {
        id: hk
        services: Services
    }
    // qmllint enable property type

    // A modifier chip: filled with the accent when the modifier is part of the combination.
    component ModifierChip: KButton {
        id: chip
        property bool chosen: false
        implicitWidth: Math.max(44, label.implicitWidth + 24)
        implicitHeight: 34
        focusPolicy: Qt.TabFocus
        focusRadius: 10
        checkable: false
        Accessible.role: Accessible.CheckBox
        Accessible.checkable: true
        Accessible.checked: chosen
        Accessible.onToggleAction: chip.clicked()
        contentItem: Item {}
        background: Rectangle {
            radius: 10
            color: chip.chosen ? Theme.accent : Theme.alpha(Theme.ink, 0.04)
            border.width: chip.chosen ? 0 : 1
            border.color: Theme.alpha(Theme.ink, 0.12)
            Rectangle {
                anchors.fill: parent
                radius: parent.radius
                color: Theme.ink
                opacity: chip.down ? 0.08 : chip.hovered ? 0.04 : 0
            }
        }
        KText {
            id: label
            anchors.centerIn: parent
            text: chip.text
            color: chip.chosen ? "white" : Theme.ink
            font.weight: Font.Bold
            font.pixelSize: 14
        }
    }

    BusyIndicator {
        anchors.centerIn: parent
        running: hk.loading
        visible: hk.loading
    }

    // Receives the keys while one is being recorded: it takes the focus itself
    // (not a scope passing it to a child), so Space and Enter are recorded too.
    Item {
        id: keyListener
        objectName: "keyListener"
        anchors.fill: parent
        visible: !hk.loading
        focus: true
        // The key button a keyboard user started the recording from; it gets the focus back.
        property Item returnTo: null

        // While recording every key is the recorder's: no shortcut (Escape, Alt+Left) takes it.
        Keys.onShortcutOverride: (event) => { event.accepted = hk.capturing >= 0 }
        Keys.onPressed: (event) => {
            event.accepted = hk.keyEvent(true, event.isAutoRepeat, event.key, event.nativeScanCode || 0, event.text)
        }

        Connections {
            target: hk // qmllint disable type
            function onCapturingChanged() {
                if (hk.capturing < 0 && keyListener.returnTo && keyListener.activeFocus)
                    keyListener.returnTo.forceActiveFocus(Qt.TabFocusReason)
                if (hk.capturing < 0)
                    keyListener.returnTo = null
            }
        }

        KFlickable {
            id: flick
            anchors.fill: parent
            contentWidth: width
            contentHeight: column.implicitHeight + 40

            ColumnLayout {
                id: column
                width: Math.min(flick.width - 32, 620)
                x: (flick.width - width) / 2
                y: 4
                spacing: 12

                KText {
                    Layout.fillWidth: true
                    Layout.bottomMargin: 4
                    text: "전역 단축키 — 다른 앱을 쓰는 중에도 어디서든 작동해요.\n기능별로 원하는 키 조합을 지정하고, 켜고 끌 수 있어요."
                    color: Theme.inkSoft
                    wrapMode: Text.Wrap
                }

                // Where the keys come from when not from Kepto itself: the desktop
                // (portal), or nowhere, with the commands to bind by hand.
                Rectangle {
                    objectName: "backendNotice"
                    Layout.fillWidth: true
                    visible: hk.backendNotice.length > 0
                    implicitHeight: noticeBody.implicitHeight + 28
                    radius: 14
                    color: hk.backend === "none" ? Theme.alpha(Theme.error, 0.08) : Theme.alpha(Theme.accent, 0.08)
                    border.width: 1
                    border.color: hk.backend === "none" ? Theme.alpha(Theme.error, 0.3) : Theme.alpha(Theme.accent, 0.3)

                    ColumnLayout {
                        id: noticeBody
                        x: 14
                        y: 14
                        width: parent.width - 28
                        spacing: 10

                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 8
                            KSymbol {
                                Layout.alignment: Qt.AlignTop
                                name: hk.backend === "none" ? "error_outline" : "info_outline"
                                size: 20
                                color: hk.backend === "none" ? Theme.error : Theme.accent
                            }
                            KText {
                                objectName: "backendNoticeText"
                                Layout.fillWidth: true
                                text: hk.backendNotice
                                font.pixelSize: 13
                                lineHeightMode: Text.ProportionalHeight
                                lineHeight: 1.2
                                wrapMode: Text.Wrap
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                            }
                        }

                        Repeater {
                            model: hk.backend === "none" ? hk.manualCommands : []
                            delegate: RowLayout {
                                required property var modelData
                                Layout.fillWidth: true
                                spacing: 10
                                Accessible.role: Accessible.StaticText
                                Accessible.name: modelData.title + ": " + modelData.command
                                KText {
                                    Layout.preferredWidth: 150
                                    text: modelData.title
                                    font.pixelSize: 13
                                    color: Theme.inkSoft
                                    wrapMode: Text.Wrap
                                }
                                Rectangle {
                                    Layout.fillWidth: true
                                    implicitHeight: commandText.implicitHeight + 12
                                    radius: 8
                                    color: Theme.alpha(Theme.ink, 0.06)
                                    TextEdit {
                                        id: commandText
                                        x: 10
                                        y: 6
                                        width: parent.width - 20
                                        text: modelData.command
                                        readOnly: true
                                        selectByMouse: true
                                        font.family: "monospace"
                                        font.pixelSize: 13
                                        color: Theme.ink
                                        activeFocusOnTab: true
                                        Accessible.name: modelData.title + " 명령: " + modelData.command
                                    }
                                }
                            }
                        }

                        KTextButton {
                            objectName: "openDesktopSettings"
                            // Its text in line with the notice's (the icon's width and gap, less the padding).
                            Layout.leftMargin: 12
                            visible: hk.canOpenDesktopSettings
                            text: "데스크톱 단축키 설정 열기"
                            onClicked: hk.openDesktopSettings()
                        }
                    }
                }

                Repeater {
                    model: hk.cards

                    delegate: Rectangle {
                        id: card
                        required property int action
                        required property string title
                        required property string description
                        required property string icon
                        required property bool on
                        required property var mods
                        required property string keyLabel
                        required property string display
                        required property bool recording
                        required property string conflict
                        required property string failure
                        required property string bound

                        objectName: "hotkeyCard" + action
                        Layout.fillWidth: true
                        implicitHeight: body.implicitHeight + 32
                        radius: 16
                        color: Theme.cardColor
                        border.width: 1
                        border.color: Theme.hairlineAt(0.06)

                        ColumnLayout {
                            id: body
                            x: 16
                            y: 16
                            width: parent.width - 32
                            spacing: 0

                            RowLayout {
                                Layout.fillWidth: true
                                spacing: 14
                                Rectangle {
                                    Layout.preferredWidth: 40
                                    Layout.preferredHeight: 40
                                    Layout.alignment: Qt.AlignTop
                                    radius: 12
                                    color: card.on ? Theme.alpha(Theme.accent, 0.12) : Theme.alpha(Theme.ink, 0.05)
                                    KSymbol {
                                        anchors.centerIn: parent
                                        name: card.icon
                                        size: 22
                                        color: card.on ? Theme.accent : Theme.inkSoft
                                    }
                                }
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    spacing: 3
                                    KText {
                                        Layout.fillWidth: true
                                        text: card.title
                                        font.weight: Font.Bold
                                        font.pixelSize: 16
                                        wrapMode: Text.Wrap
                                    }
                                    KText {
                                        Layout.fillWidth: true
                                        text: card.description
                                        color: Theme.inkSoft
                                        font.pixelSize: 13
                                        lineHeightMode: Text.ProportionalHeight
                                        lineHeight: 1.15
                                        wrapMode: Text.Wrap
                                    }
                                }
                                KSwitch {
                                    objectName: "switch" + card.action
                                    Layout.alignment: Qt.AlignVCenter
                                    text: card.title
                                    on: card.on
                                    onToggleRequested: (wanted) => hk.setEnabled(card.action, wanted)
                                }
                            }

                            // The editor, only while the hotkey is on.
                            ColumnLayout {
                                id: editor
                                Layout.fillWidth: true
                                Layout.topMargin: visible ? 14 : 0
                                Layout.preferredHeight: visible ? implicitHeight : 0
                                spacing: 10
                                opacity: card.on ? 1 : 0
                                visible: opacity > 0
                                Behavior on opacity { NumberAnimation { duration: 180 } }

                                Flow {
                                    Layout.fillWidth: true
                                    spacing: 8

                                    Repeater {
                                        model: hk.modifierChips
                                        delegate: ModifierChip {
                                            required property var modelData
                                            objectName: "chip" + card.action + "_" + modelData.name
                                            text: modelData.caption
                                            chosen: card.mods.indexOf(modelData.name) >= 0
                                            onClicked: hk.toggleModifier(card.action, modelData.name)
                                        }
                                    }

                                    Rectangle {
                                        width: 1
                                        height: 34
                                        color: Theme.alpha(Theme.ink, 0.12)
                                    }

                                    KButton {
                                        id: keyButton
                                        objectName: "keyButton" + card.action
                                        text: card.recording ? "키 입력…" : card.keyLabel
                                        implicitWidth: Math.max(56, keyText.implicitWidth + 28)
                                        implicitHeight: 34
                                        focusPolicy: Qt.TabFocus
                                        focusRadius: 10
                                        Accessible.name: "키: " + text
                                        contentItem: Item {}
                                        background: Rectangle {
                                            radius: 10
                                            color: card.recording ? Theme.alpha(Theme.accent, 0.14)
                                                                  : Theme.alpha(Theme.ink, keyButton.hovered ? 0.07 : 0.04)
                                            border.width: card.recording ? 1.5 : 1
                                            border.color: card.recording ? Theme.accent : Theme.alpha(Theme.ink, 0.12)
                                        }
                                        KText {
                                            id: keyText
                                            anchors.centerIn: parent
                                            text: keyButton.text
                                            color: card.recording ? Theme.accent : Theme.ink
                                            font.weight: Font.Bold
                                            font.pixelSize: 14
                                        }
                                        onClicked: {
                                            keyListener.returnTo = keyButton.activeFocus ? keyButton : null
                                            hk.startRecording(card.action)
                                            keyListener.forceActiveFocus()
                                        }
                                    }

                                    Item {
                                        objectName: "preview" + card.action
                                        width: previewText.implicitWidth + 28
                                        height: 34
                                        Accessible.role: Accessible.StaticText
                                        Accessible.name: card.display
                                        RoundedGradient {
                                            anchors.fill: parent
                                            radius: 10
                                        }
                                        KText {
                                            id: previewText
                                            anchors.centerIn: parent
                                            text: card.display
                                            color: "white"
                                            font.weight: Font.ExtraBold
                                            font.pixelSize: 14
                                        }
                                    }
                                }

                                RowLayout {
                                    objectName: "bound" + card.action
                                    Layout.fillWidth: true
                                    visible: card.bound.length > 0
                                    spacing: 6
                                    KSymbol {
                                        name: "keyboard"
                                        size: 18
                                        color: Theme.accent
                                    }
                                    KText {
                                        Layout.fillWidth: true
                                        text: card.bound
                                        font.pixelSize: 13
                                        font.weight: Font.DemiBold
                                        wrapMode: Text.Wrap
                                        Accessible.role: Accessible.StaticText
                                        Accessible.name: text
                                    }
                                }

                                RowLayout {
                                    objectName: "conflict" + card.action
                                    Layout.fillWidth: true
                                    visible: card.conflict.length > 0
                                    spacing: 6
                                    KSymbol {
                                        name: "warning_amber"
                                        size: 18
                                        color: page.warningColor
                                    }
                                    KText {
                                        Layout.fillWidth: true
                                        text: card.conflict
                                        color: page.warningColor
                                        font.pixelSize: 13
                                        font.weight: Font.DemiBold
                                        wrapMode: Text.Wrap
                                    }
                                }

                                RowLayout {
                                    objectName: "failure" + card.action
                                    Layout.fillWidth: true
                                    visible: card.failure.length > 0
                                    spacing: 6
                                    KSymbol {
                                        name: "error_outline"
                                        size: 18
                                        color: Theme.error
                                    }
                                    KText {
                                        Layout.fillWidth: true
                                        text: card.failure
                                        color: Theme.error
                                        font.pixelSize: 13
                                        font.weight: Font.DemiBold
                                        wrapMode: Text.Wrap
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
