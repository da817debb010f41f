// Link check results on the backend: stored by compare-and-set, due once a day, the
// dead ones listed, and reached exactly as the items are (readable by whoever sees
// the item, written by whoever may edit it).

#include "integration/datalayer_support.h"

#include "repositories/collection_repository.h"
#include "repositories/link_health_repository.h"

#include <gtest/gtest.h>

using namespace kepto;
using namespace kepto::test;
using Json = nlohmann::ordered_json;

namespace {

QString addItem(Installation& app, const QString& collectionId, const QString& url)
{
    Json row = Json::object();
    row["collection_id"] = collectionId.toStdString();
    row["created_by"] = app.userId().toStdString();
    row["url"] = url.toStdString();
    const Json answer = await(app.client().from(QStringLiteral("items")).insert(row).select().single().execute());
    return QString::fromStdString(answer["id"].get<std::string>());
}

QStringList ids(const QList<Item>& items)
{
    QStringList result;
    for (const Item& item : items)
        result << item.id();
    return result;
}

QStringList dueIds(const QList<LinkToCheck>& links)
{
    QStringList result;
    for (const LinkToCheck& link : links)
        result << link.itemId;
    return result;
}

LinkHealth failing(const QDateTime& at, int failures)
{
    LinkHealth health;
    health.status = failures >= 3 ? LinkStatus::dead : LinkStatus::failing;
    health.checkedAt = at;
    health.lastError = QStringLiteral("페이지가 없어요 (HTTP 404)");
    health.failureCount = failures;
    health.firstFailureAt = at.addDays(1 - failures);
    health.lastFailureAt = at;
    return health;
}

// Now, to the millisecond, a little in the past (the backend keeps no later time).
QDateTime justNow() { return QDateTime::fromMSecsSinceEpoch(QDateTime::currentMSecsSinceEpoch() - 1000, Qt::UTC); }

class LinkHealthBackend : public ::testing::Test {
protected:
    void SetUp() override
    {
        owner = signedInInstallation(env, QStringLiteral("owner"));
        member = signedInInstallation(env, QStringLiteral("member"));
        stranger = signedInInstallation(env, QStringLiteral("stranger"));
        CollectionRepository collections(*owner->supabase);
        mine = await(collections.create(QStringLiteral("내것"))).id();
        shared = await(collections.create(QStringLiteral("함께"))).id();
        await(collections.inviteMember(shared, member->email));
        await(collections.setShared(shared, true));
    }

    LocalbaseEnv env = LocalbaseEnv::load();
    std::unique_ptr<Installation> owner, member, stranger;
    QString mine, shared;
};

} // namespace

TEST_F(LinkHealthBackend, AVerdictIsStoredOnlyOverTheCheckItWasBasedOn)
{
    const LinkHealthRepository repo(*owner->supabase);
    const QString item = addItem(*owner, mine, QStringLiteral("https://example.com/a"));
    const QString other = addItem(*owner, mine, QStringLiteral("https://example.com/b"));
    const QDateTime t0 = justNow();
    EXPECT_EQ(dueIds(await(repo.due(t0, 10))).size(), 2);

    const LinkHealth first = failing(t0.addDays(-1), 1);
    LinkRecordResult result = await(repo.record(item, {}, first));
    EXPECT_TRUE(result.written);
    EXPECT_EQ(result.current, first);

    // A second device that also read "never checked" is handed the first one's verdict.
    result = await(repo.record(item, {}, failing(t0.addDays(-1), 1)));
    EXPECT_FALSE(result.written);
    EXPECT_EQ(result.current, first);

    // Checked a day ago: due again now, not a minute earlier than a day after it.
    EXPECT_EQ(dueIds(await(repo.due(t0.addDays(-1).addSecs(-60), 10))), QStringList{other});
    EXPECT_EQ(dueIds(await(repo.due(t0, 10))), (QStringList{other, item}));

    const LinkHealth dead = failing(t0, 3);
    result = await(repo.record(item, first.checkedAt, dead));
    EXPECT_TRUE(result.written);
    EXPECT_EQ(await(repo.healthOf(item)), dead);
    EXPECT_EQ(ids(await(repo.deadItems())), QStringList{item});
    EXPECT_EQ(await(repo.healthOf(other)), LinkHealth{});

    // A time ahead of the backend's clock is kept as the backend's now.
    LinkHealth ahead = failing(t0.addDays(30), 1);
    result = await(repo.record(other, {}, ahead));
    EXPECT_TRUE(result.written);
    EXPECT_LE(result.current.checkedAt, QDateTime::currentDateTimeUtc().addSecs(60));
}

