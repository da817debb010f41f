import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kepto

// The share sheet of a collection: the shared switch, the invite line and the
// members. show(id, shared) opens it afresh; changed() asks the screen to load
// the collection again.
KBottomSheet {
    id: sheet

    signal changed()

    readonly property alias controller: share

    title: "컬렉션 공유"
    // Room for an on-screen keyboard, when there is one.
    bottomPadding: 28 + Qt.inputMethod.keyboardRectangle.height // qmllint disable type

    function show(collectionId, shared) {
        share.begin(collectionId, shared)
        open()
    }

    ShareController {
        id: share
        services: Services
        onChanged: sheet.changed()
    }

    // The switch line.
    RowLayout {
        width: parent.width
        spacing: 12

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            KText {
                Layout.fillWidth: true
                text: "공유 컬렉션으로 전환"
                font.weight: Font.DemiBold
                wrapMode: Text.WordWrap
            }
            KText {
                Layout.fillWidth: true
                text: "켜면 초대한 사람이 항목을 추가/삭제할 수 있어요"
                color: Theme.inkSoft
                font.pixelSize: 13
                wrapMode: Text.WordWrap
            }
        }
        KSwitch {
            objectName: "sharedSwitch"
            Layout.alignment: Qt.AlignVCenter
            Accessible.name: "공유 컬렉션으로 전환"
            // Moves once the backend accepted the change.
            on: share.shared
            enabled: !share.busy
            onToggleRequested: (wanted) => share.toggleShared(wanted)
        }
    }

    // Inviting and the members, while shared.
    ColumnLayout {
        width: parent.width
        visible: share.shared
        spacing: 14

        RowLayout {
            Layout.fillWidth: true
            spacing: 10

            KTextField {
                id: emailField
                objectName: "inviteField"
                Layout.fillWidth: true
                label: "초대할 사람 이메일"
                hint: "friend@example.com"
                inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
                text: share.email
                onTextEdited: share.email = text
                onAccepted: if (!share.busy) share.invite()
            }
            ProgressButton {
                objectName: "inviteButton"
                Layout.preferredHeight: 56
                text: "초대"
                busy: share.busy
                enabled: !share.busy
                onClicked: share.invite()
            }
        }

        Item {
            Layout.fillWidth: true
            implicitHeight: 36
            visible: share.membersState === ShareController.MembersLoading
            BusyIndicator {
                anchors.centerIn: parent
                width: 28
                height: 28
                padding: 0
                running: parent.visible
            }
        }
        KText {
            objectName: "membersFailed"
            Layout.fillWidth: true
            visible: share.membersState === ShareController.MembersFailed
            text: "멤버를 불러오지 못했어요. 잠시 후 다시 시도해주세요"
            color: Theme.inkSoft
            font.pixelSize: 13
            wrapMode: Text.WordWrap
        }
        KText {
            objectName: "membersEmpty"
            Layout.fillWidth: true
            visible: share.membersState === ShareController.MembersEmpty
            text: "아직 초대한 사람이 없어요"
            color: Theme.inkSoft
            font.pixelSize: 13
        }

        ColumnLayout {
            objectName: "memberList"
            Layout.fillWidth: true
            visible: share.membersState === ShareController.MembersReady
            spacing: 10

            Repeater {
                model: share.members // qmllint disable type

                RowLayout {
                    id: line
                    required property int index
                    required property string userId
                    required property string avatar
                    required property string title
                    required property string roleText
                    required property bool owner

                    objectName: "member" + index
                    Layout.fillWidth: true
                    spacing: 12

                    Rectangle {
                        Layout.preferredWidth: 40
                        Layout.preferredHeight: 40
                        radius: 20
                        color: Theme.alpha(Theme.accent, 0.14)
                        Text {
                            anchors.centerIn: parent
                            text: line.avatar
                            color: Theme.accent
                            font.family: Theme.fontFamily
                            font.pixelSize: 17
                            font.weight: Font.Bold
                            Accessible.ignored: true
                        }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 1
                        KText {
                            Layout.fillWidth: true
                            text: line.title
                            font.weight: Font.DemiBold
                            elide: Text.ElideRight
                            maximumLineCount: 1
                        }
                        KText {
                            Layout.fillWidth: true
                            text: line.roleText
                            color: Theme.inkSoft
                            font.pixelSize: 12
                            elide: Text.ElideRight
                        }
                    }
                    KText {
                        visible: line.owner
                        text: "소유자"
                        color: Theme.inkSoft
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                    }
                    KIconButton {
                        objectName: "removeMember" + line.index
                        visible: !line.owner
                        symbol: "remove_circle_outline"
                        color: Theme.error
                        toolTip: "내보내기: " + line.title
                        onClicked: share.removeMember(line.userId)
                    }
                }
            }
        }
    }

    KText {
        objectName: "shareMessage"
        width: parent.width
        visible: share.message.length > 0
        text: share.message
        color: share.messageFailed ? Theme.error : Theme.accent
        font.pixelSize: 13
        wrapMode: Text.Wrap
    }
}
