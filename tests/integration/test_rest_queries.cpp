// The application's own queries, sent to localbase as the repositories send
// them, return what the screens rely on.

#include "test_rest_client.h"

#include <QDateTime>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace kepto::test;

namespace {

// Sends REST requests to a localbase backend as two signed-in users and checks the statuses, rows
// and error codes that come back. The suite creates its environment and users once and every test
// shares them, so rows left by one test are still there for the next; tests therefore pick out
// their own rows by the ids they were given. Two helpers insert a collection or an item and return
// its JSON, and the id in it feeds the later reads, updates and procedure calls. A failed suite
// set-up is kept as text and fails each test before its body runs.
class RestQueries : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. The environment has to load first because both
    // users are created from it. An exception ends the sequence where it happened, leaves the
    // later pointers null, and its text is what SetUp reports.
    static void SetUpTestSuite()
    {
        try {
            s_env = new LocalbaseEnv(LocalbaseEnv::load());
            s_alice = new TestUser(TestUser::create(*s_env, "alice"));
            s_bob = new TestUser(TestUser::create(*s_env, "bob"));
        } catch (const std::exception& e) {
            s_setupError = e.what();
        }
    }
    // The assertion is fatal, so after a failed set-up the test body is skipped and no test
    // dereferences a user that was not created.
    void SetUp() override { ASSERT_TRUE(s_setupError.empty()) << s_setupError; }

    // The users go before the environment they were created from. After a partial set-up some of
    // these pointers are still null, and deleting null does nothing.
    static void TearDownTestSuite()
    {
        delete s_bob;
        delete s_alice;
        delete s_env;
    }

    // Valid only once SetUp has passed, since both accessors dereference pointers that the suite
    // set-up fills.
    static RestClient& alice() { return *s_alice->rest; }
    static RestClient& bob() { return *s_bob->rest; }

    // The collection repository's `create`.
    static QJsonObject createCollection(RestClient& rest, const QString& ownerId, const QString& name,
                                        const QString& icon = "📁", const QString& color = "#6366F1")
    {
        const RestAnswer a = rest.insertSingle(
            "collections", {{"owner_id", ownerId}, {"name", name}, {"icon", icon}, {"color", color}, {"is_shared", false}});
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. A refused insert is recorded as a failure and the caller carries on
        // with whatever object the answer holds.
        EXPECT_EQ(a.status, 201) << a.body.toStdString();
        return a.object();
    }

    // The item repository's `addUnlocked`, with the metadata already read.
    static QJsonObject addItem(RestClient& rest, const QString& collectionId, const QString& userId,
                               const QString& url, const QJsonValue& title, const QJsonValue& thumbnail = QJsonValue::Null,
                               const QJsonArray& tags = {}, const QJsonValue& note = QJsonValue::Null)
    {
        // All eleven keys are sent on each call: a null argument travels as JSON null and is not
        // left out, so the request has the same shape whatever the caller passes.
        const RestAnswer a = rest.insertSingle("items", {{"collection_id", collectionId},
                                                         {"created_by", userId},
                                                         {"url", url},
                                                         {"title", title},
                                                         {"description", QJsonValue::Null},
                                                         {"thumbnail_url", thumbnail},
                                                         {"site_name", QJsonValue::Null},
                                                         {"note", note},
                                                         {"highlights", QJsonArray()},
                                                         {"tags", tags},
                                                         {"is_locked", false}});
        EXPECT_EQ(a.status, 201) << a.body.toStdString();
        return a.object();
    }

    // Returns the ids in list order, which is what the tests compare. Items whose position is
    // equal, such as two fresh ones at 0, fall back to creation time with the newest first.
    static QStringList listByCollection(RestClient& rest, const QString& collectionId)
    {
        // Soft-deleted rows are kept out by the deleted_at condition of this query; a read without
        // it still finds them.
        const RestAnswer a = rest.get("items", {{"select", "*"},
                                                {"collection_id", "eq." + collectionId},
                                                {"deleted_at", "is.null"},
                                                {"order", "position.asc.nullslast,created_at.desc.nullslast"}});
        EXPECT_EQ(a.status, 200) << a.body.toStdString();
        return a.column("id");
    }

