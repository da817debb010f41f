// supa realtime against localbase: postgres_changes delivery, removal, rejoin after the
// connection drops or goes silent, and the refreshed token.

#include "supabase/client.h"
#include "support/await.h"
#include "support/localbase_env.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gmock/gmock.h>

using namespace kepto::test;
using json = nlohmann::ordered_json;
using supa::ChannelStatus;
using namespace std::chrono_literals;

namespace {

// The conditions read variables that channel callbacks fill. Those callbacks run inside
// processEvents on this thread, so the condition never sees a half-written vector.
bool waitUntil(const std::function<bool()>& done, int ms = 30000)
{
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    return done();
}

// Converts for the JSON values and comparisons below, as nlohmann::json has no conversion of its
// own for QString.
std::string str(const QString& s) { return s.toStdString(); }

// A TCP relay on 127.0.0.1 in front of localbase: it can cut every connection (the server went
// away) or stop passing bytes on them (the connection went silent).
class Relay : public QObject {
public:
    explicit Relay(quint16 upstream)
        : m_upstream(upstream)
    {
        // One signal may stand for several waiting connections, so the loop takes them until
        // nextPendingConnection returns null.
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* down = m_server.nextPendingConnection())
                pair(down);
        });
        // Without a port the system picks a free one, and url() reads it back. Nothing has to be
        // reserved, and test runs side by side don't collide.
        m_server.listen(QHostAddress::LocalHost);
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }

    void dropAll()
    {
        // The list holds QPointers, which turn null when a socket is deleted, hence the check
        // before each use.
        for (const auto& p : std::as_const(m_pairs)) {
            // abort() closes at once and discards unsent data, unlike disconnectFromHost(), which
            // first writes out what is pending.
            if (p.first)
                p.first->abort();
            if (p.second)
                p.second->abort();
        }
        // The listening socket stays open, so the client can connect again straight away and gets
        // a new pair.
        m_pairs.clear();
    }
    void silenceAll()
    {
        // Marks only the sockets that exist now. A later connection has no such property, which
        // reads as false, so a client that reconnects gets a working line while the old one stays
        // mute.
        for (const auto& p : std::as_const(m_pairs)) {
            if (p.first)
                p.first->setProperty("silent", true);
            if (p.second)
                p.second->setProperty("silent", true);
        }
    }

private:
    // Joins an accepted socket to a new one towards the upstream port and copies bytes both ways
    // until either end closes.
    void pair(QTcpSocket* down)
    {
        auto* up = new QTcpSocket(this);
        // An accepted socket belongs to the server object at first; this makes the relay the owner
        // of both ends.
        down->setParent(this);
        m_pairs.append(std::pair<QPointer<QTcpSocket>, QPointer<QTcpSocket>>(down, up));
        auto pass = [](QTcpSocket* from, QTcpSocket* to) {
            // Returns without reading, so the bytes stay in the buffer of the source socket and
            // aren't lost while the other end is still connecting.
            if (from->property("silent").toBool() || to->state() != QAbstractSocket::ConnectedState)
                return;
            to->write(from->readAll());
        };
        // The client may send its request before the upstream connection is up. Those bytes were
        // held back by the check in pass, and no further readyRead need come for them, so they are
        // forwarded here.
        connect(up, &QTcpSocket::connected, down, [=] { pass(down, up); });
        // The context object is the opposite socket, so the connection is gone as soon as either
        // of the two is deleted.
        connect(down, &QTcpSocket::readyRead, up, [=] { pass(down, up); });
        connect(up, &QTcpSocket::readyRead, down, [=] { pass(up, down); });
        // Passes a close on to the other end, so each side sees the loss of its peer as it would
        // without a relay.
        connect(down, &QTcpSocket::disconnected, up, [up] { up->disconnectFromHost(); });
        connect(up, &QTcpSocket::disconnected, down, [down] { down->disconnectFromHost(); });
        // Started last, when all handlers are in place.
        up->connectToHost(QHostAddress::LocalHost, m_upstream);
    }

    quint16 m_upstream;
    QTcpServer m_server;
    QList<std::pair<QPointer<QTcpSocket>, QPointer<QTcpSocket>>> m_pairs;
};

