import QtQuick
import QtQuick.Layouts
import Kepto

// An emoji (a collection's icon) at the size of text of `size` pixels, drawn once
// per emoji and size as a picture every copy shares (see EmojiImageProvider).
Image {
    id: icon

    property string text: ""
    // As a font's pixel size.
    property real size: 16
    readonly property real edge: Math.ceil(size * 1.25)

    width: edge
    height: edge
    // The picture's own size is in device pixels and comes late: layouts take this one.
    Layout.preferredWidth: edge
    Layout.preferredHeight: edge
    source: text.length > 0
            ? "image://emoji/" + Math.ceil(edge * Screen.devicePixelRatio) + "/" + encodeURIComponent(text) : ""
    fillMode: Image.PreserveAspectFit
    smooth: true
    asynchronous: true
    // The owner names what the icon stands for.
    Accessible.ignored: true
}
