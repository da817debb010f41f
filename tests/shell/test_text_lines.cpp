// Wrapped text of the shared KText: however a screen sizes it, each line is at
// least as tall as the fonts reach above and below the baseline, so lines of
// Hangul, Latin and emoji never run into the ones around them.
#include "screen_kit/list_look.h"
#include "shell/qml_root.h"
#include "support/bare_qml.h"

#include <QFontMetricsF>
#include <QQmlComponent>
#include <QQuickItem>

#include <gtest/gtest.h>

#include <memory>

using namespace kepto;

namespace {

struct LineCase {
    const char* name;
    const char* style; // a text style of the theme
    int pixelSize;     // 0: the style's own
    const char* weight;
    int width;
};

// A long title of the kind users save: Hangul, Latin words, an emoji, 250 characters.
QString longTitle()
{
    const QString piece = QStringLiteral("한국어 제목과 English words together 🎉 ");
    QString text;
    while (text.size() < 250)
        text += piece;
    return text.left(250);
}

class TextLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(TextLines, WrappedLinesHoldTheFontsAscentAndDescent)
{
    const LineCase& c = GetParam();
    QmlRoot::prepareApplication();
    test::BareQml bare;

    QQmlComponent component(&bare.qml.engine());
    const QString size = c.pixelSize > 0 ? QStringLiteral("; font.pixelSize: %1").arg(c.pixelSize) : QString();
    component.setData(QStringLiteral("import QtQuick\nimport Kepto\n"
                                     "KText { width: %1; wrapMode: Text.Wrap; textStyle: Theme.%2; font.weight: Font.%3%4 }\n")
                          .arg(c.width)
                          .arg(QLatin1String(c.style), QLatin1String(c.weight), size)
                          .toUtf8(),
                      QUrl());
    std::unique_ptr<QObject> root(component.create());
    ASSERT_TRUE(root) << component.errorString().toStdString();
    root->setProperty("text", longTitle());

    const QFont font = root->property("font").value<QFont>();
    QFont emoji(list_look::emojiFontFamily());
    emoji.setPixelSize(font.pixelSize());
    const QFontMetricsF text(font), pictures(emoji);
    const double needed = std::max(text.ascent() + text.descent(), pictures.ascent() + pictures.descent());

    const int lines = root->property("lineCount").toInt();
    ASSERT_GE(lines, 3) << "the title wraps";
    const double pitch = qobject_cast<QQuickItem*>(root.get())->implicitHeight() / lines;
    EXPECT_GE(pitch, needed - 0.5) << c.name << ": " << font.pixelSize() << " px text on lines " << pitch
                                   << " px apart";
}

INSTANTIATE_TEST_SUITE_P(
    Table, TextLines,
    ::testing::Values(LineCase{"ItemTitle", "mediumBody", 23, "ExtraBold", 680},
                      LineCase{"ItemTitleNarrow", "mediumBody", 23, "ExtraBold", 300},
                      LineCase{"Body", "mediumBody", 0, "Normal", 300},
                      LineCase{"SmallNote", "mediumBody", 12, "Normal", 240},
                      LineCase{"LargeBody", "largeBody", 0, "Normal", 300},
                      LineCase{"DialogTitle", "largeTitle", 19, "Bold", 300},
                      LineCase{"Headline", "mediumHeadline", 30, "ExtraBold", 400}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
