/*
 * Drives CollectionDetailController against localbase, with the repositories preparing the rows
 * and the router standing in for navigation. Tests go through openScreen, which returns once the
 * first load has ended, whether it succeeded or failed. Those that depend on live reports then
 * wait in listening() until the realtime channel has joined, because a change made earlier could
 * go unnoticed. Where two users matter, two ScreenWorld objects act as two separate installations.
 */
#include "screens/screen_support.h"

#include "features/collection_detail/collection_detail_controller.h"
#include "repositories/collection_repository.h"
#include "repositories/item_repository.h"
#include "services/realtime_service.h"

#include "supabase/realtime.h"

#include <QSignalSpy>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

using namespace kepto;
using namespace kepto::test;

namespace {

// A screen on `world` for collection `id`, its first load finished.
std::unique_ptr<CollectionDetailController> openScreen(ScreenWorld& world, const QString& id)
{
    auto screen = std::make_unique<CollectionDetailController>();
    // The services go in before the id: no load is requested explicitly, so setting the id is what
    // starts it, and the load needs the backend.
    screen->setServices(&world.services);
    screen->setCollectionId(id);
    // An EXPECT because ASSERT can only be used in functions returning void. After a timeout the
    // screen is still returned and the test goes on.
    EXPECT_TRUE(waitUntil([&] { return !screen->loading(); }));
    return screen;
}

// The ids in the order the model holds them, so that comparing lists checks the sorting too.
QStringList shownIds(CollectionDetailController& screen)
{
    QStringList ids;
    for (const Item& item : screen.items()->items())
        ids.append(item.id());
    return ids;
}

// The service and its channel may both be null until the subscription has been set up, so each is
// tested before the next is used. False means the wait ran out.
bool listening(CollectionDetailController& screen)
{
    return waitUntil([&] { return screen.realtime() && screen.realtime()->channel() && screen.realtime()->channel()->isJoined(); });
}

// A link nobody serves: saving it still works, with no metadata.
QString deadLink(const QString& path)
{
    // A closed port refuses at once, so the metadata lookup fails quickly and without reaching the
    // internet.
    return QStringLiteral("http://127.0.0.1:%1%2").arg(TestHttpServer::closedPort()).arg(path);
}

} // namespace

TEST(CollectionScreen, LoadShowsTheCollectionAndItsItemsNewestFirst)
{
    ScreenWorld world;
    const Collection c = await(CollectionRepository(world.supabase()).create(QStringLiteral("읽을거리"), QStringLiteral("📚"),
                                                                              QStringLiteral("#10B981")));
    ItemRepository items(world.supabase());
    // Each save is awaited before the next, which gives the two rows a definite age.
    const Item older = await(items.addUnlocked(c.id(), deadLink("/a")));
    const Item newer = await(items.addUnlocked(c.id(), deadLink("/b"), QStringLiteral("메모")));

    auto screen = openScreen(world, c.id());
    EXPECT_TRUE(screen->hasCollection());
    EXPECT_EQ(screen->errorText(), QString());
    EXPECT_EQ(screen->name(), QStringLiteral("읽을거리"));
    EXPECT_EQ(screen->icon(), QStringLiteral("📚"));
    EXPECT_EQ(screen->colorText(), QStringLiteral("#10B981"));
    EXPECT_FALSE(screen->shared());
    EXPECT_EQ(screen->countText(), QStringLiteral("2개"));
    EXPECT_EQ(shownIds(*screen), (QStringList{newer.id(), older.id()}));
    // Row 0 is the newer item, the only one saved with a note.
    EXPECT_EQ(screen->items()->data(screen->items()->index(0), ItemListModel::NoteRole).toString(), QStringLiteral("메모"));
}

TEST(CollectionScreen, AnEmptyCollectionCountsZero)
{
    ScreenWorld world;
    const Collection c = await(CollectionRepository(world.supabase()).create(QStringLiteral("빈 것")));
    auto screen = openScreen(world, c.id());
    EXPECT_EQ(screen->countText(), QStringLiteral("0개"));
    EXPECT_EQ(screen->items()->rowCount(), 0);
    // An empty error text is what tells an empty collection from one that failed to load, which
    // also has no rows.
    EXPECT_EQ(screen->errorText(), QString());
}

TEST(CollectionScreen, ACollectionThatIsMissingOrNotTheUsersFailsToLoad)
{
    ScreenWorld me;
    ScreenWorld stranger;
    const Collection theirs = await(CollectionRepository(stranger.supabase()).create(QStringLiteral("남의 것")));
    // A well-formed id with no row, a text that is no id at all, and a real collection of somebody
    // else. All three have to end the same way for the user.
    for (const QString& id : {QUuid::createUuid().toString(QUuid::WithoutBraces), QStringLiteral("not-an-id"), theirs.id()}) {
        SCOPED_TRACE(id.toStdString());
        auto screen = openScreen(me, id);
        EXPECT_FALSE(screen->errorText().isEmpty());
        EXPECT_FALSE(screen->hasCollection());
        EXPECT_EQ(screen->items()->rowCount(), 0);
    }
}