// One delivered change: the eventType of the payload and the row under "new", that is, the row
// after the change.
struct Change {
    std::string type;
    json record;
};

class SupabaseRealtime : public ::testing::Test {
protected:
    // Signs in two users and prepares two collections: one they share and one that only the member
    // belongs to. The owner's traffic goes through the relay and the member's goes direct, so a
    // cut or silenced line hits only the owner, and the member can go on writing.
    void SetUp() override
    {
        // port() gives -1 for an address without an explicit port, so the configured address must
        // name one.
        relay = std::make_unique<Relay>(QUrl(env.url).port());
        supa::ClientOptions ownerOptions;
        ownerOptions.sessionFile = dir.filePath(QStringLiteral("owner.json"));
        // Short intervals, so that a dead line is noticed and replaced well within the 30 s that
        // waitUntil allows.
        ownerOptions.realtime.heartbeatInterval = 500ms;
        ownerOptions.realtime.reconnectDelays = {100ms, 300ms};
        owner = std::make_unique<supa::Client>(QUrl(relay->url()), env.anonKey, ownerOptions);
        supa::ClientOptions memberOptions;
        memberOptions.sessionFile = dir.filePath(QStringLiteral("member.json"));
        member = std::make_unique<supa::Client>(QUrl(env.url), env.anonKey, memberOptions);

        await(signIn(*owner, uniqueEmail("owner")));
        await(signIn(*member, uniqueEmail("member")));
        const QString ownerId = owner->auth().currentUser()->id;
        const QString memberId = member->auth().currentUser()->id;

        // The server assigns the id; select and single make the insert return it as one object. It
        // has to be known before the membership row below can refer to it.
        shared = QString::fromStdString(
            await(owner->from("collections")
                      .insert(json{{"owner_id", str(ownerId)}, {"name", "Shared"}, {"is_shared", true}})
                      .select("id")
                      .single()
                      .execute())["id"]);
        // The membership lets the member add items to the owner's collection and also receive its
        // changes, which the removal test relies on.
        await(owner->from("collection_members")
                  .insert(json{{"collection_id", str(shared)}, {"user_id", str(memberId)}, {"role", "editor"}})
                  .execute());
        // The owner has no membership here, and the channels in these tests filter on the shared
        // collection, so an item added here must not arrive.
        other = QString::fromStdString(
            await(member->from("collections")
                      .insert(json{{"owner_id", str(memberId)}, {"name", "Own"}})
                      .select("id")
                      .single()
                      .execute())["id"]);
    }

    // Both users go through this, each with an address of its own, so neither can pick up the code
    // meant for the other.
    QCoro::Task<void> signIn(supa::Client& c, QString address)
    {
        co_await c.auth().signInWithOtp(address);
        const QString code = co_await latestCode(nam, env, address);
        co_await c.auth().verifyOtp(address, code);
    }

    // Subscribes `client` to the items of `collection`, recording changes and statuses.
    supa::RealtimeChannel* subscribe(supa::Client& client, const QString& collection, std::vector<Change>& changes,
                                     std::vector<ChannelStatus>& statuses)
    {
        supa::RealtimeChannel* ch = client.channel("items:" + collection);
        // Asks for inserts, updates and deletes, but only for rows of one collection: for id 7 the
        // filter reads "collection_id=eq.7".
        ch->onPostgresChanges("*", "public", "items", "collection_id=eq." + collection, [&changes](const json& c) {
              changes.push_back({c["eventType"].get<std::string>(), c["new"]});
          })
            .subscribe([&statuses](ChannelStatus s, const QString&) { statuses.push_back(s); });
        return ch;
    }

    // The member adds an item; its id.
    std::string addItem(const QString& collection, const std::string& title)
    {
        // The member writes and the owner listens, so the change always comes from another user.
        // The call returns when the insert has been answered, which says nothing about delivery;
        // tests must wait for that separately.
        return await(member->from("items")
                         .insert(json{{"collection_id", str(collection)},
                                      {"created_by", str(member->auth().currentUser()->id)},
                                      {"url", "https://example.com/" + title},
                                      {"title", title}})
                         .select("id")
                         .single()
                         .execute())["id"];
    }

