import QtQuick
import QtQuick.Controls
import Kepto

// What the window shows before the screens exist: a quiet busy sign while the
// saved session is renewed, and a note with a retry when the server cannot be
// reached (the session is kept; retries also run by themselves).
Item {
    id: waiting

    // Start-up's state: `note` (empty while working) and retryNow().
    property QtObject startup: null
    readonly property string note: startup ? startup.note : "" // qmllint disable type

    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 360)
        spacing: 16

        BusyIndicator {
            anchors.horizontalCenter: parent.horizontalCenter
            running: waiting.visible && waiting.note === ""
            visible: running
            Accessible.name: "불러오는 중"
        }

        KText {
            objectName: "startupNote"
            width: parent.width
            visible: waiting.note !== ""
            text: waiting.note
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            color: Theme.inkSoft
        }

        KTextButton {
            objectName: "startupRetry"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: waiting.note !== ""
            text: "다시 시도"
            onClicked: waiting.startup.retryNow() // qmllint disable type
            Accessible.onPressAction: waiting.startup.retryNow() // qmllint disable type
        }
    }
}
