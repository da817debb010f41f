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
    // A multiple of the size actually drawn (a screen may set its own), so a
    // larger title keeps room for its ascent and descent on every wrapped line.
    lineHeight: styleLineHeight > 0 ? Math.round(font.pixelSize * styleLineHeight) : 1.0
}
