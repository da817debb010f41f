// Lists longer than one backend answer (1,000 rows at most): the collection screen reads
// its items a page at a time, and home reads every collection, page after page.

#include "screens/screen_support.h"

#include "features/collection_detail/collection_detail_controller.h"
#include "features/home/home_controller.h"
#include "repositories/collection_repository.h"
#include "repositories/item_repository.h"
#include "services/realtime_service.h"

#include "supabase/realtime.h"

#include <QSet>
#include <QUuid>

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <vector>

using namespace kepto;
using namespace kepto::test;

namespace {

using Json = nlohmann::ordered_json;

// Rows written by one statement: they share one position and one created_at.
struct Batch {
    int count;
    int position;
};

struct Seeded {
    QStringList expected; // every id, in the listing order
};

// Inserts each batch with one request, oldest batch first, and works out the order the
// list must have: position ascending, newer batch first, then id (a uuid's text sorts as
// its bytes do).
Seeded seed(ScreenWorld& world, const QString& collectionId, const std::vector<Batch>& batches)
{
    std::vector<std::tuple<int, int, QString>> keys;
    for (size_t b = 0; b < batches.size(); ++b) {
        Json rows = Json::array();
        for (int i = 0; i < batches[b].count; ++i) {
            const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
            Json row = Json::object();
            row["id"] = id.toStdString();
            row["collection_id"] = collectionId.toStdString();
            row["created_by"] = world.installation->userId().toStdString();
            row["url"] = QStringLiteral("https://example.com/%1/%2").arg(b).arg(i).toStdString();
            row["position"] = batches[b].position;
            rows.push_back(row);
            keys.emplace_back(batches[b].position, -int(b), id);
        }
        await(world.installation->client().from(QStringLiteral("items")).insert(rows).execute());
    }
    std::sort(keys.begin(), keys.end());
    Seeded seeded;
    for (const auto& key : keys)
        seeded.expected.append(std::get<2>(key));
    return seeded;
}

QStringList idsOf(const QList<Item>& items)
{
    QStringList ids;
    for (const Item& item : items)
        ids.append(item.id());
    return ids;
}

QStringList shownIds(CollectionDetailController& screen) { return idsOf(screen.items()->items()); }

std::unique_ptr<CollectionDetailController> openScreen(ScreenWorld& world, const QString& id)
{
    auto screen = std::make_unique<CollectionDetailController>();
    screen->setServices(&world.services);
    screen->setCollectionId(id);
    EXPECT_TRUE(waitUntil([&] { return !screen->loading(); }));
    return screen;
}

// Asks for pages as a view scrolled to the end would, until none remain.
void scrollToTheEnd(CollectionDetailController& screen, int limit)
{
    for (int asked = 0; screen.hasMore(); ++asked) {
        ASSERT_LT(asked, limit) << "the pages do not end";
        await(screen.loadMoreAndWait());
    }
}

struct PagingCase {
    const char* name;
    std::vector<Batch> batches;
};

// `first`, then `singles` items written one by one (each with a time of its own).
std::vector<Batch> thenSingles(std::vector<Batch> first, int singles)
{
    first.insert(first.end(), size_t(singles), Batch{1, 0});
    return first;
}

void PrintTo(const PagingCase& c, std::ostream* os) { *os << c.name; }

class CollectionPages : public ::testing::TestWithParam<PagingCase> {};

} // namespace