    // Static because GoogleTest builds a new fixture object for each test, while this text and the
    // pointers below must last for the whole suite.
    static inline std::string s_setupError;
    static inline LocalbaseEnv* s_env = nullptr;
    static inline TestUser* s_alice = nullptr;
    static inline TestUser* s_bob = nullptr;
};

TEST_F(RestQueries, CreateReturnsTheRowWithBackendDefaults)
{
    // The Korean name and the emoji icon also check that text outside ASCII comes back unchanged.
    const QJsonObject c = createCollection(alice(), s_alice->id(), "읽을거리");
    EXPECT_EQ(c.value("owner_id").toString(), s_alice->id());
    EXPECT_EQ(c.value("name").toString(), "읽을거리");
    EXPECT_EQ(c.value("icon").toString(), "📁");
    EXPECT_EQ(c.value("color").toString(), "#6366F1");
    EXPECT_EQ(c.value("is_shared"), QJsonValue(false));
    // Neither is_locked nor position nor items_count was in the insert, so these three values show
    // what the backend fills in by itself.
    EXPECT_EQ(c.value("is_locked"), QJsonValue(false));
    EXPECT_EQ(c.value("position"), QJsonValue(0));
    EXPECT_EQ(c.value("items_count"), QJsonValue(0));
    // A missing key reads as undefined, for which isNull() is false, so this also requires the
    // column to be present in the answer.
    EXPECT_TRUE(c.value("deleted_at").isNull());
    // Timestamps carry their zone offset.
    const QString createdAt = c.value("created_at").toString();
    EXPECT_TRUE(QDateTime::fromString(createdAt, Qt::ISODateWithMs).isValid()) << createdAt.toStdString();
    // Wants a numeric offset such as +00:00 at the very end. A timestamp without a zone would
    // still parse above, but Qt would take it as local time; a trailing Z is not matched either.
    EXPECT_TRUE(QRegularExpression("[+-]\\d\\d:\\d\\d$").match(createdAt).hasMatch()) << createdAt.toStdString();
}

TEST_F(RestQueries, ListMineOrdersByPositionThenNewestAndSkipsDeleted)
{
    // The order of creation matters: "second" has to be newer than "first" for the tie at equal
    // position to have a known outcome.
    const QString first = createCollection(alice(), s_alice->id(), "first").value("id").toString();
    const QString second = createCollection(alice(), s_alice->id(), "second").value("id").toString();
    const QString moved = createCollection(alice(), s_alice->id(), "moved").value("id").toString();
    const QString gone = createCollection(alice(), s_alice->id(), "gone").value("id").toString();
    // New collections start at position 0, so -1 puts this one ahead of them all, including those
    // that other tests of the suite have left behind.
    EXPECT_EQ(alice().update("collections", {{"id", "eq." + moved}}, {{"position", -1}}).status, 204);
    EXPECT_EQ(alice().update("collections", {{"id", "eq." + gone}}, {{"deleted_at", "2026-01-01T00:00:00Z"}}).status, 204);

    // There is no owner condition: the list is whatever Alice may see, which includes collections
    // made by other tests.
    const RestAnswer a = alice().get("collections", {{"select", "*"},
                                                     {"deleted_at", "is.null"},
                                                     {"order", "position.asc.nullslast,created_at.desc.nullslast"}});
    ASSERT_EQ(a.status, 200) << a.body.toStdString();
    const QStringList ids = a.column("id");
    EXPECT_FALSE(ids.contains(gone));
    // A lower bound, since other tests may have added collections. It is fatal because first()
    // must not be called on an empty list.
    ASSERT_GE(ids.size(), 3);
    EXPECT_EQ(ids.first(), moved);
    // With positions -1, 0 and 0 the expected order is moved, second, first.
    EXPECT_LT(ids.indexOf(second), ids.indexOf(first)); // same position: newest first
}