TEST(CollectionScreen, TheErrorTextStaysAfterALaterSuccessfulLoad)
{
    ScreenWorld me;
    ScreenWorld owner;
    CollectionRepository theirs(owner.supabase());
    const Collection c = await(theirs.create(QStringLiteral("나중에 공유")));
    auto screen = openScreen(me, c.id());
    const QString error = screen->errorText();
    ASSERT_FALSE(error.isEmpty());

    // Now the user may see it: the load succeeds, the error stays.
    await(theirs.inviteMember(c.id(), me.installation->email));
    await(theirs.setShared(c.id(), true));
    await(screen->loadAndWait());
    EXPECT_TRUE(screen->hasCollection());
    EXPECT_EQ(screen->name(), QStringLiteral("나중에 공유"));
    // A non-empty error text therefore does not mean that the latest load failed; hasCollection()
    // tells whether there is something to show.
    EXPECT_EQ(screen->errorText(), error);
}

TEST(CollectionScreen, SignedOutTheLoadFailsWithTheStateErrorText)
{
    ScreenWorld world(false);
    // No user means no successful load, yet loading() still has to turn false, or openScreen would
    // report a timeout.
    auto screen = openScreen(world, QUuid::createUuid().toString(QUuid::WithoutBraces));
    EXPECT_FALSE(screen->errorText().isEmpty());
    EXPECT_FALSE(screen->loading());
}

TEST(CollectionScreen, OnlyTheItemScreenReturningTrueReloads)
{
    struct Case {
        QVariant result;
        bool reloads;
        const char* what;
    };
    // The text "true" is the telling row: QVariant::toBool() would turn it into true, so the type
    // has to be checked and not just the converted value.
    const Case cases[] = {
        {QVariant(), false, "nothing"},
        {QVariant(false), false, "false"},
        {QVariant(QStringLiteral("true")), false, "a text"},
        {QVariant(true), true, "true"},
    };
    ScreenWorld world;
    const Collection c = await(CollectionRepository(world.supabase()).create(QStringLiteral("항목")));
    const Item item = await(ItemRepository(world.supabase()).addUnlocked(c.id(), deadLink("/x")));
    // Puts the collection route underneath, so that popping the item screen has somewhere to
    // return to.
    world.router.navigate(QStringLiteral("/collection/") + c.id());
    auto screen = openScreen(world, c.id());
    // The subscription is up before the counting starts, so its start cannot fall into the counted
    // stretch.
    ASSERT_TRUE(listening(*screen));
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Taken anew for each case, as the last one raises the count.
        const int before = screen->itemRequests();
        screen->openItem(item.id());
        EXPECT_EQ(world.router.location(), QStringLiteral("/item/") + item.id());
        world.router.pop(k.result);
        if (k.reloads) {
            ASSERT_TRUE(waitUntil([&] { return screen->itemRequests() == before + 1; }));
        }
        // Give a stray request the time to show.
        QTest::qWait(200);
        // For the reloading case the wait above has already seen one more request; checking again
        // after the pause rules out a second. With 1 before, true must leave 2 and the other
        // results 1.
        EXPECT_EQ(screen->itemRequests(), before + (k.reloads ? 1 : 0));
    }
}

TEST(CollectionScreen, TheSavedItemComesFirstWithoutARequest)
{
    ScreenWorld world;
    const Collection c = await(CollectionRepository(world.supabase()).create(QStringLiteral("저장")));
    const Item existing = await(ItemRepository(world.supabase()).addUnlocked(c.id(), deadLink("/old")));
    auto screen = openScreen(world, c.id());
    const int before = screen->itemRequests();

    // What the save screen hands back; no row behind it, so no live report follows.
    const Item saved = Item::fromRow({{"id", "saved-1"},
                                      {"collection_id", c.id().toStdString()},
                                      {"created_by", world.installation->userId().toStdString()},
                                      {"url", "https://example.com/new"},
                                      {"title", "새 글"}});
    screen->saveLink();
    EXPECT_EQ(world.router.location(), QStringLiteral("/save?collection=") + c.id());
    EXPECT_EQ(world.router.top().query.value(QStringLiteral("collection")), c.id());
    // The item travels inside a QVariant under its own type, which is how the screen recognises
    // it.
    world.router.pop(QVariant::fromValue(saved));
    ASSERT_TRUE(waitUntil([&] { return screen->items()->rowCount() == 2; }));
    EXPECT_EQ(shownIds(*screen), (QStringList{QStringLiteral("saved-1"), existing.id()}));
    EXPECT_EQ(screen->countText(), QStringLiteral("2개"));
    // The new row and the count of two come from the returned item alone; the backend still holds
    // one row, so a reload would have lost it.
    EXPECT_EQ(screen->itemRequests(), before);

    // Anything else handed back changes nothing.
    screen->saveLink();
    // The right id but as a text: it is not an item and must not be taken for one.
    world.router.pop(QStringLiteral("saved-1"));
    QTest::qWait(100);
    EXPECT_EQ(screen->items()->rowCount(), 2);
}

