/*
 * Checks the expandable collection row and the form that makes a new collection, both against a
 * real backend. The row tests set count, id and expansion and then watch state() and fetches(),
 * which together show when a request is made and when an earlier result is reused. Requests run
 * asynchronously, so the tests wait for a settled state before they read the lines. The form tests
 * count signals to tell a request that never started from one that has finished, then read the
 * stored collections back.
 */
#include "screens/screen_support.h"

#include "features/collection_row/collection_row_controller.h"
#include "features/new_collection/new_collection_controller.h"
#include "repositories/collection_repository.h"
#include "repositories/item_repository.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace kepto;
using namespace kepto::test;

namespace {

using State = CollectionRowController::State;

// An address nobody answers: saving reads no metadata, so items keep no title.
const QString& base()
{
    // The port is picked once, on first use, so the addresses saved and the addresses expected
    // later in a test agree.
    static const QString address = QStringLiteral("http://127.0.0.1:%1/").arg(TestHttpServer::closedPort());
    return address;
}

// None is left out along with Running: a row that has not begun is not finished. Empty, Ready and
// Failed all count, so callers check which of them they got.
bool settled(const CollectionRowController& row)
{
    return row.state() != State::Running && row.state() != State::None;
}

QVariant role(CollectionRowController& row, int line, CollectionRowItems::Role which)
{
    return row.items()->data(row.items()->index(line), which);
}

// Starts each test with a fresh user, one empty collection and a closed row that has an id but no
// count yet. Tests add items first and then set the count by hand, as the row is not told about
// additions.
class CollectionRows : public ::testing::Test {
protected:
    void SetUp() override
    {
        collection = await(CollectionRepository(world.supabase()).create(QStringLiteral("읽을거리")));
        row.setServices(&world.services);
        row.setCollectionId(collection.id());
    }

    Item add(const QString& path, std::optional<QString> note = std::nullopt, QStringList tags = {})
    {
        return await(ItemRepository(world.supabase()).addUnlocked(collection.id(), base() + path, note, tags));
    }

