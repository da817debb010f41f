import QtQuick
import Kepto

// An icon glyph of the bundled Material Icons font, chosen by its name
// ("bookmark", "search", "settings", "push_pin", "lock", "group", "bolt", ...).
Text {
    property string name: ""
    property real size: 24

    text: name
    // A glyph name, not words: whoever uses it names the control.
    Accessible.ignored: true
    color: Theme.ink
    font.family: "Material Icons"
    font.pixelSize: size
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    width: size
    height: size
}
