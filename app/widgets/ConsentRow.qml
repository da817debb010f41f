import QtQuick
import QtQuick.Layouts
import Kepto

// A consent line: a check box, then `before`, the `terms` link, `between`, the
// `privacy` link and `after`. A tap outside the links flips the box, whose
// objectName is "consentBox".
Item {
    id: row

    property bool checked: false
    property string before: ""
    property string terms: ""
    property string between: ""
    property string privacy: ""
    property string after: ""

    // The new value, from the box or a tap on the row.
    signal toggled(bool checked)
    signal termsClicked()
    signal privacyClicked()

    implicitWidth: layout.implicitWidth
    implicitHeight: layout.implicitHeight

    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: row.toggled(!row.checked)
    }

    RowLayout {
        id: layout
        anchors.fill: parent
        spacing: 2

        KCheckBox {
            objectName: "consentBox"
            on: row.checked
            onToggleRequested: (wanted) => row.toggled(wanted)
            // Named by its line.
            Accessible.name: row.before + row.terms + row.between + row.privacy + row.after
            Layout.alignment: Qt.AlignVCenter
            // The box lines up with the fields above, not its touch area.
            Layout.leftMargin: -10
        }

        Text {
            id: consentText
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            textFormat: Text.StyledText
            wrapMode: Text.WordWrap
            font.family: Theme.fontFamily
            font.pixelSize: 13
            color: Theme.inkSoft
            linkColor: Theme.ink
            // A link with keyboard focus is drawn in the accent.
            function link(href, label, focused) {
                const shown = focused ? "<font color=\"" + Theme.accent + "\"><b>" + label + "</b></font>" : label
                return "<a href=\"" + href + "\"><u>" + shown + "</u></a>"
            }
            text: row.before + link("terms", row.terms, termsKey.activeFocus) + row.between
                  + link("privacy", row.privacy, privacyKey.activeFocus) + row.after
            onLinkActivated: (link) => link === "terms" ? row.termsClicked() : row.privacyClicked()

            HoverHandler {
                cursorShape: consentText.hoveredLink.length > 0 ? Qt.PointingHandCursor : Qt.ArrowCursor
            }

            // The two links for the keyboard and screen readers (Tab, then Enter or Space).
            Item {
                id: termsKey
                activeFocusOnTab: true
                Accessible.role: Accessible.Link
                Accessible.name: row.terms
                Accessible.focusable: true
                Accessible.onPressAction: row.termsClicked()
                Keys.onReturnPressed: row.termsClicked()
                Keys.onEnterPressed: row.termsClicked()
                Keys.onSpacePressed: row.termsClicked()
            }
            Item {
                id: privacyKey
                activeFocusOnTab: true
                Accessible.role: Accessible.Link
                Accessible.name: row.privacy
                Accessible.focusable: true
                Accessible.onPressAction: row.privacyClicked()
                Keys.onReturnPressed: row.privacyClicked()
                Keys.onEnterPressed: row.privacyClicked()
                Keys.onSpacePressed: row.privacyClicked()
            }
        }
    }
}
