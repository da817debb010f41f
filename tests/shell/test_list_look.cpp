/*
 * Checks what lists of saved items display, first as values and then as built QML. The plain tests
 * call the list_look functions and ListLook for texts and colours, with tables of inputs and
 * expected results. The ListComponents tests create cards, tiles, rows and the new-collection
 * sheet on a bare engine, find their parts by object name, and drive them by writing properties
 * and invoking signals. No backend is present, so pictures and requests that fail are part of the
 * expected results.
 */
#include "core/utils/hex_color.h"
#include "screen_kit/list_look.h"

#include "support/bare_qml.h"

#include <QQmlComponent>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <optional>

using namespace kepto;

namespace {

// Lets the tables tell a missing text (null) from an empty one (""), since the functions under
// test take optionals and both cases need covering.
std::optional<QString> opt(const char* text)
{
    return text ? std::optional<QString>(QString::fromUtf8(text)) : std::nullopt;
}

TEST(ListLook, SiteColourByWholeLowerCasedName)
{
    // 0x6366F1 is the fallback. "Naver Blog" gets it although "Naver" has a colour, and "youtube "
    // gets it because the trailing space is not trimmed: letter case is the one difference
    // forgiven.
    const struct {
        const char* site;
        QRgb colour;
    } cases[] = {
        {"instagram", 0xE1306C}, {"YouTube", 0xFF0000},  {"YOUTUBE", 0xFF0000}, {"youtube", 0xFF0000},
        {"Naver", 0x03C75A},     {"GitHub", 0x24292E},   {"Supabase", 0x3ECF8E}, {"Google", 0x4285F4},
        {"Twitter", 0x1DA1F2},   {"X", 0x15151E},        {"Naver Blog", 0x6366F1}, {"youtube ", 0x6366F1},
        {"Medium", 0x6366F1},    {"", 0x6366F1},         {nullptr, 0x6366F1},
    };
    for (const auto& c : cases) {
        const QColor colour = list_look::siteColor(opt(c.site));
        // The table holds plain RGB, while rgba() carries alpha in its top byte, so full opacity
        // is added before comparing.
        EXPECT_EQ(colour.rgba(), 0xFF000000 | c.colour) << (c.site ? c.site : "(none)");
    }
}

TEST(ListLook, TileLines)
{
    // The second line takes the first non-empty of note, site name and the link's host; the title
    // falls back to the whole link. Empty and missing texts count alike. "not a link" and a host
    // with a space in it yield no host, which leaves the second line empty.
    const struct {
        bool locked;
        const char* title;
        const char* note;
        const char* site;
        const char* url;
        const char* titleLine;
        const char* secondLine;
    } cases[] = {
        // A locked item hides everything it holds.
        {true, "비밀 글", "비밀 메모", "YouTube", "https://youtube.com/watch", "잠긴 항목", "🔒 비밀번호로 잠김"},
        {false, "글 제목", "메모", "GitHub", "https://github.com/x", "글 제목", "메모"},
        {false, "글 제목", "", "GitHub", "https://github.com/x", "글 제목", "GitHub"},
        {false, "글 제목", nullptr, nullptr, "https://news.example.com/a?b=1", "글 제목", "news.example.com"},
        {false, "", "", "", "https://news.example.com/a", "https://news.example.com/a", "news.example.com"},
        {false, nullptr, nullptr, nullptr, "not a link", "not a link", ""},
        {false, nullptr, nullptr, nullptr, "http://exa mple.com/", "http://exa mple.com/", ""},
    };
    for (const auto& c : cases) {
        const QString url = QString::fromUtf8(c.url);
        EXPECT_EQ(list_look::tileTitle(c.locked, opt(c.title), url), QString::fromUtf8(c.titleLine)) << c.url;
        EXPECT_EQ(list_look::tileSecondLine(c.locked, opt(c.note), opt(c.site), url), QString::fromUtf8(c.secondLine))
            << c.url;
    }
}

TEST(ListLook, RowItemTitle)
{
    const QString url = QStringLiteral("https://example.com/p");
    // A row has one line per item, so the lock sign is part of the title here, whereas a tile
    // carries it on its second line.
    EXPECT_EQ(list_look::rowItemTitle(true, QStringLiteral("제목"), url), QStringLiteral("🔒 잠긴 항목"));
    EXPECT_EQ(list_look::rowItemTitle(false, QStringLiteral("제목"), url), QStringLiteral("제목"));
    EXPECT_EQ(list_look::rowItemTitle(false, QString(), url), url);
    EXPECT_EQ(list_look::rowItemTitle(false, std::nullopt, url), url);
}

TEST(ListLook, SavedCountHasNoSpace)
{
    EXPECT_EQ(list_look::savedCount(0), QStringLiteral("0개 저장"));
    EXPECT_EQ(list_look::savedCount(12), QStringLiteral("12개 저장"));
}

TEST(ListLook, CollectionColourAndShade)
{
    const ListLook look(nullptr);
    // "blue" is a colour name QColor itself understands, yet it gets the fallback too: stored
    // collection colours count only in the # and hex digits form.
    for (const char* text : {"", "blue", "#GGGGGG", "rgb(1,2,3)"})
        EXPECT_EQ(look.hexColor(QString::fromUtf8(text)).rgba(), 0xFF6366F1u) << text;
    EXPECT_EQ(look.hexColor(QStringLiteral("#EC4899")).rgba(), 0xFFEC4899u);
    const QColor base = look.hexColor(QStringLiteral("#10B981"));
    // The amount is subtracted from the HSL lightness rather than used as a factor, and the hue
    // stays. The tolerances absorb rounding to 8-bit channels.
    const QColor darker = look.darken(base, 0.12);
    EXPECT_NEAR(darker.hslHueF(), base.hslHueF(), 0.01);
    EXPECT_NEAR(darker.lightnessF(), base.lightnessF() - 0.12, 0.01);
    // 0.1 of 255 is 25.5, which rounds up to 26.
    EXPECT_EQ(look.alpha(base, 0.1).alpha(), 26);
}

TEST(ListLook, ChipInkLiftedOnlyWhereADarkCardWouldSwallowIt)
{
    const ListLook look(nullptr);
    const QColor darkCard(0x17, 0x17, 0x1F), lightCard(Qt::white); // the dark and light card colours
    // The card is held by reference, so the two card colours must be declared before the table and
    // outlive it.
    struct Case {
        const char* ink;
        const QColor& card;
        bool kept;
    };
    const Case cases[] = {
        {"#24292E", darkCard, false}, // near-black site colour: lifted
        {"#15151E", darkCard, false},
        {"#6366F1", darkCard, false}, // reads poorly on a dark card: lifted a little
        {"#3ECF8E", darkCard, true},  // already reads
        {"#24292E", lightCard, true}, // the light look stays as drawn, even where it reads poorly
        {"#3ECF8E", lightCard, true},
    };
    for (const Case& c : cases) {
        const QColor ink = look.hexColor(QString::fromUtf8(c.ink));
        const QColor shown = look.readableOn(ink, c.card);
        // Kept means identical to the last bit, not merely similar, so these cases skip the
        // contrast checks; #24292E on the light card is expected back unchanged.
        if (c.kept) {
            EXPECT_EQ(shown.rgba(), ink.rgba()) << c.ink;
            continue;
        }
        // Lifted just enough: it reads, and a 256th less white would not.
        EXPECT_GE(contrastRatio(shown, c.card), 4.5) << c.ink;
        // The ceiling catches a lift that overshoots. It sits a little above 4.5 because white is
        // added in whole steps, so the result seldom lands exactly on the threshold.
        EXPECT_LT(contrastRatio(shown, c.card), 4.75) << c.ink;
        // Mixing in white raises lightness but leaves the hue, apart from channel rounding, so a
        // site's colour remains recognisable.
        EXPECT_NEAR(shown.hslHueF(), ink.hslHueF(), 0.02) << c.ink;
    }
}

// The components themselves, built offscreen over the real QML module.
class ListComponents : public testing::Test {
protected:
    // Builds one component at a fixed size and hands its ownership to the caller. The properties
    // are set as part of creation, before bindings are first evaluated, so the item doesn't pass
    // through a state without them. If creation fails, or the root is not an item, the result is
    // null and the failure is recorded without stopping the test, so callers assert on it.
    std::unique_ptr<QQuickItem> make(const QByteArray& type, const QVariantMap& properties)
    {
        QQmlComponent component(&bare.qml.engine());
        component.setData("import QtQuick\nimport Kepto\n" + type + " { width: 200; height: 230 }\n", QUrl());
        std::unique_ptr<QQuickItem> item(qobject_cast<QQuickItem*>(component.createWithInitialProperties(properties)));
        EXPECT_TRUE(item) << component.errorString().toStdString();
        return item;
    }