TEST(CollectionScreen, ChangesByAnotherMemberRefreshTheOpenScreen)
{
    ScreenWorld me;
    ScreenWorld other;
    CollectionRepository mine(me.supabase());
    const Collection c = await(mine.create(QStringLiteral("함께")));
    await(mine.inviteMember(c.id(), other.installation->email));
    await(mine.setShared(c.id(), true));
    auto screen = openScreen(me, c.id());
    // Has to come before the other member's first change, which is reported only to channels that
    // have joined.
    ASSERT_TRUE(listening(*screen));
    ItemRepository theirItems(other.supabase());

    const Item added = await(theirItems.addUnlocked(c.id(), deadLink("/theirs")));
    ASSERT_TRUE(waitUntil([&] { return shownIds(*screen) == QStringList{added.id()}; }));

    await(theirItems.updateNote(added.id(), QStringLiteral("고쳤어요")));
    // The row count is checked first, so row 0 exists when it is read; the list may be in the
    // middle of a refresh.
    ASSERT_TRUE(waitUntil([&] {
        return screen->items()->rowCount() == 1 &&
               screen->items()->data(screen->items()->index(0), ItemListModel::NoteRole).toString() == QStringLiteral("고쳤어요");
    }));

    await(theirItems.softDelete(added.id()));
    ASSERT_TRUE(waitUntil([&] { return screen->items()->rowCount() == 0; }));
    EXPECT_EQ(screen->countText(), QStringLiteral("0개"));
}

TEST(CollectionScreen, GoingAwayEndsTheSubscription)
{
    ScreenWorld world;
    const Collection c = await(CollectionRepository(world.supabase()).create(QStringLiteral("닫기")));
    auto screen = openScreen(world, c.id());
    ASSERT_TRUE(listening(*screen));
    QPointer<supa::RealtimeChannel> channel = screen->realtime()->channel();
    // Exactly one channel belongs to the screen, so an empty list afterwards can only mean that it
    // was taken down.
    ASSERT_EQ(world.installation->client().realtime().channels().size(), 1);
    screen.reset();
    // Polled, because leaving the channel may need the event loop after the screen is destroyed.
    EXPECT_TRUE(waitUntil([&] { return world.installation->client().realtime().channels().isEmpty(); }));
}

TEST(CollectionScreen, PullingDownReloadsAndKeepsTheIndicatorUntilItEnds)
{
    ScreenWorld world;
    const Collection c = await(CollectionRepository(world.supabase()).create(QStringLiteral("당김")));
    auto screen = openScreen(world, c.id());
    // Saved after the first load, so it has to arrive through a later one.
    const Item item = await(ItemRepository(world.supabase()).addUnlocked(c.id(), deadLink("/pulled")));
    QSignalSpy refreshing(screen.get(), &CollectionDetailController::refreshingChanged);
    screen->refresh();
    // The indicator is on as soon as refresh() returns, before any reply.
    EXPECT_TRUE(screen->refreshing());
    ASSERT_TRUE(waitUntil([&] { return !screen->refreshing(); }));
    EXPECT_TRUE(shownIds(*screen).contains(item.id()));
    // One signal for on and one for off; more would make the indicator flicker.
    EXPECT_EQ(refreshing.count(), 2);
}

TEST(CollectionScreen, BackClosesTheScreenOrGoesHomeWhenNothingIsBeneath)
{
    ScreenWorld world;
    const Collection c = await(CollectionRepository(world.supabase()).create(QStringLiteral("뒤로")));
    auto screen = openScreen(world, c.id());
    // navigate starts a new stack and open puts a page on top, which gives the depth of two.
    world.router.navigate(QStringLiteral("/"));
    world.router.open(QStringLiteral("/collection/") + c.id());
    ASSERT_EQ(world.router.depth(), 2);
    screen->back();
    EXPECT_EQ(world.router.depth(), 1);
    EXPECT_EQ(world.router.location(), QStringLiteral("/"));

    // Now the collection is the only page. There is nothing to close, so back() goes home instead.
    world.router.navigate(QStringLiteral("/collection/") + c.id());
    screen->back();
    EXPECT_EQ(world.router.location(), QStringLiteral("/"));
}