    // Declared before the row, which holds a pointer to its services, so the row is destroyed
    // first.
    ScreenWorld world;
    Collection collection;
    CollectionRowController row;
};

TEST_F(CollectionRows, ZeroCountIsEmptyAtOnceWithoutRequest)
{
    row.setItemsCount(0);
    // An unopened row stays at None even with a known count. Only opening it turns the zero into
    // Empty.
    EXPECT_EQ(row.state(), State::None);
    row.setExpanded(true);
    EXPECT_EQ(row.state(), State::Empty);
    EXPECT_EQ(row.fetches(), 0);
}

TEST_F(CollectionRows, ClosedRowFetchesNothing)
{
    // There is something to fetch, so the zero below is due to the row being closed.
    add(QStringLiteral("a"));
    row.setItemsCount(1);
    EXPECT_EQ(row.state(), State::None);
    EXPECT_EQ(row.fetches(), 0);
}

TEST_F(CollectionRows, OpenRowFetchesOnceAndKeepsLinesAcrossClosing)
{
    add(QStringLiteral("plain"), QStringLiteral("메모 한 줄"), {QStringLiteral("읽기"), QStringLiteral("나중")});
    // This item stays unlocked and has neither note nor tags, which makes it the case for the
    // fallbacks.
    add(QStringLiteral("locked-later"));
    await(ItemRepository(world.supabase())
              .addLocked(collection.id(), base() + QStringLiteral("secret"), QStringLiteral("pw"),
                         QStringLiteral("비밀 메모"), {QStringLiteral("비밀")}));
    row.setItemsCount(3);
    row.setExpanded(true);
    // The state changes within setExpanded() itself, before the event loop runs. The waits on
    // settled() depend on that, or an old state could pass for the new one.
    EXPECT_EQ(row.state(), State::Running);
    ASSERT_TRUE(waitUntil([&] { return settled(row); }));
    ASSERT_EQ(row.state(), State::Ready);
    EXPECT_EQ(row.fetches(), 1);
    ASSERT_EQ(row.items()->rowCount(), 3);

    // Newest first: the locked item shows neither title nor note, but its first tag.
    EXPECT_EQ(role(row, 0, CollectionRowItems::TitleLineRole).toString(), QStringLiteral("🔒 잠긴 항목"));
    // The item was saved with a note, so the empty text here means that it is withheld.
    EXPECT_EQ(role(row, 0, CollectionRowItems::NoteRole).toString(), QString());
    EXPECT_TRUE(role(row, 0, CollectionRowItems::LockedRole).toBool());
    EXPECT_EQ(role(row, 0, CollectionRowItems::FirstTagRole).toString(), QStringLiteral("비밀"));
    // Without a title a line shows the address.
    EXPECT_EQ(role(row, 1, CollectionRowItems::TitleLineRole).toString(), base() + QStringLiteral("locked-later"));
    EXPECT_EQ(role(row, 1, CollectionRowItems::FirstTagRole).toString(), QString());
    EXPECT_EQ(role(row, 2, CollectionRowItems::NoteRole).toString(), QStringLiteral("메모 한 줄"));
    EXPECT_EQ(role(row, 2, CollectionRowItems::FirstTagRole).toString(), QStringLiteral("읽기"));
    EXPECT_FALSE(role(row, 2, CollectionRowItems::LockedRole).toBool());

    // Closing, reopening and drawing again with the same inputs reuse the result.
    row.setExpanded(false);
    row.setExpanded(true);
    row.setCollectionId(collection.id());
    row.setItemsCount(3);
    EXPECT_EQ(row.state(), State::Ready);
    EXPECT_EQ(row.items()->rowCount(), 3);
    EXPECT_EQ(row.fetches(), 1);
}

TEST_F(CollectionRows, ChangedCountOrIdFetchesAgain)
{
    add(QStringLiteral("a"));
    row.setItemsCount(1);
    row.setExpanded(true);
    ASSERT_TRUE(waitUntil([&] { return settled(row); }));
    ASSERT_EQ(row.items()->rowCount(), 1);

    add(QStringLiteral("b"));
    // Adding the item changed nothing in the row. The new count is what makes the open row fetch
    // again.
    row.setItemsCount(2);
    ASSERT_TRUE(waitUntil([&] { return settled(row); }));
    EXPECT_EQ(row.fetches(), 2);
    EXPECT_EQ(row.items()->rowCount(), 2);

    // Another collection while closed: the old lines go, the next opening fetches.
    const Collection other = await(CollectionRepository(world.supabase()).create(QStringLiteral("빈 컬렉션")));
    row.setExpanded(false);
    // The count is still 2 from the first collection, which sets up the mismatch checked at the
    // end.
    row.setCollectionId(other.id());
    EXPECT_EQ(row.state(), State::None);
    EXPECT_EQ(row.items()->rowCount(), 0);
    row.setExpanded(true);
    ASSERT_TRUE(waitUntil([&] { return settled(row); }));
    EXPECT_EQ(row.fetches(), 3);
    // A count that says items but a list that has none is drawn empty.
    EXPECT_EQ(row.state(), State::Empty);
}

TEST(CollectionRowFailure, FailedRequestIsDrawnEmptyAndKept)
{
    // The false gives a world without a signed-in user, and the malformed id below cannot be read
    // either.
    ScreenWorld world(false);
    CollectionRowController row;
    row.setServices(&world.services);
    row.setCollectionId(QStringLiteral("not-a-uuid"));
    row.setItemsCount(2);
    row.setExpanded(true);
    ASSERT_TRUE(waitUntil([&] { return settled(row); }));
    EXPECT_EQ(row.state(), State::Failed);
    row.setExpanded(false);
    // A failure is kept like a result: reopening with the same id and count sends no new request,
    // so fetches() stays at 1.
    row.setExpanded(true);
    EXPECT_EQ(row.state(), State::Failed);
    EXPECT_EQ(row.fetches(), 1);
}

// Gives each test a fresh user without collections. The form is declared after the world whose
// services it points to, so it goes first on destruction.
class NewCollections : public ::testing::Test {
protected:
    void SetUp() override { sheet.setServices(&world.services); }

    // Reads from the backend, so checks see what was stored and not what the form believes.
    QList<Collection> mine() { return await(CollectionRepository(world.supabase()).listMine()); }