    // Searches the visual tree, root included, parents before their children. It follows
    // childItems() rather than QObject children because items made by repeaters needn't have a
    // QObject parent. With no match the list is empty, and value(0) on it gives null.
    static QList<QQuickItem*> named(QQuickItem* root, const QString& name)
    {
        QList<QQuickItem*> found;
        if (root->objectName() == name)
            found.append(root);
        for (QQuickItem* child : root->childItems())
            found += named(child, name);
        return found;
    }

    // Owns the engine the items run on. The items are locals of the test bodies, so they are
    // destroyed before it.
    test::BareQml bare;
};

TEST_F(ListComponents, MosaicCellsByPreviewCount)
{
    // Cells as {x, y, width, height} in a 200-wide mosaic (2 px gaps).
    const QString picture = QStringLiteral("file:///nonexistent/p");
    // Runs to five to show the cap: a fifth preview adds no cell.
    for (int n = 0; n <= 5; ++n) {
        QStringList previews;
        for (int i = 0; i < n; ++i)
            previews.append(picture + QString::number(i));
        auto card = make("CollectionCard", {{"previews", previews}, {"itemsCount", 0}});
        ASSERT_TRUE(card);
        const QList<QQuickItem*> cells = named(card.get(), QStringLiteral("mosaicCell"));
        ASSERT_EQ(cells.size(), std::min(n, 4)) << n;
        const QQuickItem* mosaic = named(card.get(), QStringLiteral("mosaic")).value(0);
        ASSERT_TRUE(mosaic);
        // Two columns share the width less the gap: at 200 wide each is 99, and the second starts
        // at 101. Rows divide the height in the same way.
        const double w = mosaic->width(), h = mosaic->height(), half = (w - 2) / 2, halfH = (h - 2) / 2;
        QList<QRectF> expected;
        // Zero has no case: expected then stays empty, matching a card without cells.
        switch (std::min(n, 4)) {
        case 1: expected = {{0, 0, w, h}}; break;
        case 2: expected = {{0, 0, half, h}, {half + 2, 0, half, h}}; break;
        case 3: expected = {{0, 0, half, h}, {half + 2, 0, half, halfH}, {half + 2, halfH + 2, half, halfH}}; break;
        case 4:
            expected = {{0, 0, half, halfH}, {half + 2, 0, half, halfH}, {0, halfH + 2, half, halfH},
                        {half + 2, halfH + 2, half, halfH}};
            break;
        }
        QList<QRectF> actual;
        for (const QQuickItem* cell : cells)
            actual.append(QRectF(cell->x(), cell->y(), cell->width(), cell->height()));
        // Puts the cells in reading order, top to bottom and then left to right, so the comparison
        // doesn't depend on the order in which they were created.
        std::sort(actual.begin(), actual.end(), [](const QRectF& a, const QRectF& b) {
            return std::pair(a.y(), a.x()) < std::pair(b.y(), b.x());
        });
        EXPECT_EQ(actual, expected) << n;
        EXPECT_EQ(named(card.get(), QStringLiteral("countLine")).value(0)->property("text").toString(),
                  QStringLiteral("0개 저장"));
        // The emoji tile exists only without pictures; a cell marks its picture as failed
        // only once it has failed (these files do not exist).
        EXPECT_EQ(named(card.get(), QStringLiteral("picturelessTile")).size(), n == 0 ? 1 : 0) << n;
        // Pictures may load asynchronously, so their failures can arrive only while events are
        // processed. With no pictures the condition holds at once.
        EXPECT_TRUE(QTest::qWaitFor([&] {
            return named(card.get(), QStringLiteral("failedMark")).size() == std::min(n, 4);
        })) << n;
    }
}

TEST_F(ListComponents, LockedTileShowsNothingOfTheItem)
{
    // Each text field is filled, so anything a locked tile let through would show up in the checks
    // below.
    auto tile = make("ItemTile", {{"locked", true},
                                  {"title", QStringLiteral("비밀 글")},
                                  {"note", QStringLiteral("비밀 메모")},
                                  {"siteName", QStringLiteral("YouTube")},
                                  {"url", QStringLiteral("https://youtube.com/watch")},
                                  {"thumbnailUrl", QStringLiteral("http://127.0.0.1:9/p.png")},
                                  {"tags", QStringList{QStringLiteral("비밀")}}});
    ASSERT_TRUE(tile);
    EXPECT_EQ(named(tile.get(), QStringLiteral("titleLine")).value(0)->property("text").toString(),
              QStringLiteral("잠긴 항목"));
    EXPECT_EQ(named(tile.get(), QStringLiteral("secondLine")).value(0)->property("text").toString(),
              QStringLiteral("🔒 비밀번호로 잠김"));
    EXPECT_EQ(tile->property("firstTag").toString(), QString());
    EXPECT_FALSE(tile->property("showsPicture").toBool());
    EXPECT_EQ(named(tile.get(), QStringLiteral("lockSquare")).size(), 1);
    EXPECT_EQ(named(tile.get(), QStringLiteral("linkSquare")).size(), 0);

    // Unlocked and without a picture: the link square instead, and nothing else made.
    tile->setProperty("locked", false);
    // Both writes are checked without running the event loop, so the squares must be swapped as a
    // direct result of the property changes.
    tile->setProperty("thumbnailUrl", QString());
    EXPECT_EQ(named(tile.get(), QStringLiteral("lockSquare")).size(), 0);
    EXPECT_EQ(named(tile.get(), QStringLiteral("linkSquare")).size(), 1);
}

TEST_F(ListComponents, RowReportsTapsAndDrawsItsInputs)
{
    // No backend here: an open row with items is drawn as its failed request, the empty block.
    for (const int count : {0, 3}) {
        auto row = make("CollectionRow", {{"collectionId", QStringLiteral("c-1")},
                                          {"name", QStringLiteral("읽을거리")},
                                          {"itemsCount", count},
                                          {"expanded", true}});
        ASSERT_TRUE(row);
        // The string-based form is needed because these signals are declared in QML and have no
        // C++ member to point at.
        QSignalSpy expand(row.get(), SIGNAL(toggleExpand()));
        QSignalSpy pin(row.get(), SIGNAL(togglePin()));
        QSignalSpy open(row.get(), SIGNAL(open()));

        QQuickItem* header = named(row.get(), QStringLiteral("rowHeader")).value(0);
        QQuickItem* pinButton = named(row.get(), QStringLiteral("pinButton")).value(0);
        QQuickItem* addLink = named(row.get(), QStringLiteral("addLink")).value(0);
        ASSERT_TRUE(header && pinButton && addLink);
        EXPECT_TRUE(addLink->isVisible()) << count;
        EXPECT_EQ(named(row.get(), QStringLiteral("arrow")).value(0)->property("name").toString(),
                  QStringLiteral("expand_less"));

        // MouseArea's clicked carries an event the view never reads.
        void* noEvent = nullptr;
        // The generic argument takes the address of the value, hence &noEvent: the signal receives
        // a null event pointer. The type name has to match the signal's signature or the
        // invocation finds nothing.
        QMetaObject::invokeMethod(header, "clicked", QGenericArgument("QQuickMouseEvent*", &noEvent));
        QMetaObject::invokeMethod(pinButton, "clicked");
        QMetaObject::invokeMethod(addLink, "clicked");
        // Three clicks gave one signal of each kind, so no part of the row also triggers another's
        // action.
        EXPECT_EQ(expand.count(), 1);
        EXPECT_EQ(pin.count(), 1);
        EXPECT_EQ(open.count(), 1);

        // Closed, the open row's blocks are not merely hidden but gone.
        row->setProperty("expanded", false);
        EXPECT_TRUE(named(row.get(), QStringLiteral("addLink")).isEmpty());
        // The header line alone, with the space below the card: no room kept for a closed block.
        // Offscreen nothing polishes the columns, so lay them out here, innermost first.
        std::function<void(QQuickItem*)> layOut = [&](QQuickItem* item) {
            for (QQuickItem* child : item->childItems())
                layOut(child);
            // Runs a pending layout pass at once. A column's implicit height depends on its
            // children's sizes, so laying out a parent first would measure stale ones.
            item->ensurePolished();
        };
        layOut(row.get());
        // 66 in both rounds, so the closed height doesn't depend on how many items the collection
        // holds.
        EXPECT_EQ(row->implicitHeight(), 58 + 8) << count;
        EXPECT_EQ(named(row.get(), QStringLiteral("arrow")).value(0)->property("name").toString(),
                  QStringLiteral("expand_more"));
    }
}

TEST_F(ListComponents, SheetFollowsChoices)
{
    QQmlComponent component(&bare.qml.engine());
    // The root is a Window, not an item, so make() would cast it to null. The alias makes the
    // sheet readable from C++ as a property of the window.
    component.setData("import QtQuick\nimport Kepto\nWindow { property alias sheet: sheet\n"
                      "  NewCollectionSheet { id: sheet } }\n",
                      QUrl());
    std::unique_ptr<QObject> root(component.create());
    ASSERT_TRUE(root) << component.errorString().toStdString();
    auto* sheet = root->property("sheet").value<QObject*>();
    auto* controller = sheet->property("controller").value<QObject*>();
    ASSERT_TRUE(controller);
    controller->setProperty("color", QStringLiteral("#EC4899"));
    controller->setProperty("icon", QStringLiteral("🎨"));
    // The controller holds the colour as text; the sheet exposes it converted to a colour and
    // follows each change without being reopened.
    EXPECT_EQ(sheet->property("chosenColor").value<QColor>(), QColor(QStringLiteral("#EC4899")));
    // Shown again, the sheet starts from the defaults.
    QMetaObject::invokeMethod(sheet, "open");
    EXPECT_EQ(controller->property("color").toString(), QStringLiteral("#6366F1"));
    EXPECT_EQ(controller->property("icon").toString(), QStringLiteral("📁"));
}

} // namespace