TEST_F(RestQueries, GetByIdIsOneObjectOrTheSingleRowError)
{
    const QString id = createCollection(alice(), s_alice->id(), "single").value("id").toString();
    const RestAnswer found = alice().single("collections", {{"select", "*"}, {"id", "eq." + id}});
    ASSERT_EQ(found.status, 200) << found.body.toStdString();
    EXPECT_EQ(found.object().value("id").toString(), id);

    const RestAnswer missing =
        alice().single("collections", {{"select", "*"}, {"id", "eq.00000000-0000-0000-0000-000000000000"}});
    // Asking for a single object turns an empty result into an error with its own code, where a
    // plain list request would answer 200 with an empty array. Callers can tell "not found" from
    // other failures by that code.
    EXPECT_EQ(missing.status, 406);
    EXPECT_EQ(missing.code(), "PGRST116");
    EXPECT_EQ(missing.object().value("details").toString(), "The result contains 0 rows");
    EXPECT_EQ(missing.object().value("message").toString(), "Cannot coerce the result to a single JSON object");

    // Bob cannot see it: to him it does not exist.
    EXPECT_EQ(bob().single("collections", {{"select", "*"}, {"id", "eq." + id}}).status, 406);
}

TEST_F(RestQueries, ItemLifecycleAddListEditSoftDelete)
{
    const QString c = createCollection(alice(), s_alice->id(), "items").value("id").toString();
    // The whole row is kept, because its updated_at is compared with the edited row further down.
    const QJsonObject item = addItem(alice(), c, s_alice->id(), "https://example.com/a", "A page");
    EXPECT_EQ(item.value("highlights"), QJsonValue(QJsonArray()));
    EXPECT_EQ(item.value("tags"), QJsonValue(QJsonArray()));
    EXPECT_TRUE(item.value("note").isNull());
    EXPECT_EQ(item.value("is_locked"), QJsonValue(false));
    EXPECT_EQ(item.value("position"), QJsonValue(0));
    const QString id = item.value("id").toString();
    const QString newer = addItem(alice(), c, s_alice->id(), "https://example.com/b", "B").value("id").toString();
    // Both items have position 0, so creation time decides and the newer one leads.
    EXPECT_EQ(listByCollection(alice(), c), (QStringList{newer, id}));

    // updateNote: the changed row comes back as one object; null clears.
    RestAnswer edited = alice().send("PATCH", "/items", encodeQuery({{"id", "eq." + id}, {"select", "*"}}),
                                     R"({"note":"메모 (1), \"quoted\""})",
                                     {{"Content-Type", "application/json"}, {"Prefer", "return=representation"},
                                      RestClient::objectAccept()});
    // The PATCH names its columns with select, asks for the changed row through Prefer, and asks
    // for an object instead of an array through the Accept header. Without the last, object()
    // would have no single row to read.
    ASSERT_EQ(edited.status, 200) << edited.body.toStdString();
    // The body is a raw string, so its \" is the JSON escape, while here it is the C++ one; both
    // stand for the same plain quote in the note.
    EXPECT_EQ(edited.object().value("note").toString(), "메모 (1), \"quoted\"");
    // The timestamps are compared as text, which follows time order as long as both are written in
    // the same format and offset. Equality is allowed.
    EXPECT_GE(edited.object().value("updated_at").toString(), item.value("updated_at").toString());
    // The null has to be written out: a PATCH changes only the columns named in its body, so
    // leaving note out would keep the old text.
    edited = alice().send("PATCH", "/items", encodeQuery({{"id", "eq." + id}, {"select", "*"}}), R"({"note":null})",
                          {{"Content-Type", "application/json"}, {"Prefer", "return=representation"},
                           RestClient::objectAccept()});
    EXPECT_TRUE(edited.object().value("note").isNull());

    // softDelete: gone from the list, still readable by id with deleted_at set.
    const RestAnswer deleted = alice().rpc("soft_delete_item", {{"p_item_id", id}});
    EXPECT_EQ(deleted.status, 204) << deleted.body.toStdString();
    EXPECT_TRUE(deleted.body.isEmpty());
    // Only the deleted item disappears; its neighbour in the collection stays listed.
    EXPECT_EQ(listByCollection(alice(), c), QStringList{newer});
    const RestAnswer byId = alice().single("items", {{"select", "*"}, {"id", "eq." + id}});
    // Must be fatal and come before the next check: an error body has no deleted_at, its value
    // would be undefined and not null, and the EXPECT_FALSE below would pass for the wrong reason.
    ASSERT_EQ(byId.status, 200);
    EXPECT_FALSE(byId.object().value("deleted_at").isNull());
}

