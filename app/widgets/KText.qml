import QtQuick
import Kepto

// Text in one of the theme's text styles (Theme.mediumBody unless set). A plain
// Text: every font property it uses is set here, so it needs nothing a styled
// Label adds, and it is much cheaper to make (lists hold many).
Text {
    property var textStyle: Theme.mediumBody

    // Read out as text, like a styled Label.
    Accessible.role: Accessible.StaticText
    Accessible.name: text

    color: textStyle.color
    font.family: Theme.fontFamily
    font.pixelSize: textStyle.size
    font.weight: textStyle.weight
    font.letterSpacing: textStyle.letterSpacing
    // Typed, so the mode below is compiled with its constants rather than
    // looked up by name at run time.
    readonly property real styleLineHeight: textStyle.lineHeight
    lineHeightMode: styleLineHeight > 0 ? Text.FixedHeight : Text.ProportionalHeight
    lineHeight: textStyle.lineHeight > 0 ? Math.round(textStyle.size * textStyle.lineHeight) : 1.0
}
