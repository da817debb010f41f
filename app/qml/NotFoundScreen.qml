import QtQuick
import QtQuick.Layouts
import Kepto

// The error page of a location that matches no route.
KPage {
    id: page

    title: "Page Not Found"
    showTopBar: false

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 440)
        spacing: 14

        KText {
            Layout.alignment: Qt.AlignHCenter
            text: "🧭"
            font.pixelSize: 44
        }
        KText {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: page.title
            textStyle: Theme.mediumHeadline
            wrapMode: Text.Wrap
        }
        KText {
            objectName: "errorText"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: page.route.error ? page.route.error : "page not found"
            color: Theme.inkSoft
            wrapMode: Text.Wrap
        }
        ProgressButton {
            objectName: "homeButton"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 10
            text: "Home"
            onClicked: AppRouter.navigate("/")
        }
    }
}