TEST_F(RestQueries, ThumbnailPreviewsQuerySkipsLockedDeletedAndUnpictured)
{
    const QString c = createCollection(alice(), s_alice->id(), "pictures").value("id").toString();
    QStringList pictured;
    // Each item is a request of its own, so creation times rise from picture 0 to picture 2.
    for (int i = 0; i < 3; ++i)
        pictured.prepend(addItem(alice(), c, s_alice->id(), QString("https://p/%1").arg(i), "p",
                                 QString("https://img/%1").arg(i))
                             .value("id")
                             .toString());
    // This item and the two after it each miss the query by one condition. Here it is the missing
    // thumbnail; the next two keep theirs, so only is_locked or deleted_at can exclude them.
    addItem(alice(), c, s_alice->id(), "https://p/none", "no picture");
    const QString locked = addItem(alice(), c, s_alice->id(), "https://p/l", "l", "https://img/l").value("id").toString();
    alice().update("items", {{"id", "eq." + locked}}, {{"is_locked", true}, {"encrypted_blob", "x"}, {"title", QJsonValue::Null}});
    const QString deleted = addItem(alice(), c, s_alice->id(), "https://p/d", "d", "https://img/d").value("id").toString();
    alice().rpc("soft_delete_item", {{"p_item_id", deleted}});

    // The query spans all the collections Alice can see, with one limit for the whole result and
    // not one per collection.
    const RestAnswer a = alice().get("items", {{"select", "collection_id,thumbnail_url,created_at"},
                                               {"deleted_at", "is.null"},
                                               {"is_locked", "eq.false"},
                                               {"thumbnail_url", "not.is.null"},
                                               {"order", "created_at.desc.nullslast"},
                                               {"limit", "400"}});
    ASSERT_EQ(a.status, 200) << a.body.toStdString();
    QStringList mine;
    for (const auto& row : a.rows()) {
        const QJsonObject o = row.toObject();
        // QJsonObject returns its keys sorted, so they are compared in alphabetical order and not
        // in that of select. The exact match also fails if the answer carries a column that was
        // not asked for.
        EXPECT_EQ(o.keys(), (QStringList{"collection_id", "created_at", "thumbnail_url"}));
        // Pictures from other tests' collections may be in the answer too, so only rows of this
        // collection are kept, in the order they arrived.
        if (o.value("collection_id").toString() == c)
            mine << o.value("thumbnail_url").toString();
    }
    // Created as 0, 1, 2 and returned newest first.
    EXPECT_EQ(mine, (QStringList{"https://img/2", "https://img/1", "https://img/0"}));
}

