import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Templates as T
import Kepto

// A centred modal card with a title, a body (the children) and two actions.
T.Dialog {
    id: dialog

    default property alias body: column.data
    property string confirmLabel: "확인"
    property string cancelLabel: "취소"
    property bool destructive: false
    property bool confirmEnabled: true
    // The DialogHost request this dialog answers; -1 when shown some other way.
    property int requestId: -1

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 48 : 420, 420)
    modal: true
    dim: true
    focus: true
    closePolicy: T.Popup.CloseOnEscape
    padding: 24
    topPadding: 24
    font.family: Theme.fontFamily

    implicitHeight: implicitHeaderHeight + implicitContentHeight + implicitFooterHeight + topPadding + bottomPadding

    header: KText {
        visible: dialog.title.length > 0
        text: dialog.title
        textStyle: Theme.largeTitle
        font.pixelSize: 19
        wrapMode: Text.Wrap
        leftPadding: 24
        rightPadding: 24
        topPadding: 24
    }

    contentItem: ColumnLayout {
        id: column
        spacing: 12
    }

    footer: RowLayout {
        spacing: 8
        Item { Layout.preferredHeight: 1; Layout.bottomMargin: 14 }
        Item { Layout.fillWidth: true }
        KTextButton {
            Layout.bottomMargin: 16
            text: dialog.cancelLabel
            textColor: Theme.inkSoft
            onClicked: dialog.reject()
        }
        KTextButton {
            Layout.bottomMargin: 16
            visible: !dialog.destructive
            text: dialog.confirmLabel
            textColor: Theme.accent
            enabled: dialog.confirmEnabled
            onClicked: dialog.accept()
        }
        // A destructive yes stands out as a filled red button.
        ProgressButton {
            Layout.bottomMargin: 16
            Layout.preferredHeight: 42
            visible: dialog.destructive
            text: dialog.confirmLabel
            fillColor: Theme.error
            enabled: dialog.confirmEnabled
            topPadding: 10
            bottomPadding: 10
            leftPadding: 18
            rightPadding: 18
            onClicked: dialog.accept()
        }
        Item { implicitWidth: 12 }
    }

    background: KCard {
        radius: Math.max(16, Theme.cardRadius)
    }

    T.Overlay.modal: Rectangle {
        color: Theme.alpha("black", Theme.dark ? 0.55 : 0.32)
    }

    enter: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 140 }
        NumberAnimation { property: "scale"; from: 0.96; to: 1; duration: 160; easing.type: Easing.OutCubic }
    }
    exit: Transition {
        NumberAnimation { property: "opacity"; to: 0; duration: 120 }
    }
}