TEST_P(CollectionPages, EveryItemIsReadOnceInOrderAndOnlyThePagesAskedFor)
{
    ScreenWorld world;
    const Collection c = await(CollectionRepository(world.supabase()).create(QStringLiteral("많이")));
    const Seeded seeded = seed(world, c.id(), GetParam().batches);
    const int total = int(seeded.expected.size());

    // The repository reads every page.
    EXPECT_EQ(idsOf(await(ItemRepository(world.supabase()).listByCollection(c.id()))), seeded.expected);

    // The screen reads one page to start with, and counts the whole collection.
    auto screen = openScreen(world, c.id());
    ASSERT_EQ(screen->errorText(), QString());
    EXPECT_EQ(screen->pageLoads(), 1);
    EXPECT_EQ(shownIds(*screen), seeded.expected.mid(0, kPageSize));
    EXPECT_EQ(screen->hasMore(), total >= kPageSize);
    EXPECT_EQ(screen->countText(), QString::number(total) + QStringLiteral("개"));

    // Then one more page each time the view nears its end: nothing missing, nothing twice.
    scrollToTheEnd(*screen, total / kPageSize + 1);
    EXPECT_EQ(shownIds(*screen), seeded.expected);
    EXPECT_EQ(screen->pageLoads(), total / kPageSize + 1);
    EXPECT_EQ(screen->countText(), QString::number(total) + QStringLiteral("개"));

    // With none left, asking again reads nothing.
    await(screen->loadMoreAndWait());
    EXPECT_EQ(screen->pageLoads(), total / kPageSize + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, CollectionPages,
    ::testing::Values(
        // Every page edge falls between rows with equal position and time.
        PagingCase{"OneStatement", {{2500, 0}}},
        // Times and positions change inside pages, and a later position sits among them.
        PagingCase{"TimesAndPositions", {{1100, 0}, {150, 2}, {1150, 0}, {100, -1}}},
        // A position ends exactly on a page edge; the last page holds one item.
        PagingCase{"PositionEndsOnAnEdge", {{200, 0}, {200, 1}, {1, 1}}},
        // A page edge between items of their own times, the next one inside a shared time.
        PagingCase{"OwnTimesThenOneStatement", thenSingles({{150, 0}}, 260)}),
    [](const ::testing::TestParamInfo<PagingCase>& info) { return std::string(info.param.name); });

TEST(CollectionPagesLive, ChangesMadeElsewhereShowAndTheViewKeepsItsPlace)
{
    ScreenWorld me;
    ScreenWorld other;
    CollectionRepository mine(me.supabase());
    const Collection c = await(mine.create(QStringLiteral("함께 많이")));
    await(mine.inviteMember(c.id(), other.installation->email));
    await(mine.setShared(c.id(), true));
    const Seeded seeded = seed(me, c.id(), {{1200, 0}});

    auto screen = openScreen(me, c.id());
    ASSERT_TRUE(waitUntil([&] {
        return screen->realtime() && screen->realtime()->channel() && screen->realtime()->channel()->isJoined();
    }));
    // The seed's own live reports may still be arriving and reloading the list; a
    // scroll during a reload reads nothing (the reload keeps the place), so ask again.
    ASSERT_TRUE(waitUntil([&] {
        if (screen->items()->rowCount() < 2 * kPageSize)
            screen->loadMore();
        return screen->items()->rowCount() == 2 * kPageSize;
    }));

    // An item added by another member comes first; as many items stay shown as before.
    ItemRepository theirs(other.supabase());
    const Item added = await(theirs.addUnlocked(
        c.id(), QStringLiteral("http://127.0.0.1:%1/live").arg(TestHttpServer::closedPort())));
    ASSERT_TRUE(waitUntil([&] { return !shownIds(*screen).isEmpty() && shownIds(*screen).first() == added.id(); }));
    EXPECT_EQ(screen->items()->rowCount(), 2 * kPageSize);
    EXPECT_TRUE(screen->hasMore());
    EXPECT_EQ(screen->countText(), QStringLiteral("1201개"));

    // One deleted deep in the pages shown leaves them.
    const QString gone = seeded.expected.at(300);
    ASSERT_TRUE(shownIds(*screen).contains(gone));
    await(theirs.softDelete(gone));
    ASSERT_TRUE(waitUntil([&] { return !shownIds(*screen).contains(gone); }));
    EXPECT_EQ(screen->items()->rowCount(), 2 * kPageSize);
    EXPECT_EQ(screen->countText(), QStringLiteral("1200개"));

    // Scrolling on from there still gives every live item once.
    scrollToTheEnd(*screen, 10);
    QStringList expected = seeded.expected;
    expected.removeOne(gone);
    expected.prepend(added.id());
    EXPECT_EQ(shownIds(*screen), expected);

    // Another member's bulk save reports every row: the screen reads one list at a time
    // and once more for what came meanwhile, not once per row.
    const int readsBefore = screen->itemRequests();
    seed(other, c.id(), {{300, -1}});
    ASSERT_TRUE(waitUntil([&] { return screen->countText() == QStringLiteral("1500개"); }))
        << screen->countText().toStdString();
    waitUntil([] { return false; }, 2000); // the rest of the reports
    EXPECT_LT(screen->itemRequests() - readsBefore, 100);
    EXPECT_EQ(screen->items()->rowCount(), 1200);
}

TEST(HomePages, AUserWithMoreCollectionsThanOneAnswerHoldsSeesThemAll)
{
    ScreenWorld world;
    // One statement: every collection has the same time; positions 0 to 2.
    constexpr int count = 1100;
    Json rows = Json::array();
    std::vector<std::pair<int, QString>> keys;
    for (int i = 0; i < count; ++i) {
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        Json row = Json::object();
        row["id"] = id.toStdString();
        row["name"] = QStringLiteral("모음 %1").arg(i).toStdString();
        row["position"] = i % 3;
        rows.push_back(row);
        keys.emplace_back(i % 3, id);
    }
    await(world.installation->client().from(QStringLiteral("collections")).insert(rows).execute());
    std::sort(keys.begin(), keys.end());
    QStringList expected;
    for (const auto& key : keys)
        expected.append(key.second);

    QStringList listed;
    for (const Collection& c : await(CollectionRepository(world.supabase()).listMine()))
        listed.append(c.id());
    EXPECT_EQ(listed, expected);

    HomeController home;
    home.setServices(&world.services);
    ASSERT_TRUE(waitUntil([&] { return !home.loading(); }));
    EXPECT_EQ(home.collections()->rowCount(), count);
    EXPECT_TRUE(home.countLine().startsWith(QStringLiteral("컬렉션 1100개")));
}
