/*
 * Draws a short text into a transparent square and serves it to QML by id. requestImage() splits
 * the id into side and text, and render() checks both before painting. A malformed id and a value
 * out of range both end in a null image.
 */
#include "shell/emoji_image.h"

#include "screen_kit/list_look.h"

#include <QFont>
#include <QPainter>
#include <QUrl>

namespace kepto {

EmojiImageProvider::EmojiImageProvider()
    : QQuickImageProvider(QQuickImageProvider::Image)
{
}

QImage EmojiImageProvider::render(const QString& text, int edge)
{
    if (text.isEmpty() || text.size() > kMaxTextLength || edge < 1 || edge > kMaxEdge)
        return {};
    QImage image(edge, edge, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // For an edge of 40 the font below becomes 32 pixels high.
    QFont font(list_look::emojiFontFamily());
    // A line of text at pixel size s is about 1.25 s high: the emoji fills the square as it fills a line.
    font.setPixelSize(qMax(1, qRound(edge / 1.25)));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setFont(font);
    painter.drawText(image.rect(), Qt::AlignCenter, text);
    return image;
}

QImage EmojiImageProvider::requestImage(const QString& id, QSize* size, const QSize&)
{
    const qsizetype slash = id.indexOf(u'/');
    bool ok = false;
    // The slash needs a number before it: "48/a%20b" gives side 48 and text "a b", while "/a"
    // leaves ok false.
    const int edge = slash > 0 ? id.left(slash).toInt(&ok) : 0;
    const QImage image = ok ? render(QUrl::fromPercentEncoding(id.mid(slash + 1).toUtf8()), edge) : QImage();
    if (size)
        *size = image.size();
    return image;
}

} // namespace kepto
