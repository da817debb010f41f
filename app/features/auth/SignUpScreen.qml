import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kepto

// Registration with e-mail and password; the backend mails a confirmation.
KPage {
    id: page

    title: "계정 만들기"

    SignUpController {
        id: controller
        services: Services
    }

    KFlickable {
        id: flick
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + 48

        ColumnLayout {
            id: column
            width: Math.min(420, flick.width - 48)
            x: (flick.width - width) / 2
            y: 16
            spacing: 14

            KTextField {
                objectName: "emailField"
                Layout.fillWidth: true
                label: "Email"
                inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
                text: controller.email
                onTextEdited: controller.email = text
            }

            KTextField {
                objectName: "passwordField"
                Layout.fillWidth: true
                label: "Password (8자 이상)"
                echoMode: TextInput.Password
                text: controller.password
                onTextEdited: controller.password = text
            }

            ConsentRow {
                objectName: "consentRow"
                Layout.fillWidth: true
                checked: controller.agreed
                before: "만 14세 이상이며 "
                terms: "이용약관"
                between: " 및 "
                privacy: "개인정보 처리방침"
                after: "에 동의합니다"
                onToggled: (value) => controller.agreed = value
                onTermsClicked: controller.openTerms()
                onPrivacyClicked: controller.openPrivacy()
            }

            KText {
                objectName: "errorText"
                Layout.fillWidth: true
                visible: controller.errorText.length > 0
                wrapMode: Text.WordWrap
                text: controller.errorText
                color: Theme.error
            }

            ProgressButton {
                objectName: "signUpButton"
                Layout.fillWidth: true
                Layout.preferredHeight: 54
                text: "가입"
                busy: controller.busy
                enabled: !controller.busy
                onClicked: controller.signUp()
            }
        }
    }
}
