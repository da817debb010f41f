// Row-level access of the schema, exercised through /rest/v1 as real users:
// strangers reach nothing, members of a shared collection work on its items
// until it is unshared, counts follow, account deletion only soft-deletes.

#include "test_rest_client.h"

#include <gtest/gtest.h>

using namespace kepto::test;

namespace {

// Sends REST requests as an owner, a member, a stranger, a signed-out caller and the service role,
// and checks who can read or change which rows. The suite creates these callers once and the tests
// share them, each working on collections of its own. What a caller is told is checked by status
// and error code; what is really stored is read back through the service role, because a caller
// who may not see a row cannot show whether it changed. A failed set-up is kept as text and fails
// each test before its body.
class SchemaAccess : public ::testing::Test {
protected:
    // The environment comes first, as everyone else is built from it. An exception skips the
    // remaining steps and leaves their pointers null.
    static void SetUpTestSuite()
    {
        try {
            s_env = new LocalbaseEnv(LocalbaseEnv::load());
            s_owner = new TestUser(TestUser::create(*s_env, "owner"));
            s_member = new TestUser(TestUser::create(*s_env, "member"));
            s_stranger = new TestUser(TestUser::create(*s_env, "stranger"));
            // A client built without a key is the signed-out caller; the one after it carries the
            // service role key.
            s_anon = new RestClient(*s_env);
            s_service = new RestClient(*s_env, s_env->serviceRoleKey);
        } catch (const std::exception& e) {
            s_setupError = e.what();
        }
    }
    void SetUp() override { ASSERT_TRUE(s_setupError.empty()) << s_setupError; }

    // Deletes in the reverse order of creation, so the environment outlives the users and clients
    // made from it. Pointers still null after a failed set-up are harmless to delete.
    static void TearDownTestSuite()
    {
        delete s_service;
        delete s_anon;
        delete s_stranger;
        delete s_member;
        delete s_owner;
        delete s_env;
    }

    static QString createCollection(TestUser& user, const QString& name, bool shared = false)
    {
        const RestAnswer a = user.rest->insertSingle(
            "collections", {{"owner_id", user.id()}, {"name", name}, {"icon", "📁"}, {"color", "#6366F1"}, {"is_shared", shared}});
        // Not fatal, since the function returns a value: the failure is recorded and the caller
        // continues with the id it got, if any.
        EXPECT_EQ(a.status, 201) << a.body.toStdString();
        return a.object().value("id").toString();
    }
    static RestAnswer addItem(TestUser& user, const QString& collectionId, const QString& title)
    {
        // The answer is returned unchecked because some callers expect a refusal. The title also
        // ends the url, so callers pass titles that fit into one.
        return user.rest->insertSingle("items", {{"collection_id", collectionId},
                                                 {"created_by", user.id()},
                                                 {"url", "https://example.com/" + title},
                                                 {"title", title},
                                                 {"highlights", QJsonArray()},
                                                 {"tags", QJsonArray()},
                                                 {"is_locked", false}});
    }
    static void invite(const QString& collectionId, TestUser& who)
    {
        // The request is sent by the owner whatever collection is given, so it suits only
        // collections that s_owner owns.
        const RestAnswer a = s_owner->rest->insert(
            "collection_members", QJsonObject{{"collection_id", collectionId}, {"user_id", who.id()}, {"role", "editor"}}, false);
        EXPECT_EQ(a.status, 201) << a.body.toStdString();
    }
    // What the service role (no row security) sees of a row.
    static QJsonObject asService(const QString& table, const QString& id)
    {
        // Asks for exactly one row by id. Soft-deleted rows are found as well, which lets tests
        // look at their deleted_at.
        const RestAnswer a = s_service->single(table, {{"select", "*"}, {"id", "eq." + id}});
        EXPECT_EQ(a.status, 200) << a.body.toStdString();
        return a.object();
    }
    static int itemsCount(const QString& collectionId)
    {
        // The fallback of -1 keeps a missing or non-numeric count from passing for a real 0.
        return asService("collections", collectionId).value("items_count").toInt(-1);
    }

