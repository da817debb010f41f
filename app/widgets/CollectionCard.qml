import QtQuick
import QtQuick.Layouts
import Kepto

// One collection as a card of the home grid: its picture mosaic above, then its
// emoji, name, shared and locked marks and the saved count. A tap anywhere
// emits tapped().
Item {
    id: card

    property string name: ""
    property string icon: ""
    property string colorText: ""
    property int itemsCount: 0
    property bool shared: false
    property bool locked: false
    property var previews: []

    signal tapped()

    readonly property color collectionColor: ListLook.hexColor(colorText)
    readonly property real radius: 22

    implicitWidth: 200
    implicitHeight: 230

    SoftShadow {
        target: surface
        radius: card.radius
    }

    Rectangle {
        id: surface
        anchors.fill: parent
        radius: card.radius
        color: Theme.cardColor
        antialiasing: true
    }

    CollectionMosaic {
        objectName: "mosaic"
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: textBlock.top
        previews: card.previews
        tint: card.collectionColor
        icon: card.icon
        radius: card.radius
    }

    ColumnLayout {
        id: textBlock
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: 14
        anchors.rightMargin: 14
        anchors.bottomMargin: 12
        spacing: 2
        height: 52

        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 10
            spacing: 6

            EmojiIcon {
                text: card.icon
                size: 16
            }
            KText {
                objectName: "nameLine"
                Layout.fillWidth: true
                text: card.name
                textStyle: Theme.mediumTitle
                font.pixelSize: 15
                font.weight: Font.Bold
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            // The marks are made only on the cards that carry them.
            Loader {
                active: card.shared
                visible: active
                sourceComponent: KSymbol {
                    name: "group"
                    size: 17
                    color: card.collectionColor
                }
            }
            Loader {
                active: card.locked
                visible: active
                sourceComponent: KSymbol {
                    name: "lock"
                    size: 15
                    color: Theme.lock
                }
            }
        }

        KText {
            objectName: "countLine"
            Layout.fillWidth: true
            text: ListLook.savedCount(card.itemsCount)
            color: Theme.inkSoft
            font.pixelSize: 13
            elide: Text.ElideRight
        }
    }

    // Hover and press feedback, then the hairline on top of the pictures.
    Rectangle {
        anchors.fill: parent
        radius: card.radius
        color: Theme.ink
        opacity: area.pressed ? 0.06 : area.containsMouse ? 0.03 : 0
        // Fades with the pointer's moves; a card that appears under a resting
        // pointer is tinted at once rather than animating while the home loads.
        Behavior on opacity {
            enabled: area.pointerMoved
            NumberAnimation { duration: 120 }
        }
    }

    Rectangle {
        anchors.fill: parent
        radius: card.radius
        color: "transparent"
        border.width: 1
        border.color: Theme.hairlineAt(0.05)
        antialiasing: true
    }

    MouseArea {
        id: area
        property bool pointerMoved: false
        anchors.fill: parent
        hoverEnabled: true
        onPositionChanged: pointerMoved = true
        cursorShape: Qt.PointingHandCursor
        onClicked: card.tapped()
    }

    // Keyboard only: the mouse area does not give the card focus.
    KFocusRing {
        shapeRadius: card.radius
        shown: card.activeFocus
    }

    // A button to the keyboard and to screen readers.
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: card.name + ", " + ListLook.savedCount(card.itemsCount)
    Accessible.focusable: true
    Accessible.onPressAction: card.tapped()
    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
            event.accepted = true
            card.tapped()
        }
    }
}
