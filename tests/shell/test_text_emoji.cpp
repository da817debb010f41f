#include "shell/emoji_image.h"
#include "shell/qml_root.h"
#include "support/bare_qml.h"

#include <QFontDatabase>
#include <QQmlComponent>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace kepto;

namespace {

// Rows of the picture that hold strongly coloured pixels (text is drawn in grey
// ink, so only a colour emoji brings saturation).
struct ColourRows {
    int count = 0;
    int top = -1;
    int bottom = -1;
};

ColourRows colourRows(const QImage& image)
{
    ColourRows rows;
    for (int y = 0; y < image.height(); ++y) {
        bool coloured = false;
        for (int x = 0; x < image.width() && !coloured; ++x) {
            const QColor pixel = image.pixelColor(x, y);
            coloured = pixel.hsvSaturationF() > 0.5 && pixel.valueF() > 0.4;
        }
        if (coloured) {
            ++rows.count;
            rows.top = rows.top < 0 ? y : rows.top;
            rows.bottom = y;
        }
    }
    return rows;
}

// Emoji inside running text come from the colour emoji font at the size of the
// letters around them, not from a black-and-white system fallback.
TEST(TextEmoji, DrawnInColourAtTheTextSize)
{
    if (!QFontDatabase::families().contains(QStringLiteral("Noto Color Emoji")))
        GTEST_SKIP() << "the colour emoji font is not installed";
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QmlRoot::prepareApplication();

    test::BareQml bare;

    for (const QString& text : {QStringLiteral("어디서든 빠르게 ⚡"), QStringLiteral("여행 ✈️ 기록"),
                                QStringLiteral("읽을 거리 📚")}) {
        QQmlComponent component(&bare.qml.engine());
        component.setData("import QtQuick\nimport Kepto\n"
                          "Window { width: 360; height: 80; visible: true; color: \"white\"\n"
                          "  property alias label: label\n"
                          "  KText { id: label; x: 10; y: 10; font.pixelSize: 32; color: \"#333333\" } }\n",
                          QUrl());
        std::unique_ptr<QObject> root(component.create());
        ASSERT_TRUE(root) << component.errorString().toStdString();
        auto* window = qobject_cast<QQuickWindow*>(root.get());
        root->property("label").value<QObject*>()->setProperty("text", text);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        const QImage picture = window->grabWindow();

        const ColourRows rows = colourRows(picture);
        EXPECT_GT(rows.count, 0) << text.toStdString() << ": no colour, the emoji came out black and white";
        // As tall as a capital letter at least: 32 px text, a cap height of about 23 px.
        EXPECT_GE(rows.bottom - rows.top + 1, 22) << text.toStdString();
    }
}

// Icons drawn as shared pictures: in colour, filling most of their square, and
// nothing at all for what the address cannot stand for.
TEST(TextEmoji, IconPicturesAreColourAndBounded)
{
    if (!QFontDatabase::families().contains(QStringLiteral("Noto Color Emoji")))
        GTEST_SKIP() << "the colour emoji font is not installed";
    QmlRoot::prepareApplication();
    EmojiImageProvider provider;

    QSize size;
    const QImage folder = provider.requestImage(QStringLiteral("40/%F0%9F%93%81"), &size, {});
    ASSERT_EQ(folder.size(), QSize(40, 40));
    EXPECT_EQ(size, QSize(40, 40));
    const ColourRows rows = colourRows(folder);
    EXPECT_GE(rows.bottom - rows.top + 1, 20) << "the emoji fills too little of its square";

    struct Bad {
        const char* id;
        const char* why;
    };
    for (const Bad& bad : {Bad{"0/%F0%9F%93%81", "no size"}, Bad{"513/%F0%9F%93%81", "too large"},
                           Bad{"40/", "no text"}, Bad{"%F0%9F%93%81", "no size part"},
                           Bad{"x/%F0%9F%93%81", "size not a number"}}) {
        size = QSize(1, 1);
        EXPECT_TRUE(provider.requestImage(QString::fromUtf8(bad.id), &size, {}).isNull()) << bad.why;
        EXPECT_TRUE(size.isEmpty()) << bad.why;
    }
    EXPECT_TRUE(EmojiImageProvider::render(QString(EmojiImageProvider::kMaxTextLength + 1, u'a'), 40).isNull());
}

} // namespace
