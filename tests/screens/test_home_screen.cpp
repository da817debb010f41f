/*
 * Runs the home controller through its loads, stored view choices, row states and navigation.
 * startedHome returns once the first load has ended, so what a test stores beforehand belongs to
 * that load, and what it stores later needs another one to show. View choices pass from the
 * controller into the world's preferences, and a second controller on the same world shows which
 * of them survive. Tests that count loads attach their spy after the first load, which leaves it
 * out of the count. The world is declared before the controller, which holds a pointer to its
 * services.
 */
#include "screens/screen_support.h"

#include "features/home/home_controller.h"
#include "repositories/collection_repository.h"
#include "repositories/item_repository.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace kepto;
using namespace kepto::test;

namespace {

// A controller on the world's services, its first load finished.
std::unique_ptr<HomeController> startedHome(ScreenWorld& world)
{
    auto home = std::make_unique<HomeController>();
    home->setServices(&world.services);
    EXPECT_TRUE(waitUntil([&] { return !home->loading(); }));
    return home;
}

// Looks a value up by collection id, so the tests do not depend on the row order.
QVariant role(HomeController& home, const QString& id, CollectionListModel::Role r)
{
    return home.collections()->valueOf(id, r);
}

} // namespace

TEST(HomeScreen, LoadCountsEveryCollectionIncludingSharedOnesAndGivesEachItsPreviews)
{
    TestHttpServer pages;
    servePage(pages, "/pic", "사진 있는 글", "설명", "https://img.example/p.png");
    // Nothing listens on this port, so the page cannot be read. The item is still saved and
    // counted, but has no picture.
    const QString unreachable = QStringLiteral("http://127.0.0.1:%1/gone").arg(TestHttpServer::closedPort());

    ScreenWorld me;
    ScreenWorld friendWorld;
    CollectionRepository mine(me.supabase());
    ItemRepository myItems(me.supabase());
    const Collection pictures = await(mine.create(QStringLiteral("사진")));
    const Collection bare = await(mine.create(QStringLiteral("빈 것")));
    await(myItems.addUnlocked(pictures.id(), pages.url("/pic")));
    await(myItems.addUnlocked(pictures.id(), unreachable));

    CollectionRepository theirs(friendWorld.supabase());
    const Collection shared = await(theirs.create(QStringLiteral("함께")));
    await(ItemRepository(friendWorld.supabase()).addUnlocked(shared.id(), unreachable));
    await(theirs.inviteMember(shared.id(), me.installation->email));
    await(theirs.setShared(shared.id(), true));

    auto home = startedHome(me);
    EXPECT_TRUE(home->hasCollections());
    // Two collections of my own and the shared one make 3. Two items in the first and one in the
    // shared collection make 3 saved.
    EXPECT_EQ(home->countLine(), QStringLiteral("컬렉션 3개 · 3개 저장"));
    EXPECT_EQ(home->collections()->rowCount(), 3);
    // Two items but one preview: the unreachable page adds no empty entry.
    EXPECT_EQ(role(*home, pictures.id(), CollectionListModel::PreviewsRole).toStringList(),
              QStringList{QStringLiteral("https://img.example/p.png")});
    EXPECT_EQ(role(*home, bare.id(), CollectionListModel::PreviewsRole).toStringList(), QStringList());
    EXPECT_EQ(role(*home, shared.id(), CollectionListModel::SharedRole).toBool(), true);
    EXPECT_EQ(role(*home, pictures.id(), CollectionListModel::ItemsCountRole).toLongLong(), 2);
}

TEST(HomeScreen, NoCollectionsAndFailedLoadsShowTheEmptyHeader)
{
    // A failed load must also end the loading state, or startedHome would wait in vain. It then
    // shows the same header as an account with nothing in it.
    for (const bool signedIn : {true, false}) {
        SCOPED_TRACE(signedIn ? "signed in, nothing made" : "signed out");
        ScreenWorld world(signedIn);
        auto home = startedHome(world);
        EXPECT_FALSE(home->hasCollections());
        EXPECT_EQ(home->countLine(), QStringLiteral("링크를 한 곳에 모아보세요"));
        EXPECT_EQ(home->collections()->rowCount(), 0);
    }
}

TEST(HomeScreen, StoredViewChoicesAreReadClampedAndPinnedRowsStartOpen)
{
    struct Case {
        // No value means the key is never written, which differs from storing a number out of
        // range.
        std::optional<qint64> stored;
        int columns;
    };
    // Columns stay within 2 to 5: a stored 7 comes down to 5, 1 goes up to 2, a missing value
    // gives 2, and 4 is kept.
    for (const Case& c : {Case{7, 5}, Case{1, 2}, Case{std::nullopt, 2}, Case{4, 4}}) {
        SCOPED_TRACE(c.stored ? *c.stored : -1);
        ScreenWorld world;
        if (c.stored)
            world.preferences.setInt(QStringLiteral("home_columns"), *c.stored);
        // The order is kept as stored, not sorted. No collection has these ids, and the load does
        // not drop them.
        world.preferences.setStringList(QStringLiteral("home_pinned"), {"b", "a"});
        auto home = startedHome(world);
        EXPECT_EQ(home->columns(), c.columns);
        EXPECT_FALSE(home->listMode());
        EXPECT_EQ(home->pinnedIds(), (QStringList{"b", "a"}));
        EXPECT_TRUE(home->isExpanded("a") && home->isExpanded("b"));
        EXPECT_FALSE(home->isExpanded("c"));
    }
}