    static inline std::string s_setupError;
    static inline LocalbaseEnv* s_env = nullptr;
    static inline TestUser* s_owner = nullptr;
    static inline TestUser* s_member = nullptr;
    static inline TestUser* s_stranger = nullptr;
    static inline RestClient* s_anon = nullptr;
    static inline RestClient* s_service = nullptr;
};

TEST_F(SchemaAccess, NobodyElseReachesAUsersRows)
{
    const QString c = createCollection(*s_owner, "private");
    const QString item = addItem(*s_owner, c, "mine").object().value("id").toString();
    // Taken after the item was added, as adding it changes items_count; a snapshot from before
    // would differ at the end for that reason alone.
    const QJsonObject collectionBefore = asService("collections", c);
    const QJsonObject itemBefore = asService("items", item);

    struct Attempt {
        const char* what;
        std::function<RestAnswer(RestClient&)> send;
        // A 200 or 204 in this column does not mean that the attempt worked. Rows the caller may
        // not see are filtered out, so a read returns an empty list and an update or delete
        // touches nothing, while 403 is an outright refusal. -1 means that the attempt is not sent
        // as the stranger.
        int strangerStatus; // what a signed-in stranger gets
        int anonStatus;     // what a signed-out caller gets
        // Applies to the stranger's answer only and is set for the reads that succeed with no
        // rows.
        bool emptyBody = false;
    };
    // The lambdas below capture these filters by reference, which is fine because they run only
    // inside this test.
    const QString cf = "eq." + c, itf = "eq." + item;
    const std::vector<Attempt> attempts = {
        {"read collection", [&](RestClient& r) { return r.get("collections", {{"id", cf}}); }, 200, 401, true},
        {"read items", [&](RestClient& r) { return r.get("items", {{"collection_id", cf}}); }, 200, 401, true},
        {"read members", [&](RestClient& r) { return r.get("collection_members", {{"collection_id", cf}}); }, 200, 401, true},
        {"read profile details", [&](RestClient& r) { return r.get("profiles", {{"select", "*"}}); }, 403, 401},
        {"rename collection", [&](RestClient& r) { return r.update("collections", {{"id", cf}}, {{"name", "x"}}); }, 204, 401},
        {"share collection", [&](RestClient& r) { return r.update("collections", {{"id", cf}}, {{"is_shared", true}}); }, 204, 401},
        {"take ownership", [&](RestClient& r) { return r.update("collections", {{"id", cf}}, {{"owner_id", s_stranger->id()}}); }, 403, 401},
        {"forge items_count", [&](RestClient& r) { return r.update("collections", {{"id", cf}}, {{"items_count", 99}}); }, 403, 401},
        {"delete collection", [&](RestClient& r) { return r.remove("collections", {{"id", cf}}); }, 204, 401},
        {"edit item", [&](RestClient& r) { return r.update("items", {{"id", itf}}, {{"note", "x"}}); }, 204, 401},
        {"move item away", [&](RestClient& r) { return r.update("items", {{"id", itf}}, {{"deleted_at", "2020-01-01T00:00:00Z"}}); }, 204, 401},
        {"delete item", [&](RestClient& r) { return r.remove("items", {{"id", itf}}); }, 204, 401},
        {"soft-delete item", [&](RestClient& r) { return r.rpc("soft_delete_item", {{"p_item_id", item}}); }, 403, 401},
        {"add item", [&](RestClient& r) {
             // The author is given truthfully here, so what is refused is adding to a collection
             // the stranger does not belong to.
             return r.insert("items", QJsonObject{{"collection_id", c}, {"created_by", s_stranger->id()}, {"url", "https://x"}});
         }, 403, 401},
        {"add item as the owner", [&](RestClient& r) {
             // The same insert under the owner's id: naming an author who does have access must
             // not help the caller.
             return r.insert("items", QJsonObject{{"collection_id", c}, {"created_by", s_owner->id()}, {"url", "https://x"}});
         }, 403, 401},
        {"join collection", [&](RestClient& r) {
             // Membership opens a collection's items, so nobody may grant it to themselves.
             return r.insert("collection_members", QJsonObject{{"collection_id", c}, {"user_id", s_stranger->id()}, {"role", "editor"}});
         }, 403, 401},
        {"create collection for the owner", [&](RestClient& r) {
             // The forged owner would make the row appear among the owner's collections. The name
             // "planted" is searched for after the loop.
             return r.insert("collections", QJsonObject{{"owner_id", s_owner->id()}, {"name", "planted"}});
         }, 403, 401},
        {"remove the owner", [&](RestClient& r) {
             // The stranger sees no membership rows here, so the delete matches nothing and still
             // answers 204.
             return r.remove("collection_members", {{"collection_id", cf}, {"user_id", "eq." + s_owner->id()}});
         }, 204, 401},
        {"rename the owner", [&](RestClient& r) { return r.update("profiles", {{"id", "eq." + s_owner->id()}}, {{"display_name", "x"}}); }, 204, 401},
        {"change an e-mail", [&](RestClient& r) { return r.update("profiles", {{"id", "eq." + s_stranger->id()}}, {{"email", "x@y.z"}}); }, 403, 401},
        {"purge accounts", [&](RestClient& r) { return r.rpc("purge_deleted_accounts"); }, 403, 401},
        {"delete the account of nobody", [&](RestClient& r) { return r.rpc("request_account_deletion"); }, -1, 401},
    };
    // Nothing is reset between attempts, so the comparison after the loop covers their combined
    // effect.
    for (const Attempt& a : attempts) {
        // The attempt marked -1 would request deletion of the stranger's own account, which the
        // other tests still need, so only the signed-out caller sends it.
        if (a.strangerStatus >= 0) {
            const RestAnswer answer = a.send(*s_stranger->rest);
            EXPECT_EQ(answer.status, a.strangerStatus) << "stranger: " << a.what << " " << answer.body.toStdString();
            if (a.emptyBody) {
                EXPECT_EQ(answer.rows(), QJsonArray()) << a.what;
            }
        }
        // Sent without a session, each attempt has to end in 401, the reads included: the
        // signed-out caller gets an error and not an empty list.
        const RestAnswer anon = a.send(*s_anon);
        EXPECT_EQ(anon.status, a.anonStatus) << "anon: " << a.what << " " << anon.body.toStdString();
        // The refusal has to carry an error code and not just a status.
        EXPECT_FALSE(anon.code().isEmpty()) << a.what;
    }

    // The rows are exactly as they were, membership included.
    EXPECT_EQ(asService("collections", c), collectionBefore);
    // Whole rows are compared, so a 204 that did change something, in whatever column, shows up
    // here.
    EXPECT_EQ(asService("items", item), itemBefore);
    const RestAnswer members = s_service->get("collection_members", {{"collection_id", cf}});
    // Exactly the owner: nobody joined and the owner was not removed.
    EXPECT_EQ(members.column("user_id"), QStringList{s_owner->id()});
    // Searched as the service role, since a planted row might be hidden from the stranger who sent
    // it.
    EXPECT_TRUE(s_service->get("collections", {{"name", "eq.planted"}}).rows().isEmpty());
    EXPECT_TRUE(asService("profiles", s_owner->id()).value("display_name").isNull());
}

TEST_F(SchemaAccess, MemberWorksOnItemsWhileSharedAndCannotManage)
{
    const QString c = createCollection(*s_owner, "team", true);
    invite(c, *s_member);
    RestClient& member = *s_member->rest;

    // The member sees the collection and its member list.
    EXPECT_EQ(member.get("collections", {{"id", "eq." + c}}).rows().size(), 1);
    // Two rows: the owner's, which came with the collection, and the invited member's.
    EXPECT_EQ(member.get("collection_members", {{"collection_id", "eq." + c}}).rows().size(), 2);

    // Adds, edits and soft-deletes items.
    const RestAnswer added = addItem(*s_member, c, "from-member");
    ASSERT_EQ(added.status, 201) << added.body.toStdString();
    const QString item = added.object().value("id").toString();
    const QString ownerItem = addItem(*s_owner, c, "from-owner").object().value("id").toString();
    // The final true asks for the changed rows, and their number tells whether the update reached
    // anything. The status of an update without rows would be the same either way.
    EXPECT_EQ(member.update("items", {{"id", "eq." + ownerItem}}, {{"note", "edited"}}, true).rows().size(), 1);
    EXPECT_EQ(member.rpc("soft_delete_item", {{"p_item_id", ownerItem}}).status, 204);
    // Read as the service role, to see the stored mark and not only the status of the call.
    EXPECT_FALSE(asService("items", ownerItem).value("deleted_at").isNull());

    // Cannot change, share, invite or remove others.
    EXPECT_EQ(member.update("collections", {{"id", "eq." + c}}, {{"name", "renamed"}}, true).rows().size(), 0);
    // Zero rows and no error: the member can see the collection, yet an update of it matches
    // nothing.
    EXPECT_EQ(member.update("collections", {{"id", "eq." + c}}, {{"is_shared", false}}, true).rows().size(), 0);
    const RestAnswer invite = member.insert(
        "collection_members", QJsonObject{{"collection_id", c}, {"user_id", s_stranger->id()}, {"role", "editor"}}, false);
    // An insert has no existing row to filter away, so it is refused with an error. 42501 is
    // PostgreSQL's code for insufficient privilege.
    EXPECT_EQ(invite.status, 403);
    EXPECT_EQ(invite.code(), "42501");
    // The answer is not checked, since a delete that matches nothing also reports success. The
    // member count on the next line is the evidence.
    member.remove("collection_members", {{"collection_id", "eq." + c}, {"user_id", "eq." + s_owner->id()}});
    EXPECT_EQ(s_service->get("collection_members", {{"collection_id", "eq." + c}}).rows().size(), 2);
    EXPECT_EQ(asService("collections", c).value("name").toString(), "team");

    // Unshared: the member reaches nothing any more.
    EXPECT_EQ(s_owner->rest->update("collections", {{"id", "eq." + c}}, {{"is_shared", false}}).status, 204);
    // The membership row is still there; it simply gives no access while is_shared is false.
    EXPECT_TRUE(member.get("collections", {{"id", "eq." + c}}).rows().isEmpty());
    EXPECT_TRUE(member.get("items", {{"collection_id", "eq." + c}}).rows().isEmpty());
    EXPECT_EQ(addItem(*s_member, c, "too-late").status, 403);
    // This item was created by the member, so having written it is not enough either once the
    // collection is unshared.
    EXPECT_EQ(member.rpc("soft_delete_item", {{"p_item_id", item}}).status, 403);
    EXPECT_TRUE(asService("items", item).value("deleted_at").isNull());

    // Shared again: access returns; the member may leave by themself.
    s_owner->rest->update("collections", {{"id", "eq." + c}}, {{"is_shared", true}});
    // The earlier invitation counts again without a new one. Of the two items stored, the owner's
    // was soft-deleted, which leaves "from-member"; the refused "too-late" would have made it two.
    EXPECT_EQ(member.get("items", {{"collection_id", "eq." + c}, {"deleted_at", "is.null"}}).rows().size(), 1);
    // The same kind of request that left the owner's membership in place works when it names the
    // caller's own.
    EXPECT_EQ(member.remove("collection_members", {{"collection_id", "eq." + c}, {"user_id", "eq." + s_member->id()}}).status, 204);
    EXPECT_TRUE(member.get("collections", {{"id", "eq." + c}}).rows().isEmpty());
}

TEST_F(SchemaAccess, ItemsCountFollowsLiveItems)
{
    const QString a = createCollection(*s_owner, "count-a");
    const QString b = createCollection(*s_owner, "count-b");
    QStringList items;
    for (int i = 0; i < 3; ++i)
        items << addItem(*s_owner, a, QString("c%1").arg(i)).object().value("id").toString();
    // The test does not write items_count anywhere; the backend keeps it in step with the items.
    EXPECT_EQ(itemsCount(a), 3);

    RestClient& rest = *s_owner->rest;
    // The count of collection a now goes 3, 2, 2, 3, 2, 1 through delete, repeated delete,
    // restore, move and removal. Each step starts from the one before, so their order is part of
    // the expectation.
    rest.rpc("soft_delete_item", {{"p_item_id", items[0]}});
    EXPECT_EQ(itemsCount(a), 2);
    rest.rpc("soft_delete_item", {{"p_item_id", items[0]}}); // twice: still one deletion
    EXPECT_EQ(itemsCount(a), 2);
    // Clearing deleted_at brings the item back, and the count has to rise again.
    rest.update("items", {{"id", "eq." + items[0]}}, {{"deleted_at", QJsonValue::Null}});
    EXPECT_EQ(itemsCount(a), 3);
    // A move has to adjust both sides: a drops to 2 and b rises from 0 to 1.
    rest.update("items", {{"id", "eq." + items[1]}}, {{"collection_id", b}});
    EXPECT_EQ(itemsCount(a), 2);
    EXPECT_EQ(itemsCount(b), 1);
    // A real removal of a live row, unlike the soft deletes above, and it lowers the count too.
    rest.remove("items", {{"id", "eq." + items[2]}});
    EXPECT_EQ(itemsCount(a), 1);

    // The count a user reads is the one the home screen shows.
    const RestAnswer mine = rest.single("collections", {{"select", "items_count"}, {"id", "eq." + a}});
    // Read with the owner's own session, whereas itemsCount reads as the service role; both have
    // to agree.
    EXPECT_EQ(mine.object().value("items_count"), QJsonValue(1));
}

TEST_F(SchemaAccess, AccountDeletionSoftDeletesAndErasesNothingYet)
{
    // A user of its own, because the deletion request marks the account's data and would spoil the
    // shared users for other tests.
    TestUser leaving = TestUser::create(*s_env, "leaving");
    const QString c = createCollection(leaving, "mine");
    const QString item = addItem(leaving, c, "kept-for-30-days").object().value("id").toString();
    // An item the user added to someone else's shared collection.
    const QString shared = createCollection(*s_owner, "with-leaver", true);
    // Membership is needed for the next step, in which the leaving user adds an item to a
    // collection of the owner.
    invite(shared, leaving);
    const QString elsewhere = addItem(leaving, shared, "elsewhere").object().value("id").toString();
    const QString ownersItem = addItem(*s_owner, shared, "owners").object().value("id").toString();

    const RestAnswer requested = leaving.rest->rpc("request_account_deletion");
    EXPECT_EQ(requested.status, 204) << requested.body.toStdString();

    // Gone from every list the user's screens show...
    EXPECT_TRUE(leaving.rest->get("collections", {{"deleted_at", "is.null"}, {"owner_id", "eq." + leaving.id()}}).rows().isEmpty());
    // Selects by author and not by collection, so it covers the item in the owner's shared
    // collection as well.
    EXPECT_TRUE(leaving.rest->get("items", {{"deleted_at", "is.null"}, {"created_by", "eq." + leaving.id()}}).rows().isEmpty());
    // ...but every row still exists, marked.
    EXPECT_FALSE(asService("collections", c).value("deleted_at").isNull());
    EXPECT_FALSE(asService("items", item).value("deleted_at").isNull());
    // Items follow their author: this one is marked although the collection around it stays live,
    // while the owner's item next to it is untouched.
    EXPECT_FALSE(asService("items", elsewhere).value("deleted_at").isNull());
    EXPECT_TRUE(asService("items", ownersItem).value("deleted_at").isNull());
    EXPECT_TRUE(asService("collections", shared).value("deleted_at").isNull());
    // The profile row also remains after the request.
    EXPECT_EQ(asService("profiles", leaving.id()).value("id").toString(), leaving.id());

    // The scheduled purge erases only requests older than 30 days.
    const RestAnswer purge = s_service->rpc("purge_deleted_accounts");
    ASSERT_EQ(purge.status, 200) << purge.body.toStdString();
    // The request was made moments ago, so there is nothing to erase yet and the purge reports
    // zero. Surrounding whitespace in the body is ignored.
    EXPECT_EQ(purge.body.trimmed(), "0");
    EXPECT_EQ(asService("items", item).value("id").toString(), item);
}

TEST_F(SchemaAccess, SignedOutCallerGetsNoRows)
{
    // Every table refuses outright instead of returning an empty list. PostgREST reports 42501 as
    // 401 to a caller without a session and as 403 to a signed-in one, which is why the same code
    // comes with another status in the member test.
    for (const char* table : {"collections", "items", "collection_members", "profiles"}) {
        const RestAnswer a = s_anon->get(table, {{"select", "*"}});
        EXPECT_EQ(a.status, 401) << table << a.body.toStdString();
        EXPECT_EQ(a.code(), "42501") << table;
    }
}

} // namespace
