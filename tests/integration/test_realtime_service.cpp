/*
 * Checks that RealtimeService delivers the item changes of one collection at a time, using two
 * accounts on localbase. The owner subscribes, the member writes through ItemRepository, and the
 * callbacks record what arrives. Events come some time after the write, so the tests wait for a
 * count with waitUntil. That something does not arrive cannot be waited for; it is shown by a
 * later event that does arrive, or by a second subscriber that hears the change.
 */
#include "integration/datalayer_support.h"

#include "repositories/collection_repository.h"
#include "repositories/item_repository.h"
#include "services/realtime_service.h"

#include "supabase/realtime.h"

#include <gtest/gtest.h>

using namespace kepto;
using namespace kepto::test;
using Json = nlohmann::ordered_json;

namespace {

// The owner watches; a second user, member of both shared collections, makes the changes.
class LiveItems : public ::testing::Test {
protected:
    // The member needs both steps, the invitation and the shared flag: a membership alone does not
    // show a collection that is not shared.
    void SetUp() override
    {
        owner = signedInInstallation(env, QStringLiteral("watcher"));
        member = signedInInstallation(env, QStringLiteral("editor"));
        CollectionRepository collections(*owner->supabase);
        watched = await(collections.create(QStringLiteral("지켜봄")));
        other = await(collections.create(QStringLiteral("다른 것")));
        for (const Collection& c : {watched, other}) {
            await(collections.inviteMember(c.id(), member->email));
            await(collections.setShared(c.id(), true));
        }
    }

    // Returns once the row is stored, which may be before the watcher hears of it.
    Item addByMember(const Collection& c, const QString& path)
    {
        return await(ItemRepository(*member->supabase).addUnlocked(c.id(), url + path));
    }

    // Subscribing returns before the server has confirmed the channel. The tests wait here before
    // writing, so that a change is not made ahead of the subscription.
    static bool joined(supa::RealtimeChannel* channel)
    {
        return waitUntil([channel] { return channel->isJoined(); });
    }

    LocalbaseEnv env = LocalbaseEnv::load();
    std::unique_ptr<Installation> owner;
    std::unique_ptr<Installation> member;
    Collection watched;
    Collection other;
    // Nothing listens on this port, so the page lookup fails and the item is saved without page
    // data. The path alone tells items apart.
    const QString url = QStringLiteral("http://127.0.0.1:%1").arg(TestHttpServer::closedPort());
};

} // namespace

TEST_F(LiveItems, ChangesOfTheWatchedCollectionArriveOnceEach)
{
    RealtimeService live(*owner->supabase);
    QList<Json> events;
    supa::RealtimeChannel* channel = live.subscribeItems(watched.id(), [&](const Json& e) { events.append(e); });
    ASSERT_EQ(channel->topic(), QStringLiteral("realtime:items:") + watched.id());
    ASSERT_TRUE(joined(channel));

    // A change elsewhere first: had it arrived, it would come before the watched one.
    addByMember(other, "/elsewhere");
    const Item added = addByMember(watched, "/here");
    // Waiting for each event before the next write fixes their order in the list.
    ASSERT_TRUE(waitUntil([&] { return !events.isEmpty(); }));
    await(ItemRepository(*member->supabase).updateNote(added.id(), QStringLiteral("고침")));
    // At least two, not exactly two: a duplicate then reaches the exact count below instead of
    // ending in a timeout here.
    ASSERT_TRUE(waitUntil([&] { return events.size() >= 2; }));
    await(ItemRepository(*member->supabase).softDelete(added.id()));
    ASSERT_TRUE(waitUntil([&] { return events.size() >= 3; }));

    ASSERT_EQ(events.size(), 3);
    EXPECT_EQ(events[0]["eventType"], "INSERT");
    EXPECT_EQ(events[0]["new"]["url"], (url + "/here").toStdString());
    EXPECT_EQ(events[1]["eventType"], "UPDATE");
    EXPECT_EQ(events[1]["new"]["note"], "고침");
    // A soft delete keeps the row and sets a column, so it arrives as an update, not as a delete.
    EXPECT_EQ(events[2]["eventType"], "UPDATE");
    for (const Json& e : events)
        EXPECT_EQ(e["new"]["collection_id"], watched.id().toStdString());
    // Ends the subscription while events, which the callback refers to, still exists.
    await(live.dispose());
}

TEST_F(LiveItems, NothingArrivesAfterUnsubscribing)
{
    RealtimeService live(*owner->supabase);
    int calls = 0;
    supa::RealtimeChannel* channel = live.subscribeItems(watched.id(), [&](const Json&) { ++calls; });
    ASSERT_TRUE(joined(channel));
    addByMember(watched, "/before");
    // Shows that the callback worked, so its later silence comes from unsubscribing.
    ASSERT_TRUE(waitUntil([&] { return calls == 1; }));

    await(live.unsubscribeItems());
    // The channel must be gone from the service and from the client's own list.
    EXPECT_EQ(live.channel(), nullptr);
    EXPECT_TRUE(owner->client().realtime().channels().isEmpty());

    // The member's own subscription is the witness that the change was broadcast.
    RealtimeService witness(*member->supabase);
    int witnessed = 0;
    ASSERT_TRUE(joined(witness.subscribeItems(watched.id(), [&](const Json&) { ++witnessed; })));
    addByMember(watched, "/after");
    ASSERT_TRUE(waitUntil([&] { return witnessed == 1; }));
    EXPECT_EQ(calls, 1);
    await(live.unsubscribeItems()); // nothing left to remove
    await(witness.dispose());
}

TEST_F(LiveItems, SubscribingAgainReplacesTheChannel)
{
    RealtimeService live(*owner->supabase);
    QList<QString> heard;
    supa::RealtimeChannel* first =
        live.subscribeItems(watched.id(), [&](const Json&) { heard.append(QStringLiteral("watched")); });
    ASSERT_TRUE(joined(first));
    supa::RealtimeChannel* second =
        live.subscribeItems(other.id(), [&](const Json&) { heard.append(QStringLiteral("other")); });
    ASSERT_TRUE(joined(second));
    // The service points to the new channel straight away; the client may need a moment to drop
    // the old one, hence the wait that follows.
    EXPECT_EQ(live.channel(), second);
    ASSERT_TRUE(waitUntil([&] { return owner->client().realtime().channels().size() == 1; }));

    // The change in the dropped collection is made first, so a subscription still alive would be
    // expected to report it before "other".
    addByMember(watched, "/a");
    addByMember(other, "/b");
    ASSERT_TRUE(waitUntil([&] { return !heard.isEmpty(); }));
    // Comparing the whole list also rules out a second call for the same change.
    EXPECT_EQ(heard, QList<QString>{QStringLiteral("other")});
    await(live.dispose());
}