TEST(HomeScreen, AnUnreadablePreferenceLeavesTheStartValues)
{
    ScreenWorld world;
    // Text is stored under a key that is read as a number. The list choice below is well formed,
    // yet it is not applied either: one unreadable value leaves both at their start values.
    world.preferences.setString(QStringLiteral("home_columns"), QStringLiteral("four"));
    world.preferences.setBool(QStringLiteral("home_list"), true);
    auto home = startedHome(world);
    EXPECT_EQ(home->columns(), 2);
    EXPECT_FALSE(home->listMode());
}

TEST(HomeScreen, ViewChoicesAreStoredAndSurviveANewScreen)
{
    // The inner block destroys the first controller before the next one opens, so only the
    // preferences can carry the choices over.
    ScreenWorld world;
    {
        auto home = startedHome(world);
        home->chooseList();
        EXPECT_EQ(world.preferences.getBool("home_list"), true);
        home->togglePin("x");
        home->togglePin("y");
        home->toggleExpand("z");
        // Choosing columns from list mode goes back to the grid and stores both.
        home->chooseColumns(4);
        EXPECT_EQ(world.preferences.getInt("home_columns"), 4);
        EXPECT_EQ(world.preferences.getBool("home_list"), false);
        // 9 is cut to 5. The switch to the list that follows leaves the column count alone, so the
        // next screen has both 5 columns and list mode.
        home->chooseColumns(9);
        EXPECT_EQ(home->columns(), 5);
        home->chooseList();
    }
    auto again = startedHome(world);
    EXPECT_EQ(again->columns(), 5);
    EXPECT_TRUE(again->listMode());
    EXPECT_EQ(again->pinnedIds(), (QStringList{"x", "y"}));
    // These two are open because they are pinned. The row z was opened by hand, which is not
    // stored, so it starts closed.
    EXPECT_TRUE(again->isExpanded("x") && again->isExpanded("y"));
    EXPECT_FALSE(again->isExpanded("z"));
    EXPECT_EQ(world.preferences.getStringList("home_pinned"), (QStringList{"x", "y"}));
}

TEST(HomeScreen, PinAndExpandRules)
{
    enum Action { pin, expand };
    struct Step {
        Action action;
        bool pinned;   // afterwards
        bool expanded; // afterwards
        const char* what;
    };
    // The steps run in order on one row, each starting from the state the previous one left, so
    // their order matters.
    const Step steps[] = {
        {expand, false, true, "a closed row opens"},
        {expand, false, false, "an open row closes"},
        {pin, true, true, "pinning a closed row opens it"},
        {expand, true, true, "a pinned row does not close"},
        {pin, false, true, "unpinning leaves it open"},
        {expand, false, false, "then it closes again"},
    };
    ScreenWorld world;
    auto home = startedHome(world);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // The question mark stands for a key never written, which keeps it apart from a stored
        // empty list. The first two steps must leave the key unwritten, while unpinning must store
        // an empty list.
        const QStringList storedBefore = world.preferences.getStringList("home_pinned").value_or(QStringList{"?"});
        step.action == pin ? home->togglePin("c") : home->toggleExpand("c");
        EXPECT_EQ(home->isPinned("c"), step.pinned);
        EXPECT_EQ(home->isExpanded("c"), step.expanded);
        const QStringList stored = world.preferences.getStringList("home_pinned").value_or(QStringList{"?"});
        if (step.action == pin)
            EXPECT_EQ(stored, step.pinned ? QStringList{"c"} : QStringList{});
        else
            EXPECT_EQ(stored, storedBefore) << "opening or closing a row is not stored";
    }
}

TEST(HomeScreen, RowStatesReachTheModel)
{
    ScreenWorld world;
    // The roles are read from a model row, so a real collection is needed here, unlike for the
    // made-up ids above.
    const Collection c = await(CollectionRepository(world.supabase()).create(QStringLiteral("행")));
    auto home = startedHome(world);
    home->togglePin(c.id());
    EXPECT_TRUE(role(*home, c.id(), CollectionListModel::PinnedRole).toBool());
    EXPECT_TRUE(role(*home, c.id(), CollectionListModel::ExpandedRole).toBool());
}

