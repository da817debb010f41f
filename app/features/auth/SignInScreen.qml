import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kepto

// Sign-in without a password: e-mail and consent, then the mailed 6-digit code.
KPage {
    id: page

    showTopBar: false
    // The way in: going back would only lead here again, the typed address lost.
    backByKeys: false

    SignInController {
        id: controller
        services: Services
    }

    KFlickable {
        id: flick
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, column.implicitHeight + 64)

        ColumnLayout {
            id: column
            width: Math.min(420, flick.width - 48)
            x: (flick.width - width) / 2
            y: Math.max(32, (flick.height - implicitHeight) / 2)
            spacing: 0

            BrandLogo {
                size: 72
                Layout.alignment: Qt.AlignHCenter
            }

            KText {
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 20
                text: "Kepto"
                textStyle: Theme.smallDisplay
                font.weight: Font.ExtraBold
            }

            KText {
                Layout.fillWidth: true
                Layout.topMargin: 6
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: "링크를 한 곳에 모으는 나만의 아카이브"
                color: Theme.inkSoft
            }

            // E-mail step
            ColumnLayout {
                Layout.fillWidth: true
                Layout.topMargin: 36
                visible: !controller.codeSent
                spacing: 14

                KTextField {
                    id: emailField
                    objectName: "emailField"
                    Layout.fillWidth: true
                    label: "이메일"
                    leftPadding: 46
                    // Flags joined with + (distinct bits): the QML compiler turns this into
                    // a constant, while | is left to the interpreter, whose first look-up of
                    // Qt's enums copies the whole namespace, during the first screen.
                    inputMethodHints: Qt.ImhEmailCharactersOnly + Qt.ImhNoAutoUppercase
                    text: controller.email
                    onTextEdited: controller.email = text
                    // Typing right away goes into the address.
                    Component.onCompleted: forceActiveFocus()

                    KSymbol {
                        x: 14
                        anchors.verticalCenter: parent.verticalCenter
                        name: "mail_outline"
                        size: 22
                        color: emailField.activeFocus ? Theme.accent : Theme.inkSoft
                    }
                }

                ConsentRow {
                    objectName: "consentRow"
                    Layout.fillWidth: true
                    checked: controller.agreed
                    before: "만 14세 이상이며 "
                    terms: "이용약관"
                    between: " · "
                    privacy: "개인정보처리방침"
                    after: " 동의"
                    onToggled: (value) => controller.agreed = value
                    onTermsClicked: controller.openTerms()
                    onPrivacyClicked: controller.openPrivacy()
                }

                ProgressButton {
                    objectName: "sendButton"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 54
                    text: "인증코드 받기"
                    busy: controller.busy
                    enabled: !controller.busy
                    onClicked: controller.sendCode()
                }

                KText {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                    text: "비밀번호가 없어요. 이메일로 받은 코드로 안전하게 로그인해요."
                    color: Theme.inkSoft
                    font.pixelSize: 12
                }
            }

            // Code step, made once a code is on its way
            Loader {
                Layout.fillWidth: true
                Layout.topMargin: 36
                active: controller.codeSent
                visible: active
                sourceComponent: ColumnLayout {
                    spacing: 14

                    KTextField {
                        id: codeField
                        objectName: "codeField"
                        Layout.fillWidth: true
                        Layout.preferredHeight: 68
                        horizontalAlignment: TextInput.AlignHCenter
                        font.pixelSize: 28
                        font.weight: Font.ExtraBold
                        font.letterSpacing: 12
                        // The spacing trails every character, the last one too: even it out.
                        leftPadding: style.padding + font.letterSpacing
                        maximumLength: 6
                        // Joined with +, as the e-mail field's.
                        inputMethodHints: Qt.ImhPreferNumbers + Qt.ImhNoPredictiveText
                        text: controller.code
                        onTextEdited: controller.code = text
                        onAccepted: controller.verifyCode()
                        Component.onCompleted: forceActiveFocus()
                        Accessible.name: "인증코드"

                        // The hint, centred like the code itself.
                        Text {
                            anchors.fill: parent
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                            visible: codeField.length === 0 && codeField.preeditText.length === 0
                            text: "------"
                            font: codeField.font
                            color: codeField.style.hint
                        }
                    }

                    ProgressButton {
                        objectName: "verifyButton"
                        Layout.fillWidth: true
                        Layout.preferredHeight: 54
                        text: "확인하고 로그인"
                        busy: controller.busy
                        enabled: !controller.busy
                        onClicked: controller.verifyCode()
                    }

                    Row {
                        Layout.alignment: Qt.AlignHCenter
                        spacing: 0

                        KTextButton {
                            objectName: "resendButton"
                            text: "코드 재전송"
                            enabled: !controller.busy
                            onClicked: controller.sendCode()
                        }
                        KText {
                            anchors.verticalCenter: parent.verticalCenter
                            text: "·"
                            color: Theme.inkSoft
                        }
                        KTextButton {
                            objectName: "changeEmailButton"
                            text: "이메일 변경"
                            onClicked: controller.backToEmail()
                        }
                    }
                }
            }

            // The messages are made when there is one: an empty text still loads its font.
            Loader {
                Layout.fillWidth: true
                Layout.topMargin: 18
                active: controller.infoMessage.length > 0
                visible: active
                sourceComponent: KText {
                    objectName: "infoText"
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                    text: controller.infoMessage
                    color: Theme.accent
                    font.weight: Font.DemiBold
                }
            }

            Loader {
                Layout.fillWidth: true
                Layout.topMargin: 12
                active: controller.errorText.length > 0
                visible: active
                sourceComponent: KText {
                    objectName: "errorText"
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                    text: controller.errorText
                    color: Theme.error
                }
            }
        }
    }
}