TEST_F(RestQueries, SearchMatchesTextSafelyAndTagsWhole)
{
    const QString c = createCollection(alice(), s_alice->id(), "search").value("id").toString();
    // A backslash is the escape of LIKE patterns (as with any PostgREST),
    // so the text search is shown text without one; tags take any text.
    const QString tricky = R"(Ünïcode (a, b). c: "d" 50%)";
    const QString trickyTag = tricky + R"( \e)";
    // Matches by title, with the search text in the middle, so the wildcards on both sides are
    // needed.
    const QString hit = addItem(alice(), c, s_alice->id(), "https://s/1", "Intro " + tricky + " end").value("id").toString();
    // A near miss that shares only "(a, b)". It would turn up if the comma or the parentheses
    // split the search text into separate conditions.
    addItem(alice(), c, s_alice->id(), "https://s/2", "Intro (a, b) only");
    // Matches by note alone, its title being "x". The ASCII letters differ in case from the search
    // text, which ilike ignores.
    const QString noted = addItem(alice(), c, s_alice->id(), "https://s/3", "x", QJsonValue::Null, {}, "INTRO Ünïcode (A, B). C: \"D\" 50%").value("id").toString();
    // The tricky text is only in a tag here, so the text search must not return this item and the
    // tag search must.
    const QString tagged = addItem(alice(), c, s_alice->id(), "https://s/4", "t", QJsonValue::Null, QJsonArray{trickyTag, "other"}).value("id").toString();
    // Lower-casing changes only the first letter, Ü to ü. The tag search has to leave this item
    // out, as array containment compares elements exactly.
    addItem(alice(), c, s_alice->id(), "https://s/5", "t", QJsonValue::Null, QJsonArray{trickyTag.toLower()});

    // The quoting the item repository applies inside or=(...) and cs.{...}.
    auto quote = [](QString s) { return "\"" + s.replace("\\", "\\\\").replace("\"", "\\\"") + "\""; };
    // The outer quotes keep commas, dots and parentheses from being read as filter syntax. Inside
    // them backslashes are doubled before quotes are escaped; in the other order, the backslash
    // just put before a quote would be doubled as well and the quote would end the string early.
    const QString pattern = quote("%" + tricky + "%");
    QStringList conditions;
    // Builds terms such as title.ilike."%...%". Both arguments are filled in by one arg() call, so
    // a percent sign inside the pattern is not taken for another place marker.
    for (const char* col : {"title", "note", "description", "site_name", "url"})
        conditions << QString("%1.ilike.%2").arg(col, pattern);
    // The or group counts as one condition and is combined with the others by AND, so a text match
    // in a locked or deleted item is still left out.
    const RestAnswer text = alice().get("items", {{"select", "*"},
                                                  {"deleted_at", "is.null"},
                                                  {"is_locked", "eq.false"},
                                                  {"or", "(" + conditions.join(",") + ")"},
                                                  {"order", "created_at.desc.nullslast"},
                                                  {"limit", "100"}});
    ASSERT_EQ(text.status, 200) << text.body.toStdString();
    // "%" in the text keeps its pattern meaning; everything else is literal text.
    EXPECT_EQ(text.column("id"), (QStringList{noted, hit}));

    // The tag is one quoted element of an array literal in braces. Its backslash is sent doubled
    // and arrives as a single one.
    const RestAnswer tags = alice().get(
        "items", {{"select", "*"}, {"deleted_at", "is.null"}, {"is_locked", "eq.false"}, {"tags", "cs.{" + quote(trickyTag) + "}"}, {"limit", "50"}});
    ASSERT_EQ(tags.status, 200) << tags.body.toStdString();
    EXPECT_EQ(tags.column("id"), QStringList{tagged});

    // Bob's search never reaches Alice's items.
    const RestAnswer other = bob().get("items", {{"select", "id"}, {"or", "(" + conditions.join(",") + ")"}});
    // Row access filters instead of refusing: Bob gets a normal 200 with no rows. His query leaves
    // out the deleted and locked conditions, so those cannot be the reason for the empty result.
    EXPECT_EQ(other.status, 200);
    EXPECT_TRUE(other.rows().isEmpty());
}