TEST(HomeScreen, ReturningFromACollectionReloadsButNotFromSearchOrSettings)
{
    ScreenWorld world;
    CollectionRepository repository(world.supabase());
    const Collection c = await(repository.create(QStringLiteral("하나")));
    auto home = startedHome(world);
    ASSERT_EQ(home->countLine(), QStringLiteral("컬렉션 1개 · 0개 저장"));
    QSignalSpy loads(home.get(), &HomeController::loaded);
    // Counts loads at their start, while the spy counts finished ones. Together they would show a
    // load that began but never published.
    const quint64 started = home->loadsStarted();

    // Gives a reload something new to show: the header says 1 until a load runs, and 2 afterwards.
    await(repository.create(QStringLiteral("둘")));
    home->openSearch();
    EXPECT_EQ(world.router.location(), QStringLiteral("/search"));
    world.router.pop();
    home->openSettings();
    EXPECT_EQ(world.router.location(), QStringLiteral("/settings"));
    world.router.pop();
    home->openCollection(c.id());
    EXPECT_EQ(world.router.location(), QStringLiteral("/collection/") + c.id());
    world.router.pop();
    ASSERT_TRUE(waitUntil([&] { return loads.count() == 1; }));
    // Earlier returns would have started their loads before this one.
    EXPECT_EQ(home->loadsStarted(), started + 1);
    EXPECT_EQ(home->countLine(), QStringLiteral("컬렉션 2개 · 0개 저장"));
}

TEST(HomeScreen, ASaveElsewhereRefreshesCountsAndPreviews)
{
    TestHttpServer pages;
    servePage(pages, "/pic", "사진 있는 글", "설명", "https://img.example/q.png");
    ScreenWorld world;
    const Collection c = await(CollectionRepository(world.supabase()).create(QStringLiteral("하나")));
    auto home = startedHome(world);
    ASSERT_EQ(home->countLine(), QStringLiteral("컬렉션 1개 · 0개 저장"));
    QSignalSpy loads(home.get(), &HomeController::loaded);

    // Quick save and the save screen both store through the repository; home is not
    // told by either and still shows the new count and picture.
    ItemRepository items(world.supabase());
    // The same address saved twice gives two items, so the count must reach 2.
    await(items.addUnlocked(c.id(), pages.url("/pic")));
    await(items.addUnlocked(c.id(), pages.url("/pic")));
    // Waits for the final text, not for a number of loads: the two saves may be picked up by one
    // load or by several.
    ASSERT_TRUE(waitUntil([&] { return home->countLine() == QStringLiteral("컬렉션 1개 · 2개 저장"); }))
        << home->countLine().toStdString();
    EXPECT_GE(loads.count(), 1);
    EXPECT_EQ(role(*home, c.id(), CollectionListModel::PreviewsRole).toStringList().value(0),
              QStringLiteral("https://img.example/q.png"));
}

TEST(HomeScreen, TheNewestLoadWinsAndRefreshWaitsForIt)
{
    ScreenWorld world;
    auto home = startedHome(world);
    await(CollectionRepository(world.supabase()).create(QStringLiteral("새것")));
    QSignalSpy loads(home.get(), &HomeController::loaded);
    // Both calls run before the event loop turns again, so the second load starts while the first
    // is still under way. The first must then publish nothing, and the refreshing state must last
    // until the second ends.
    home->refresh();
    home->collectionCreated();
    EXPECT_TRUE(home->refreshing());
    ASSERT_TRUE(waitUntil([&] { return !home->loading(); }));
    EXPECT_FALSE(home->refreshing());
    EXPECT_EQ(loads.count(), 1) << "only the newest load publishes";
    EXPECT_EQ(home->countLine(), QStringLiteral("컬렉션 1개 · 0개 저장"));
}

TEST(HomeScreen, HotkeyIntroIsDueOnTheFirstVisitOnly)
{
    ScreenWorld world;
    const auto first = startedHome(world);
    // Waited for separately, because startedHome waits only for the load.
    ASSERT_TRUE(waitUntil([&] { return first->hotkeyIntroPending(); }));
    EXPECT_EQ(first->hotkeyText(), HotkeyService::display(HotkeyService::defaults(HotkeyAction::openSave)));
    // The flag is stored as soon as the intro is due, before it is opened, so an intro that was
    // never opened would not come back either.
    EXPECT_EQ(world.preferences.getBool("hotkey_intro_shown"), true);
    first->hotkeyIntroOpened();
    EXPECT_FALSE(first->hotkeyIntroPending());

    const auto second = startedHome(world);
    EXPECT_FALSE(second->hotkeyIntroPending());
}

TEST(HomeScreen, CardAspectFollowsTheColumns)
{
    // Covers each column count that the view choice allows, 2 to 5.
    const std::pair<int, double> table[] = {{2, 0.84}, {3, 0.86}, {4, 0.9}, {5, 0.95}};
    for (const auto& [columns, aspect] : table)
        EXPECT_DOUBLE_EQ(HomeController::aspectFor(columns), aspect) << columns;
}
