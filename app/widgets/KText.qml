import QtQuick
import QtQuick.Controls
import Kepto

// Text in one of the theme's text styles (Theme.mediumBody unless set).
Label {
    property var textStyle: Theme.mediumBody

    color: textStyle.color
    font.family: Theme.fontFamily
    font.pixelSize: textStyle.size
    font.weight: textStyle.weight
    font.letterSpacing: textStyle.letterSpacing
    lineHeightMode: textStyle.lineHeight > 0 ? Text.FixedHeight : Text.ProportionalHeight
    lineHeight: textStyle.lineHeight > 0 ? Math.round(textStyle.size * textStyle.lineHeight) : 1.0
}
