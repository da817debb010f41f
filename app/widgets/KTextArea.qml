import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import Kepto

// The theme's multi-line field: `lines` visible lines that scroll beyond, the
// label small above the text, the hint where the text goes. Enter starts a new
// line.
T.Control {
    id: control

    property string label: ""
    property string hint: ""
    property int lines: 3
    property alias text: area.text
    property alias textArea: area
    readonly property var style: Theme.textField

    // The text's lines lie this far apart (the layout rounds them to whole pixels).
    readonly property real linePitch: Math.round(fontMetrics.height)

    implicitWidth: 240
    // Room for exactly `lines` lines: scrolled to the end, the top edge cuts none in half.
    implicitHeight: topPadding + bottomPadding + lines * linePitch
    leftPadding: style.padding
    rightPadding: 6
    topPadding: label.length > 0 ? style.padding + 14 : style.padding
    bottomPadding: style.padding
    activeFocusOnTab: false

    // Only the text area inside is the field a screen reader meets; the frame
    // would be a second, empty field of the same name.
    Accessible.ignored: true
    Accessible.name: control.label.length > 0 ? control.label : control.hint

    function moveFocus(forward, event) {
        const next = area.nextItemInFocusChain(forward)
        if (next && next !== area) {
            next.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
            event.accepted = true
        }
    }

    FontMetrics {
        id: fontMetrics
        font: area.font
    }

    Text {
        x: control.leftPadding
        y: 9
        visible: control.label.length > 0
        text: control.label
        elide: Text.ElideRight
        width: control.width - control.leftPadding - control.style.padding
        font.family: Theme.fontFamily
        font.pixelSize: 12
        font.weight: 600
        color: area.activeFocus ? Theme.accent : control.style.hint
    }

    contentItem: ScrollView {
        id: scroll
        clip: true
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

        T.TextArea {
            id: area
            width: scroll.availableWidth
            rightPadding: 10
            padding: 0
            wrapMode: TextEdit.Wrap
            selectByMouse: true
            activeFocusOnTab: true
            font.family: Theme.fontFamily
            font.pixelSize: 15
            color: Theme.ink
            selectionColor: Theme.alpha(Theme.accent, 0.35)
            selectedTextColor: Theme.ink
            placeholderText: control.hint
            placeholderTextColor: control.style.hint
            Accessible.name: control.Accessible.name
            // Tab moves on rather than typing a tab, so the keyboard never gets stuck here.
            Keys.onTabPressed: (event) => control.moveFocus(true, event)
            Keys.onBacktabPressed: (event) => control.moveFocus(false, event)

            Text {
                anchors.fill: parent
                text: area.placeholderText
                font: area.font
                color: area.placeholderTextColor
                wrapMode: Text.Wrap
                visible: !area.length && !area.preeditText && text.length > 0
            }

            cursorDelegate: Rectangle {
                width: 1.5
                color: Theme.accent
                visible: area.activeFocus && !area.readOnly && area.selectionStart === area.selectionEnd
            }
        }
    }

    background: Rectangle {
        implicitWidth: 240
        radius: control.style.radius
        color: control.style.fill
        opacity: control.enabled ? 1 : 0.6
        border.width: area.activeFocus ? control.style.focusedBorderWidth : control.style.borderWidth
        border.color: area.activeFocus ? control.style.focusedBorderColor : control.style.borderColor
        antialiasing: true
    }
}
