import QtQuick
import QtQuick.Layouts
import Kepto

// Settings: personalisation, the account, information, sign-out and account
// deletion, as one centred scrolling list.
KPage {
    id: page

    title: "설정"
    backToHome: true

    SettingsController {
        id: settings
        services: Services
    }

    component SectionHeading: KText {
        Layout.fillWidth: true
        Layout.topMargin: 18
        Layout.leftMargin: 16
        Layout.bottomMargin: 4
        color: Theme.inkSoft
        font.pixelSize: 13
        font.weight: Font.Bold
        font.letterSpacing: 0.3
        Accessible.role: Accessible.Heading
    }

    KFlickable {
        id: flick
        anchors.fill: parent
        contentWidth: width
        contentHeight: list.implicitHeight + 40

        ColumnLayout {
            id: list
            width: Math.min(flick.width - 24, 600)
            x: (flick.width - width) / 2
            y: 4
            spacing: 2

            SectionHeading { text: "개인화"; Layout.topMargin: 4 }
            SettingsRow {
                objectName: "themeRow"
                Layout.fillWidth: true
                symbol: "tune"
                tile: "gradient"
                text: "테마 꾸미기"
                subtitle: "강조색·다크모드·모서리 직접 조정"
                trailingIcon: "chevron_right"
                onClicked: settings.openTheme()
            }
            HotkeyEntryTile { Layout.fillWidth: true }

            SectionHeading { text: "데이터" }
            SettingsRow {
                objectName: "importRow"
                Layout.fillWidth: true
                symbol: "file_download"
                text: "가져오기"
                subtitle: "브라우저 북마크·다른 서비스의 링크 파일"
                trailingIcon: "chevron_right"
                onClicked: settings.openImportExport()
            }
            SettingsRow {
                objectName: "exportRow"
                Layout.fillWidth: true
                symbol: "file_upload"
                text: "내보내기"
                subtitle: "북마크 HTML·JSON·CSV 파일로 저장"
                trailingIcon: "chevron_right"
                onClicked: settings.openImportExport()
            }
            SettingsRow {
                objectName: "duplicatesRow"
                Layout.fillWidth: true
                symbol: "content_copy"
                text: "중복 링크"
                subtitle: "여러 번 저장한 링크를 찾아 하나로 합치기"
                trailingIcon: "chevron_right"
                onClicked: settings.openDuplicates()
            }

            SectionHeading { text: "앱" }
            SettingsRow {
                id: startAtLoginRow
                objectName: "startAtLoginRow"
                Layout.fillWidth: true
                visible: settings.canStartAtLogin
                symbol: "power_settings_new"
                text: "로그인 시 실행"
                subtitle: "컴퓨터에 로그인하면 창 없이 조용히 시작"
                // One stop for keyboard and screen reader: the row is the switch.
                Accessible.role: Accessible.CheckBox
                Accessible.checkable: true
                Accessible.checked: settings.startAtLogin
                Accessible.name: text + ", " + subtitle
                onClicked: settings.setStartAtLogin(!settings.startAtLogin)

                KSwitch {
                    objectName: "startAtLoginSwitch"
                    anchors.right: parent.right
                    anchors.rightMargin: 14
                    anchors.verticalCenter: parent.verticalCenter
                    focusPolicy: Qt.NoFocus
                    Accessible.ignored: true
                    on: settings.startAtLogin
                    onToggleRequested: (wanted) => settings.setStartAtLogin(wanted)
                }
            }
            SettingsRow {
                objectName: "linkCheckRow"
                Layout.fillWidth: true
                symbol: "link"
                text: "링크 검사"
                subtitle: "저장한 링크가 열리는지 가끔 확인해요"
                // One stop for keyboard and screen reader: the row is the switch.
                Accessible.role: Accessible.CheckBox
                Accessible.checkable: true
                Accessible.checked: settings.linkCheck
                Accessible.name: text + ", " + subtitle
                onClicked: settings.setLinkCheck(!settings.linkCheck)

                KSwitch {
                    objectName: "linkCheckSwitch"
                    anchors.right: parent.right
                    anchors.rightMargin: 14
                    anchors.verticalCenter: parent.verticalCenter
                    focusPolicy: Qt.NoFocus
                    Accessible.ignored: true
                    on: settings.linkCheck
                    onToggleRequested: (wanted) => settings.setLinkCheck(wanted)
                }
            }
            SettingsRow {
                objectName: "quitRow"
                Layout.fillWidth: true
                symbol: "exit_to_app"
                text: "종료"
                subtitle: "Kepto를 완전히 끄고 단축키도 멈춰요"
                onClicked: settings.quitApp()
            }

            SectionHeading { text: "계정" }
            SettingsRow {
                objectName: "accountRow"
                Layout.fillWidth: true
                interactive: false
                symbol: "person_outline"
                text: "계정"
                subtitle: settings.accountLine
            }

            SectionHeading { text: "정보" }
            SettingsRow {
                objectName: "termsRow"
                Layout.fillWidth: true
                symbol: "description"
                text: "이용약관"
                trailingIcon: "open_in_new"
                trailingIconSize: 18
                onClicked: settings.openTerms()
            }
            SettingsRow {
                objectName: "privacyRow"
                Layout.fillWidth: true
                symbol: "privacy_tip"
                text: "개인정보 처리방침"
                trailingIcon: "open_in_new"
                trailingIconSize: 18
                onClicked: settings.openPrivacy()
            }
            SettingsRow {
                objectName: "contactRow"
                Layout.fillWidth: true
                symbol: "mail_outline"
                text: "문의"
                subtitle: settings.supportEmail
                onClicked: settings.contact()
            }

            Item { Layout.preferredHeight: 14; Layout.fillWidth: true }
            KDivider { Layout.fillWidth: true; Layout.bottomMargin: 6 }

            SettingsRow {
                objectName: "signOutRow"
                Layout.fillWidth: true
                symbol: "logout"
                text: "로그아웃"
                enabled: !settings.busy
                onClicked: settings.signOut()
            }
            SettingsRow {
                objectName: "deleteAccountRow"
                Layout.fillWidth: true
                symbol: "delete_outline"
                iconColor: Theme.error
                titleColor: Theme.error
                text: "계정 삭제"
                enabled: !settings.busy
                busy: settings.busy
                onClicked: settings.deleteAccount()
            }
        }
    }
}
