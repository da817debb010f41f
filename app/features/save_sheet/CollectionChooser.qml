import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import Kepto

// The save screen's collection drop-down in the text fields' look: each entry
// is the collection's icon, a space and its name, cut with an ellipsis.
// Expects a model with the roles `label` and `collectionId`.
T.ComboBox {
    id: control

    property string label: ""
    readonly property var style: Theme.textField

    implicitWidth: 240
    implicitHeight: 56
    leftPadding: style.padding
    rightPadding: style.padding + 28
    topPadding: label.length > 0 ? style.padding + 9 : style.padding
    bottomPadding: label.length > 0 ? style.padding - 7 : style.padding

    textRole: "label"
    valueRole: "collectionId"
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    font.family: Theme.fontFamily
    font.pixelSize: 15

    Accessible.name: label + (currentIndex >= 0 ? ": " + displayText : "")

    contentItem: Text {
        text: control.currentIndex >= 0 ? control.displayText : "선택 안 됨"
        font: control.font
        color: control.currentIndex >= 0 ? Theme.ink : control.style.hint
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
    }

    Text {
        x: control.leftPadding
        y: 9
        width: control.width - control.leftPadding - control.rightPadding
        visible: control.label.length > 0
        text: control.label
        elide: Text.ElideRight
        font.family: Theme.fontFamily
        font.pixelSize: 12
        font.weight: 600
        color: control.activeFocus ? Theme.accent : control.style.hint
    }

    indicator: KIcon {
        x: control.width - width - 14
        y: (control.height - height) / 2
        width: 20
        height: 20
        name: "chevronDown"
        color: Theme.inkSoft
    }

    background: Rectangle {
        implicitWidth: 240
        implicitHeight: 56
        radius: control.style.radius
        color: control.style.fill
        opacity: control.enabled ? 1 : 0.6
        border.width: control.activeFocus || control.popup.visible ? control.style.focusedBorderWidth : control.style.borderWidth
        border.color: control.activeFocus || control.popup.visible ? control.style.focusedBorderColor : control.style.borderColor
        antialiasing: true
    }

    delegate: T.ItemDelegate {
        id: entry
        required property int index
        required property var model
        width: ListView.view ? ListView.view.width : control.width
        implicitHeight: 44
        leftPadding: 16
        rightPadding: 16
        highlighted: control.highlightedIndex === index
        hoverEnabled: true
        text: model.label
        Accessible.name: text
        Accessible.onPressAction: entry.clicked()
        contentItem: Text {
            text: entry.text
            font.family: Theme.fontFamily
            font.pixelSize: 15
            font.weight: control.currentIndex === entry.index ? 600 : 400
            color: control.currentIndex === entry.index ? Theme.accent : Theme.ink
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            color: Theme.ink
            opacity: entry.down ? 0.10 : entry.highlighted || entry.hovered ? 0.05 : 0
        }
    }

    popup: T.Popup {
        y: control.height + 4
        width: control.width
        implicitHeight: Math.min(contentItem.implicitHeight + 12, 320)
        padding: 6

        contentItem: ListView {
            clip: true
            implicitHeight: contentHeight
            model: control.delegateModel
            currentIndex: control.highlightedIndex
            boundsBehavior: Flickable.StopAtBounds
            ScrollIndicator.vertical: ScrollIndicator {}
        }

        background: Rectangle {
            radius: 14
            color: Theme.cardColor
            border.width: 1
            border.color: Theme.hairlineAt(0.1)
        }
    }
}