TEST_F(LinkHealthBackend, ReadByWhoeverSeesTheItemWrittenByWhoeverMayEditIt)
{
    const LinkHealthRepository ownerRepo(*owner->supabase);
    const LinkHealthRepository memberRepo(*member->supabase);
    const LinkHealthRepository strangerRepo(*stranger->supabase);
    const QString sharedItem = addItem(*owner, shared, QStringLiteral("https://example.com/shared"));
    const QString ownItem = addItem(*owner, mine, QStringLiteral("https://example.com/own"));
    const QDateTime t0 = justNow();

    // A member of the shared collection checks its item; the owner sees the result.
    const LinkHealth dead = failing(t0, 3);
    EXPECT_TRUE(await(memberRepo.record(sharedItem, {}, dead)).written);
    EXPECT_EQ(await(ownerRepo.healthOf(sharedItem)), dead);
    EXPECT_EQ(ids(await(memberRepo.deadItems())), QStringList{sharedItem});

    // Someone else sees nothing and writes nothing, here or in the owner's own collection.
    EXPECT_FALSE(await(strangerRepo.healthOf(sharedItem)).has_value());
    EXPECT_TRUE(await(strangerRepo.deadItems()).isEmpty());
    EXPECT_TRUE(await(strangerRepo.due(t0, 100)).isEmpty());
    EXPECT_THROW(await(strangerRepo.record(sharedItem, dead.checkedAt, failing(t0, 4))), std::exception);
    EXPECT_THROW(await(memberRepo.record(ownItem, {}, dead)), std::exception);
    EXPECT_EQ(await(ownerRepo.healthOf(sharedItem)), dead);

    // Moved into the shared collection, the owner's item takes its result along.
    EXPECT_TRUE(await(ownerRepo.record(ownItem, {}, dead)).written);
    EXPECT_FALSE(await(memberRepo.healthOf(ownItem)).has_value());
    EXPECT_EQ(ids(await(memberRepo.deadItems())), QStringList{sharedItem});
    Json move = Json::object();
    move["collection_id"] = shared.toStdString();
    await(owner->client().from(QStringLiteral("items")).update(move).eq(QStringLiteral("id"), ownItem).execute());
    EXPECT_EQ(await(memberRepo.healthOf(ownItem)), dead);

    EXPECT_EQ(ids(await(memberRepo.deadItems())).size(), 2);

    // A deleted item's result goes with it, and nobody writes one.
    await(owner->client().rpc(QStringLiteral("soft_delete_item"), Json{{"p_item_id", sharedItem.toStdString()}}).execute());
    EXPECT_FALSE(await(ownerRepo.healthOf(sharedItem)).has_value());
    EXPECT_THROW(await(ownerRepo.record(sharedItem, dead.checkedAt, failing(t0, 4))), std::exception);
    EXPECT_EQ(ids(await(ownerRepo.deadItems())), QStringList{ownItem});
    EXPECT_EQ(dueIds(await(ownerRepo.due(t0.addDays(2), 100))), QStringList{ownItem});

    // Unshared, the member loses both.
    await(CollectionRepository(*owner->supabase).setShared(shared, false));
    EXPECT_FALSE(await(memberRepo.healthOf(ownItem)).has_value());
    EXPECT_THROW(await(memberRepo.record(ownItem, dead.checkedAt, failing(t0, 4))), std::exception);
}