    ScreenWorld world;
    NewCollectionController sheet;
};

TEST_F(NewCollections, ChoicesInOrder)
{
    EXPECT_EQ(sheet.icons(), (QStringList{"📁", "💍", "💻", "🍜", "✈\uFE0F", "🎬", "📚", "🛍\uFE0F", "🎨", "⭐"}));
    EXPECT_EQ(sheet.colors(),
              (QStringList{"#6366F1", "#EC4899", "#F59E0B", "#10B981", "#EF4444", "#8B5CF6", "#06B6D4", "#F43F5E"}));
    EXPECT_EQ(sheet.icon(), QStringLiteral("📁"));
    EXPECT_EQ(sheet.color(), QStringLiteral("#6366F1"));
}

TEST_F(NewCollections, BlankNameDoesNothing)
{
    // Counting the changes is the stronger check, since busy() would also be false after a request
    // that had already ended.
    QSignalSpy busy(&sheet, &NewCollectionController::busyChanged);
    for (const QString& name : {QString(), QStringLiteral("   "), QStringLiteral(" \t\n ")}) {
        sheet.setName(name);
        sheet.create();
    }
    EXPECT_FALSE(sheet.busy());
    EXPECT_EQ(busy.count(), 0);
    EXPECT_TRUE(mine().isEmpty());
}

TEST_F(NewCollections, TrimmedNameWithDefaults)
{
    QSignalSpy created(&sheet, &NewCollectionController::created);
    sheet.setName(QStringLiteral("  웨딩 영감 "));
    sheet.create();
    EXPECT_TRUE(sheet.busy());
    // A second press while the request runs starts nothing.
    sheet.create();
    ASSERT_TRUE(waitUntil([&] { return !created.isEmpty(); }));
    EXPECT_FALSE(sheet.busy());
    // One signal and, below, one stored collection show that the second press made no duplicate.
    EXPECT_EQ(created.count(), 1);
    const QList<Collection> collections = mine();
    ASSERT_EQ(collections.size(), 1);
    EXPECT_EQ(collections[0].name(), QStringLiteral("웨딩 영감"));
    EXPECT_EQ(collections[0].icon(), QStringLiteral("📁"));
    EXPECT_EQ(collections[0].color(), QStringLiteral("#6366F1"));
    EXPECT_FALSE(collections[0].isShared());
}

TEST_F(NewCollections, ChosenIconAndColourAreStored)
{
    QSignalSpy created(&sheet, &NewCollectionController::created);
    sheet.setName(QStringLiteral("여행"));
    // Indexes start at 0, so 4 is the aeroplane and 6 is "#06B6D4". Both differ from the defaults
    // at index 0.
    sheet.setIcon(sheet.icons().at(4));
    sheet.setColor(sheet.colors().at(6));
    sheet.create();
    ASSERT_TRUE(waitUntil([&] { return !created.isEmpty(); }));
    const QList<Collection> collections = mine();
    ASSERT_EQ(collections.size(), 1);
    EXPECT_EQ(collections[0].icon(), QStringLiteral("✈\uFE0F"));
    EXPECT_EQ(collections[0].color(), QStringLiteral("#06B6D4"));
}

TEST(NewCollectionFailure, SignedOutEndsBusyAndKeepsInputs)
{
    ScreenWorld world(false);
    NewCollectionController sheet;
    sheet.setServices(&world.services);
    QSignalSpy created(&sheet, &NewCollectionController::created);
    sheet.setName(QStringLiteral("  나의 목록"));
    sheet.setIcon(QStringLiteral("🎨"));
    sheet.setColor(QStringLiteral("#EF4444"));
    sheet.create();
    ASSERT_TRUE(waitUntil([&] { return !sheet.busy(); }));
    EXPECT_TRUE(created.isEmpty());
    // The name keeps its leading spaces: trimming applies to the value that is sent, not to the
    // field.
    EXPECT_EQ(sheet.name(), QStringLiteral("  나의 목록"));
    EXPECT_EQ(sheet.icon(), QStringLiteral("🎨"));
    EXPECT_EQ(sheet.color(), QStringLiteral("#EF4444"));
    // This form gives no notice of the failure. The end of busy and the missing created signal are
    // what can be seen.
    EXPECT_TRUE(world.notices.shown.isEmpty());
}

} // namespace
