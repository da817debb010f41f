import QtQuick
import Kepto

// A picture loaded from a web address, cropped to fill the item, with rounded
// corners (each may have its own radius). Drawn by one shader pass over the
// loaded texture: no offscreen layer. `status` is the picture's Image.status.
Item {
    id: picture

    property url source
    property real radius: 0
    property real topLeftRadius: radius
    property real topRightRadius: radius
    property real bottomRightRadius: radius
    property real bottomLeftRadius: radius
    readonly property int status: image.status

    // Decoded to fit a square twice the longer side (in steps, so small resizes
    // reuse it), keeping its shape: enough pixels for the shader's crop.
    readonly property real decodeSide: Math.max(64, Math.ceil(2 * Math.max(width, height) * Screen.devicePixelRatio / 64) * 64)

    // The software renderer runs no shaders: there the image draws itself,
    // cropped, with square corners.
    readonly property bool shaded: GraphicsInfo.api !== GraphicsInfo.Software

    // With shaders the shader crops (its texture must keep the picture's
    // shape), so the image itself only decodes and scales.
    Image {
        id: image
        anchors.fill: parent
        visible: !picture.shaded
        clip: !picture.shaded
        fillMode: picture.shaded ? Image.Stretch : Image.PreserveAspectCrop
        asynchronous: true
        cache: true
        // Without shaders the picture is decoded cropped to the item's own size, so
        // each frame copies it instead of scaling it again.
        sourceSize.width: picture.shaded ? picture.decodeSide : Math.ceil(picture.width * Screen.devicePixelRatio)
        sourceSize.height: picture.shaded ? picture.decodeSide : Math.ceil(picture.height * Screen.devicePixelRatio)
        // Nothing is loaded before the item has a size (it would decode at full size).
        source: picture.width > 0 && picture.height > 0 ? picture.source : ""
    }

    ShaderEffect {
        anchors.fill: parent
        visible: picture.shaded && image.status === Image.Ready

        property variant source: image
        property size itemSize: Qt.size(width, height)
        property size pictureSize: Qt.size(image.implicitWidth, image.implicitHeight)
        property vector4d radii: Qt.vector4d(picture.topLeftRadius, picture.topRightRadius,
                                             picture.bottomRightRadius, picture.bottomLeftRadius)

        fragmentShader: "qrc:/Kepto/shaders/rounded_picture.frag.qsb"
    }
}
