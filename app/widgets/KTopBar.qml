import QtQuick
import QtQuick.Layouts
import Kepto

// A screen's top bar: transparent, content in ink, title at the start, an
// optional back button before it and actions (the children) at the end.
Item {
    id: bar

    property string title: ""
    property bool showBack: false
    // False for a bar that is never shown: it is then hidden and makes nothing.
    property bool built: true
    default property alias actions: actionRow.data

    signal backClicked()

    readonly property var style: Theme.topBar

    visible: built
    implicitHeight: 64
    implicitWidth: 320

    Rectangle {
        anchors.fill: parent
        color: bar.style.background
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: bar.showBack ? 12 : 24
        anchors.rightMargin: 16
        spacing: 8

        // Made only for a bar that is shown: a screen without one makes no
        // title or button (an empty text still loads a font of its own).
        Loader {
            active: bar.built
            visible: bar.showBack
            Layout.alignment: Qt.AlignVCenter
            sourceComponent: KIconButton {
                iconName: "back"
                color: bar.style.foreground
                toolTip: "뒤로"
                onClicked: bar.backClicked()
            }
        }

        Loader {
            Layout.fillWidth: true
            active: bar.built
            sourceComponent: KText {
                text: bar.title
                textStyle: Theme.largeTitle
                color: bar.style.foreground
                elide: Text.ElideRight
                horizontalAlignment: bar.style.centerTitle ? Text.AlignHCenter : Text.AlignLeft
            }
        }

        Row {
            id: actionRow
            spacing: 4
            Layout.alignment: Qt.AlignVCenter
        }
    }
}