TEST_F(RestQueries, InviteLookupAndMemberListWithEmbeddedProfiles)
{
    const QString c = createCollection(alice(), s_alice->id(), "shared").value("id").toString();
    // The helper creates collections unshared, so sharing is switched on before Bob is added and
    // reads the member list.
    EXPECT_EQ(alice().update("collections", {{"id", "eq." + c}}, {{"is_shared", true}}).status, 204);

    const RestAnswer lookup = alice().send(
        "GET", "/profiles", encodeQuery({{"select", "id"}, {"email", "eq." + s_bob->session.email}}));
    ASSERT_EQ(lookup.status, 200) << lookup.body.toStdString();
    ASSERT_EQ(lookup.rows().size(), 1);
    // Compares the whole object, so a lookup that returned more of the profile than the id would
    // fail.
    EXPECT_EQ(lookup.rows().first().toObject(), (QJsonObject{{"id", s_bob->id()}}));
    // The eq filter is case-sensitive: an address typed in another case finds nobody, and the
    // answer looks the same as for an unknown one.
    EXPECT_TRUE(alice().get("profiles", {{"select", "id"}, {"email", "eq." + s_bob->session.email.toUpper()}}).rows().isEmpty());
    EXPECT_TRUE(alice().get("profiles", {{"select", "id"}, {"email", "eq.nobody@example.com"}}).rows().isEmpty());

    const RestAnswer invited = alice().insert(
        "collection_members", QJsonObject{{"collection_id", c}, {"user_id", s_bob->id()}, {"role", "editor"}}, false);
    EXPECT_EQ(invited.status, 201) << invited.body.toStdString();
    // The last argument of insert was false, so the new row is not sent back and success shows
    // only in the status.
    EXPECT_TRUE(invited.body.isEmpty());

    // profiles:user_id(...) embeds the row that user_id refers to, under the key "profiles", so
    // names and addresses arrive with the members in one request.
    const Params members = {{"select", "collection_id,user_id,role,joined_at,profiles:user_id(email,display_name)"},
                            {"collection_id", "eq." + c}};
    // The list must look the same to the owner and to the invited member.
    for (RestClient* viewer : {&alice(), &bob()}) {
        const RestAnswer list = viewer->get("collection_members", members);
        ASSERT_EQ(list.status, 200) << list.body.toStdString();
        // The query asks for no order, so rows are looked up by user id and not by place.
        QMap<QString, QJsonObject> byUser;
        for (const auto& row : list.rows())
            byUser[row.toObject().value("user_id").toString()] = row.toObject();
        // Only Bob was inserted by the test. The second row, Alice's with the role "owner", comes
        // from creating the collection.
        ASSERT_EQ(byUser.size(), 2);
        EXPECT_EQ(byUser[s_alice->id()].value("role").toString(), "owner");
        EXPECT_EQ(byUser[s_bob->id()].value("role").toString(), "editor");
        EXPECT_EQ(byUser[s_bob->id()].value("profiles").toObject(),
                  (QJsonObject{{"email", s_bob->session.email}, {"display_name", QJsonValue::Null}}));
        EXPECT_EQ(byUser[s_alice->id()].value("profiles").toObject().value("email").toString(), s_alice->session.email);
        EXPECT_FALSE(byUser[s_bob->id()].value("joined_at").toString().isEmpty());
    }

    // removeMember, by the owner.
    EXPECT_EQ(alice().remove("collection_members", {{"collection_id", "eq." + c}, {"user_id", "eq." + s_bob->id()}}).status, 204);
    // What remains is the owner's own membership.
    EXPECT_EQ(alice().get("collection_members", members).rows().size(), 1);
}

