#pragma once

#include <QImage>
#include <QQuickImageProvider>
#include <QString>

namespace kepto {

// Emoji as pictures, for "image://emoji/<edge>/<text>": <edge> the picture's side
// in device pixels, <text> the percent-encoded emoji. A colour emoji font keeps
// its glyphs as PNG bitmaps, decoded again each time text holding one is measured
// or drawn: a grid of cards decoded the same icon dozens of times on the interface
// thread. As one shared picture per emoji and size it is drawn once, off that thread.
class EmojiImageProvider : public QQuickImageProvider {
public:
    EmojiImageProvider();
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

    // Longest text and largest side drawn; anything beyond gives no picture.
    static constexpr int kMaxTextLength = 32;
    static constexpr int kMaxEdge = 512;

    // `text` in the colour emoji font, centred in a transparent square of `edge`
    // device pixels at the size that fills it like a line of text; null for bad input.
    static QImage render(const QString& text, int edge);
};

} // namespace kepto
