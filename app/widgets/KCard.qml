import QtQuick
import Kepto

// A card: card colour, the theme's card radius, soft shadow and hairline border.
// Children go inside, `padding` from the edges; `interactive` makes it tappable.
Item {
    id: card

    default property alias content: body.data
    property real radius: Theme.cardRadius
    property color color: Theme.cardColor
    property real hairlineOpacity: 0.06
    property bool shadow: true
    property real padding: 0
    property bool interactive: false
    readonly property bool hovered: area.containsMouse
    readonly property bool pressed: area.pressed

    signal clicked()

    // A tappable card is a button to the keyboard and to screen readers; its
    // owner gives the name (Accessible.name).
    activeFocusOnTab: interactive
    Accessible.role: Accessible.Button
    Accessible.ignored: !interactive
    Accessible.focusable: interactive
    Accessible.onPressAction: if (card.interactive) card.clicked()
    Keys.onPressed: (event) => {
        if (!card.interactive)
            return
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
            event.accepted = true
            card.clicked()
        }
    }

    implicitWidth: body.childrenRect.width + 2 * padding
    implicitHeight: body.childrenRect.height + 2 * padding

    SoftShadow {
        visible: card.shadow
        target: surface
        radius: card.radius
    }

    Rectangle {
        id: surface
        anchors.fill: parent
        radius: card.radius
        color: card.color
        border.width: 1
        border.color: Theme.hairlineAt(card.hairlineOpacity)
        antialiasing: true
    }

    // Hover and press feedback for tappable cards.
    Rectangle {
        anchors.fill: parent
        radius: card.radius
        color: Theme.ink
        opacity: !card.interactive ? 0 : card.pressed ? 0.06 : card.hovered ? 0.03 : 0
        Behavior on opacity { NumberAnimation { duration: 120 } }
    }

    // A card takes the focus by keyboard only (the mouse area does not give it).
    KFocusRing {
        shapeRadius: card.radius
        shown: card.interactive && card.activeFocus
    }

    Item {
        id: body
        anchors.fill: parent
        anchors.margins: card.padding
    }

    MouseArea {
        id: area
        anchors.fill: parent
        enabled: card.interactive
        hoverEnabled: card.interactive
        cursorShape: card.interactive ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: card.clicked()
    }
}
