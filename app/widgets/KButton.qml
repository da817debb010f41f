import QtQuick
import QtQuick.Templates as T
import Kepto

// Base of every button. Enter and keypad Enter press it as Space does (down
// while held, clicked on release), a screen reader's "Press" clicks it, and
// keyboard focus shows the accent ring around its shape (`focusRadius`).
// While `busy` it takes no press, by key or by screen reader.
T.Button {
    id: control

    property bool busy: false
    property real focusRadius: 12
    // Off for a button that rings only a part of itself (a preset tile its square).
    property bool focusRing: true

    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    Accessible.name: text
    Accessible.onPressAction: if (control.enabled && !control.busy) control.clicked()

    QtObject {
        id: enterKey
        // Only a press seen here clicks on release: an Enter that opened this
        // screen and is released over the button does nothing.
        property bool held: false
    }

    // Return or keypad Enter without modifiers (Ctrl+Enter belongs to screen shortcuts).
    function isEnter(event) {
        return (event.key === Qt.Key_Return || event.key === Qt.Key_Enter)
               && (event.modifiers & ~Qt.KeypadModifier) === Qt.NoModifier
    }

    Keys.onPressed: (event) => {
        if (control.busy && (isEnter(event) || event.key === Qt.Key_Space)) {
            event.accepted = true
        } else if (isEnter(event)) {
            event.accepted = true
            if (!event.isAutoRepeat) {
                enterKey.held = true
                control.down = true
            }
        }
    }
    Keys.onReleased: (event) => {
        if (control.busy && (isEnter(event) || event.key === Qt.Key_Space)) {
            event.accepted = true
        } else if (isEnter(event) && enterKey.held) {
            event.accepted = true
            if (event.isAutoRepeat)
                return
            enterKey.held = false
            control.down = undefined
            control.clicked()
        }
    }
    onActiveFocusChanged: {
        if (!activeFocus && enterKey.held) {
            enterKey.held = false
            control.down = undefined
        }
    }

    KFocusRing {
        shapeRadius: control.focusRadius
        shown: control.focusRing && control.visualFocus
    }
}