TEST_F(RestQueries, LockAndPermanentUnlockRewriteTheRow)
{
    const QString c = createCollection(alice(), s_alice->id(), "locked").value("id").toString();
    // addLocked
    const RestAnswer added = alice().insertSingle("items", {{"collection_id", c},
                                                            {"created_by", s_alice->id()},
                                                            {"url", "https://l/1"},
                                                            {"title", QJsonValue::Null},
                                                            {"description", "d"},
                                                            {"thumbnail_url", "https://img/l"},
                                                            {"site_name", "site"},
                                                            {"note", QJsonValue::Null},
                                                            {"highlights", QJsonArray()},
                                                            {"tags", QJsonArray{"t"}},
                                                            {"is_locked", true},
                                                            {"encrypted_blob", "QUJD"}});
    ASSERT_EQ(added.status, 201) << added.body.toStdString();
    EXPECT_EQ(added.object().value("encrypted_blob").toString(), "QUJD");

    // lockItem on an unlocked item, then unlockItemPermanently.
    const QJsonObject plain = addItem(alice(), c, s_alice->id(), "https://l/2", "secret title", "https://img/2",
                                      {"tag"}, "secret note");
    // patchSingle below refers to this id, so both the lock and the unlock act on the same row.
    const QString id = plain.value("id").toString();
    auto patchSingle = [&](const QByteArray& body) {
        return alice().send("PATCH", "/items", encodeQuery({{"id", "eq." + id}, {"select", "*"}}), body,
                            {{"Content-Type", "application/json"}, {"Prefer", "return=representation"},
                             RestClient::objectAccept()});
    };
    // Locking stores the blob and clears title, note and highlights in one request, so no state in
    // between has both the blob and the plain text.
    RestAnswer locked = patchSingle(
        R"({"is_locked":true,"encrypted_blob":"Qk xPQg==","title":null,"note":null,"highlights":[]})");
    ASSERT_EQ(locked.status, 200) << locked.body.toStdString();
    QJsonObject row = locked.object();
    EXPECT_TRUE(row.value("title").isNull());
    EXPECT_TRUE(row.value("note").isNull());
    // Tags, thumbnail and url were not named in the body, so they keep their values and stay
    // readable while the item is locked.
    EXPECT_EQ(row.value("tags"), QJsonValue(QJsonArray{"tag"}));
    EXPECT_EQ(row.value("thumbnail_url").toString(), "https://img/2");
    EXPECT_EQ(row.value("url").toString(), "https://l/2");

    // The reverse step: the plain values come from the caller, since the locked row no longer held
    // them, and the blob is cleared in the same request.
    const RestAnswer unlocked = patchSingle(
        R"({"is_locked":false,"encrypted_blob":null,"title":"secret title","note":"secret note","highlights":[{"text":"h"},"x"]})");
    ASSERT_EQ(unlocked.status, 200) << unlocked.body.toStdString();
    row = unlocked.object();
    EXPECT_EQ(row.value("title").toString(), "secret title");
    // Highlights may mix objects and plain strings; kinds and order both survive the round trip.
    EXPECT_EQ(row.value("highlights"), QJsonValue(QJsonArray{QJsonObject{{"text", "h"}}, "x"}));
    EXPECT_TRUE(row.value("encrypted_blob").isNull());

    // An update that matches no row (someone else's item) is the single-row error, and changes nothing.
    const RestAnswer foreign = bob().send("PATCH", "/items", encodeQuery({{"id", "eq." + id}, {"select", "*"}}),
                                          R"({"is_locked":true})",
                                          {{"Content-Type", "application/json"}, {"Prefer", "return=representation"},
                                           RestClient::objectAccept()});
    EXPECT_EQ(foreign.status, 406);
    // Read back as Alice, because Bob cannot see the row. Had his PATCH reached it, is_locked
    // would now be true.
    EXPECT_EQ(alice().single("items", {{"select", "is_locked"}, {"id", "eq." + id}}).object().value("is_locked"),
              QJsonValue(false));
}

} // namespace
