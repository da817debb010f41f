import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import Kepto

// Introduces the global hotkey that brings up the save screen; shown once.
T.Popup {
    id: dialog

    // The hotkey as shown to the user, e.g. "Ctrl⇧S".
    property string hotkeyText: ""

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 48 : 360, 360)
    modal: true
    dim: true
    focus: true
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
    padding: 24
    topPadding: 28
    font.family: Theme.fontFamily
    implicitHeight: implicitContentHeight + topPadding + bottomPadding

    contentItem: Column {
        spacing: 0

        KSymbol {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "bolt"
            size: 40
            color: Theme.accent
        }
        Item { width: 1; height: 10 }
        KText {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "어디서든 빠르게 ⚡"
            textStyle: Theme.largeTitle
            font.weight: Font.ExtraBold
            wrapMode: Text.Wrap
        }
        Item { width: 1; height: 8 }
        KText {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "다른 앱을 쓰다가도 이 단축키를 누르면\nKepto가 곧바로 떠올라요."
            color: Theme.inkSoft
            wrapMode: Text.Wrap
        }
        Item { width: 1; height: 20 }
        GradientTile {
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.max(140, keys.implicitWidth + 48)
            height: 64
            radius: 18
            Text {
                id: keys
                anchors.centerIn: parent
                text: dialog.hotkeyText
                // The hotkey itself is what a screen reader must read out here.
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                color: "white"
                font.family: Theme.fontFamily
                font.pixelSize: 28
                font.weight: Font.ExtraBold
                font.letterSpacing: 1
            }
        }
        Item { width: 1; height: 14 }
        KText {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "설정 > 단축키에서 언제든 바꿀 수 있어요."
            color: Theme.inkSoft
            font.pixelSize: 12
            wrapMode: Text.Wrap
        }
        Item { width: 1; height: 20 }
        ProgressButton {
            objectName: "hotkeyIntroOk"
            width: parent.width
            text: "알겠어요"
            onClicked: dialog.close()
        }
    }

    background: KCard {
        radius: Math.max(20, Theme.cardRadius)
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