    // Statuses are recorded in order with repeats, so a second Subscribed in the list means that
    // the channel joined again.
    static long count(const std::vector<ChannelStatus>& statuses, ChannelStatus s)
    {
        return std::count(statuses.begin(), statuses.end(), s);
    }

    LocalbaseEnv env = LocalbaseEnv::load();
    QNetworkAccessManager nam;
    QTemporaryDir dir;
    // Declared before the clients and so destroyed after them: the owner's connection still has
    // its relay while the client shuts down.
    std::unique_ptr<Relay> relay;
    std::unique_ptr<supa::Client> owner;
    std::unique_ptr<supa::Client> member;
    QString shared;
    QString other;
};

TEST_F(SupabaseRealtime, AChangeByAnotherUserReachesTheSubscriberOnce)
{
    std::vector<Change> changes;
    std::vector<ChannelStatus> statuses;
    supa::RealtimeChannel* ch = subscribe(*owner, shared, changes, statuses);
    ASSERT_TRUE(waitUntil([&] { return ch->isJoined(); }));
    EXPECT_EQ(ch->topic(), "realtime:items:" + shared);

    const std::string id = addItem(shared, "first");
    // Waits for the insert before going on, so that the update below arrives as a change of its
    // own and in a known position.
    ASSERT_TRUE(waitUntil([&] { return !changes.empty(); }));
    addItem(other, "elsewhere"); // another collection: not for this channel
    await(member->from("items").update(json{{"note", "n"}}).eq("id", id.c_str()).execute());
    ASSERT_TRUE(waitUntil([&] { return changes.size() >= 2; }));

    // Had the item of the other collection come through, there would be a third change, or an
    // INSERT in second place instead of the UPDATE.
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].type, "INSERT");
    EXPECT_EQ(changes[0].record["id"], id);
    EXPECT_EQ(changes[0].record["collection_id"], str(shared));
    EXPECT_EQ(changes[1].type, "UPDATE");
    EXPECT_EQ(changes[1].record["note"], "n");
    // A single status also shows that the channel didn't drop and rejoin along the way.
    EXPECT_EQ(statuses, std::vector{ChannelStatus::Subscribed});
}

TEST_F(SupabaseRealtime, NothingArrivesAfterTheChannelIsRemoved)
{
    std::vector<Change> changes, witnessed;
    std::vector<ChannelStatus> statuses, witnessStatuses;
    supa::RealtimeChannel* ch = subscribe(*owner, shared, changes, statuses);
    // The member listens to the same collection over its own connection, as a witness that the
    // change was really sent out.
    subscribe(*member, shared, witnessed, witnessStatuses);
    // Both channels must be joined first, or the silence checked at the end could just mean that
    // nobody was listening yet.
    ASSERT_TRUE(waitUntil([&] { return ch->isJoined() && !witnessStatuses.empty(); }));

    await(owner->removeChannel(ch));
    EXPECT_EQ(statuses, (std::vector{ChannelStatus::Subscribed, ChannelStatus::Closed}));
    EXPECT_TRUE(owner->realtime().channels().isEmpty());
    EXPECT_TRUE(waitUntil([&] { return !owner->realtime().isConnected(); })); // last channel gone: socket closed

    addItem(shared, "after");
    ASSERT_TRUE(waitUntil([&] { return !witnessed.empty(); })); // the change went out
    // One more pass for anything already queued for the owner, so that an empty list means more
    // than that it was read too early.
    QCoreApplication::processEvents();
    EXPECT_TRUE(changes.empty());
}

TEST_F(SupabaseRealtime, ReplacingAChannelOfTheSameTopicKeepsOneDelivery)
{
    std::vector<Change> oldChanges, changes;
    std::vector<ChannelStatus> oldStatuses, statuses;
    supa::RealtimeChannel* first = subscribe(*owner, shared, oldChanges, oldStatuses);
    ASSERT_TRUE(waitUntil([&] { return first->isJoined(); }));
    // Remove without waiting, then subscribe the same topic again at once.
    auto removal = owner->removeChannel(first);
    // Subscribes while the removal is still under way, so the leave of the old channel and the
    // join of the new one overlap on the same topic. The old one's end must not take the new one
    // down.
    supa::RealtimeChannel* second = subscribe(*owner, shared, changes, statuses);
    await(std::move(removal));
    ASSERT_TRUE(waitUntil([&] { return second->isJoined(); }));

    addItem(shared, "one");
    addItem(shared, "two");
    ASSERT_TRUE(waitUntil([&] { return changes.size() >= 2; }));
    QCoreApplication::processEvents();
    // Two items, two changes: if the old subscription were still feeding this topic, each item
    // could arrive twice and make four.
    EXPECT_EQ(changes.size(), 2u);
    EXPECT_TRUE(oldChanges.empty());
}

TEST_F(SupabaseRealtime, ADroppedConnectionIsReconnectedAndRejoined)
{
    std::vector<Change> changes;
    std::vector<ChannelStatus> statuses;
    supa::RealtimeChannel* ch = subscribe(*owner, shared, changes, statuses);
    ASSERT_TRUE(waitUntil([&] { return ch->isJoined(); }));

    relay->dropAll(); // as when the server restarts
    // The first Subscribed came from the original join, so a count of two means the channel was
    // joined again without any call from the test.
    ASSERT_TRUE(waitUntil([&] { return count(statuses, ChannelStatus::Subscribed) == 2; }));
    // The loss itself is reported, and only once, so a user of the channel can tell that changes
    // may have been missed.
    EXPECT_EQ(count(statuses, ChannelStatus::ChannelError), 1);

    addItem(shared, "after reconnect");
    ASSERT_TRUE(waitUntil([&] { return !changes.empty(); }));
    QCoreApplication::processEvents();
    // Rejoining must not leave two subscriptions behind, which would deliver this item twice.
    EXPECT_EQ(changes.size(), 1u);
}

TEST_F(SupabaseRealtime, ASilentConnectionIsNoticedByTheHeartbeat)
{
    std::vector<Change> changes;
    std::vector<ChannelStatus> statuses;
    supa::RealtimeChannel* ch = subscribe(*owner, shared, changes, statuses);
    ASSERT_TRUE(waitUntil([&] { return ch->isJoined(); }));

    relay->silenceAll(); // bytes stop, the TCP connection stays open
    // No socket error announces this failure. Only heartbeats without an answer, sent every 500 ms
    // here, reveal it; the client must then give up the open connection and make a new one, which
    // the relay passes on.
    ASSERT_TRUE(waitUntil([&] { return count(statuses, ChannelStatus::Subscribed) == 2; }));

    addItem(shared, "after heartbeat");
    // Looks for the item by its title and doesn't count changes, since this test is only about
    // delivery working again. value() gives an empty string for a record without a title.
    ASSERT_TRUE(waitUntil([&] {
        return std::any_of(changes.begin(), changes.end(),
                           [](const Change& c) { return c.record.value("title", "") == "after heartbeat"; });
    }));
}

TEST_F(SupabaseRealtime, ARefreshedTokenGoesToTheJoinedChannel)
{
    std::vector<Change> changes;
    std::vector<ChannelStatus> statuses;
    supa::RealtimeChannel* ch = subscribe(*owner, shared, changes, statuses);
    ASSERT_TRUE(waitUntil([&] { return ch->isJoined(); }));

    // Refreshes by hand while the channel is joined, so the realtime side must take over the new
    // token without being told by the test.
    const supa::Session renewed = await(owner->auth().refreshSession());
    EXPECT_EQ(owner->realtime().accessToken(), renewed.accessToken);

    // The server took the new token: the channel stays joined and keeps delivering.
    addItem(shared, "after refresh");
    ASSERT_TRUE(waitUntil([&] { return !changes.empty(); }));
    EXPECT_TRUE(ch->isJoined());
    // Still one Subscribed, so the token was replaced on the running channel and not by leaving
    // and joining again.
    EXPECT_EQ(statuses, std::vector{ChannelStatus::Subscribed});

    // Signed out, the channel falls back to the anon key, which may not read the items.
    await(owner->auth().signOut());
    EXPECT_EQ(owner->realtime().accessToken(), env.anonKey);
}

} // namespace
