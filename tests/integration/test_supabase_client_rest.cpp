// supa REST (query builder, rpc) against localbase, which refuses what PostgREST refuses.

#include "supabase/client.h"
#include "support/await.h"
#include "support/localbase_env.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <gmock/gmock.h>

using namespace kepto::test;
using json = nlohmann::ordered_json;
using supa::quoteFilterValue;

namespace {

std::string str(const QString& s) { return s.toStdString(); }

// Ids in the order the rows arrived, so comparing the list checks sorting as well as membership.
// at() throws on a row without an id, and an empty answer gives an empty list.
QStringList ids(const json& rows)
{
    QStringList out;
    for (const json& row : rows)
        out << QString::fromStdString(row.at("id").get<std::string>());
    return out;
}

// A text made of what filter syntax, URLs and LIKE patterns treat specially.
const QString kNasty = QStringLiteral("a,b.(c):\"d\"\\e%_f*g+h&i=j;k#l {m} 안녕");

// Gives each test a client signed in as a newly made user, with a session file in a temporary
// folder of its own. Tests can therefore query without a filter, or read the session file, without
// meeting what an earlier test stored there.
class SupabaseRest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before the client is built, because the options are handed over in its constructor.
        // The token refresh test later opens this same path.
        options.sessionFile = dir.filePath(QStringLiteral("session.json"));
        client = std::make_unique<supa::Client>(QUrl(env.url), env.anonKey, options);
        email = uniqueEmail("rest");
        // Has to finish before the next line, which dereferences the current user.
        await(signIn(*client, email));
        userId = client->auth().currentUser()->id;
    }

    // Signs in by mailed code: the request makes the server send a code, latestCode fetches it,
    // and verifyOtp trades it for a session. The address is taken by value so the coroutine keeps
    // its own copy across the suspensions; the client is a reference and must outlive the task.
    QCoro::Task<void> signIn(supa::Client& c, QString address)
    {
        co_await c.auth().signInWithOtp(address);
        const QString code = co_await latestCode(nam, env, address);
        co_await c.auth().verifyOtp(address, code);
    }

    // Inserts a collection owned by the signed-in user and returns the stored row, with the
    // columns the server filled in. select() asks for the row back and single() unwraps it from
    // its array; without select() a write answers null.
    json createCollection(const QString& name)
    {
        return await(client->from("collections")
                         .insert(json{{"owner_id", str(userId)}, {"name", str(name)}, {"icon", "📁"},
                                      {"color", "#6366F1"}, {"is_shared", false}})
                         .select()
                         .single()
                         .execute());
    }

    // Inserts an unlocked item and returns the stored row. The title is also appended to the url
    // unescaped, so special characters in a title reach two columns. A note left out is sent as
    // JSON null.
    json addItem(const json& collection, const QString& title, const QStringList& tags = {},
                 const json& note = nullptr)
    {
        // Starts as an array so that an item without tags sends [] and not null.
        json tagArray = json::array();
        for (const QString& t : tags)
            tagArray.push_back(str(t));
        return await(client->from("items")
                         .insert(json{{"collection_id", collection["id"]}, {"created_by", str(userId)},
                                      {"url", "https://example.com/" + str(title)}, {"title", str(title)},
                                      {"note", note}, {"highlights", json::array()}, {"tags", tagArray},
                                      {"is_locked", false}})
                         .select()
                         .single()
                         .execute());
    }

    LocalbaseEnv env = LocalbaseEnv::load();
    QNetworkAccessManager nam;
    // Declared before client and so destroyed after it: the folder holding the session file is
    // removed once the client is gone.
    QTemporaryDir dir;
    supa::ClientOptions options;
    std::unique_ptr<supa::Client> client;
    QString email;
    QString userId;
};

TEST_F(SupabaseRest, InsertSelectSingleKeepsKeyOrderAndNumberTypes)
{
    const json row = createCollection("Reading");
    ASSERT_TRUE(row.is_object());
    EXPECT_EQ(row["name"], "Reading");
    EXPECT_EQ(row["owner_id"], str(userId));
    // Fails if the number was parsed as floating point, for example from 0.0.
    EXPECT_TRUE(row["position"].is_number_integer());
    EXPECT_TRUE(row["deleted_at"].is_null());
    // Keys in the table's column order, as the server sent them.
    std::vector<std::string> keys;
    // ordered_json keeps keys in the order they were parsed, which is what makes this check
    // possible; the plain json type would sort them by name.
    for (auto it = row.begin(); it != row.end(); ++it)
        keys.push_back(it.key());
    EXPECT_THAT(keys, ::testing::ElementsAre("id", "owner_id", "name", "icon", "color", "is_shared", "is_locked",
                                             "position", "items_count", "deleted_at", "created_at", "updated_at"));
}

TEST_F(SupabaseRest, FiltersOrderAndLimit)
{
    const json c = createCollection("Filters");
    const json first = addItem(c, "first", {"x"});
    const json second = addItem(c, "second", {"x", "y"});
    const json third = addItem(c, "third");
    // Moves the first item to position 1 while the other two stay at 0, so sorting by position
    // gives a different order from sorting by creation time.
    await(client->from("items").update(json{{"position", 1}}).eq("id", first["id"].get<std::string>().c_str()).execute());

    // Runs one variation of the item query: build receives the builder after select(), adds its
    // filters and order, and the resulting rows are reduced to their ids.
    const auto list = [&](auto&& build) { return ids(await(build(client->from("items").select()).execute())); };
    const QString cid = QString::fromStdString(c["id"].get<std::string>());
    const QString id1 = QString::fromStdString(first["id"]), id2 = QString::fromStdString(second["id"]),
                  id3 = QString::fromStdString(third["id"]);

    // Position decides first and creation time breaks the tie: second and third share 0, so newest
    // first puts third before second, and first with position 1 comes last.
    EXPECT_EQ(list([&](supa::FilterBuilder b) {
                  return b.eq("collection_id", cid).is("deleted_at", nullptr).order("position").order(
                      "created_at", supa::Order::Desc);
              }),
              (QStringList{id3, id2, id1}));
    EXPECT_EQ(list([&](supa::FilterBuilder b) {
                  return b.eq("collection_id", cid).order("created_at", supa::Order::Asc).limit(2);
              }),
              (QStringList{id1, id2}));
    // Both ends of the range count from zero and are included: 1 to 2 of first, second, third
    // leaves second and third.
    EXPECT_EQ(list([&](supa::FilterBuilder b) {
                  return b.eq("collection_id", cid).order("created_at", supa::Order::Asc).range(1, 2);
              }),
              (QStringList{id2, id3}));
    // Containment needs both tags. The first item has x alone and the third has none, so neither
    // matches.
    EXPECT_EQ(list([&](supa::FilterBuilder b) { return b.eq("collection_id", cid).contains("tags", {"x", "y"}); }),
              (QStringList{id2}));
    // The filters are combined with AND: the list admits first and third, neq drops first, and
    // is_locked holds for both because addItem writes false.
    EXPECT_EQ(list([&](supa::FilterBuilder b) {
                  return b.in_("id", {id1, id3}).neq("title", "first").eq("is_locked", false);
              }),
              (QStringList{id3}));
    // Position 0 is not greater than 0, which leaves the first item; the negated null test on the
    // title excludes nothing here.
    EXPECT_EQ(list([&](supa::FilterBuilder b) {
                  return b.eq("collection_id", cid).gt("position", 0).not_("title", "is", "null");
              }),
              (QStringList{id1}));
}

TEST_F(SupabaseRest, ReservedCharactersStayTextInEveryFilter)
{
    const json c = createCollection(kNasty);
    const QString cid = QString::fromStdString(c["id"]);
    const json target = addItem(c, "x" + kNasty + "y", {kNasty});
    // This item differs from the target by the missing backslash, so the pattern search and the
    // exact searches below must each pick a different row.
    QString withoutBackslash = kNasty;
    withoutBackslash.remove(u'\\');
    const json likeTarget = addItem(c, "x" + withoutBackslash + "y");
    addItem(c, "a,b.(c)", {"a", "b"});                  // parts of the text, never the whole
    // A decoy for the note branch of the search below: its note holds a fragment of the text,
    // which must not be enough to match.
    addItem(c, "plain", {}, json("d\"\\e%_f"));
    const QString targetId = QString::fromStdString(target["id"]);

    // Top-level eq takes the value verbatim.
    EXPECT_EQ(ids(await(client->from("collections").select().eq("name", kNasty).execute())),
              (QStringList{cid}));
    // An any-of group with quoted ILIKE patterns: commas, dots, colons, parentheses and quotes are
    // matched as text; % and _ keep their pattern meaning. (Inside LIKE a backslash escapes the next
    // character, as in PostgreSQL, so the pattern text leaves it out.)
    QString likeText = kNasty;
    likeText.remove(u'\\');
    // The outer % signs allow for the x and y around the text in the title. They go inside the
    // quoting, so the whole pattern is one value in the or_ group. The target stays out of the
    // result because its title has a backslash between the quote and the e, where the pattern
    // allows nothing.
    const QString pattern = quoteFilterValue("%" + likeText + "%");
    EXPECT_EQ(ids(await(client->from("items")
                            .select()
                            .eq("collection_id", cid)
                            .or_("title.ilike." + pattern + ",note.ilike." + pattern + ",url.ilike." + pattern)
                            .execute())),
              (QStringList{QString::fromStdString(likeTarget["id"])}));
    // Array containment with a quoted element.
    EXPECT_EQ(ids(await(client->from("items").select().eq("collection_id", cid).contains("tags", {kNasty}).execute())),
              (QStringList{targetId}));
    // The commas inside the title must not split it into several list entries; the second entry
    // matches no row and is simply ignored.
    EXPECT_EQ(ids(await(client->from("items").select().in_("title", {"x" + kNasty + "y", "nope"}).execute())),
              (QStringList{targetId}));
}

TEST_F(SupabaseRest, SingleAndMaybeSingle)
{
    const json c = createCollection("Single");
    const std::string cid = c["id"];
    // ordered_json compares objects with their key order, so this also checks that the columns
    // come back as selected, with no others added.
    EXPECT_EQ(await(client->from("collections").select("id,name").eq("id", cid.c_str()).single().execute()),
              (json{{"id", cid}, {"name", "Single"}}));
    EXPECT_EQ(await(client->from("collections").select("id").eq("id", cid.c_str()).maybeSingle().execute()),
              (json{{"id", cid}}));
    // No matching row is an ordinary result for maybeSingle(), reported as null. The same filter
    // with single() throws below.
    EXPECT_TRUE(await(client->from("collections")
                          .select("id")
                          .eq("id", "00000000-0000-0000-0000-000000000000")
                          .maybeSingle()
                          .execute())
                    .is_null());
    try {
        await(client->from("collections").select().eq("id", "00000000-0000-0000-0000-000000000000").single().execute());
        // Reached when the call does not throw, so a missing refusal fails the test instead of
        // passing unnoticed.
        FAIL();
    } catch (const supa::PostgrestException& e) {
        EXPECT_EQ(e.code(), "PGRST116");
        EXPECT_EQ(e.status(), 406);
    }
    // With a second collection the unfiltered query below finds more than one row. maybeSingle()
    // tolerates none but not several, and reports that with the same code as single() without a
    // row.
    createCollection("Single 2");
    try {
        await(client->from("collections").select("id").maybeSingle().execute());
        FAIL();
    } catch (const supa::PostgrestException& e) {
        EXPECT_EQ(e.code(), "PGRST116");
    }
}

TEST_F(SupabaseRest, UpdateDeleteAndRepresentation)
{
    const json c = createCollection("Writes");
    const json item = addItem(c, "note me");
    const std::string id = item["id"];
    const json changed =
        await(client->from("items").update(json{{"note", "hello"}}).eq("id", id.c_str()).select().single().execute());
    EXPECT_EQ(changed["note"], "hello");
    // A null in the update is written to the column; it does not mean that the key is left out.
    // The note set just before makes the change visible.
    const json cleared =
        await(client->from("items").update(json{{"note", nullptr}}).eq("id", id.c_str()).select().single().execute());
    EXPECT_TRUE(cleared["note"].is_null());
    // Without select(): nothing comes back.
    EXPECT_TRUE(await(client->from("collections").update(json{{"is_shared", true}}).eq("id", c["id"].get<std::string>().c_str()).execute()).is_null());
    // The update above returned nothing, so its effect has to be read back with a query of its
    // own.
    EXPECT_EQ(await(client->from("collections").select("is_shared").eq("id", c["id"].get<std::string>().c_str()).single().execute()),
              (json{{"is_shared", true}}));

    await(client->from("items").delete_().eq("id", id.c_str()).execute());
    // Without single() a query that finds nothing gives an empty array, not null and not an
    // exception.
    EXPECT_TRUE(await(client->from("items").select().eq("id", id.c_str()).execute()).empty());
}

TEST_F(SupabaseRest, EmbedsTheProfileOfAForeignKeyColumn)
{
    const json c = createCollection("Members");
    // The test adds no member itself: the owner's row appears with the new collection. In the
    // select text, profiles is the key in the result and user_id the column whose referenced row
    // is embedded under it.
    const json rows = await(client->from("collection_members")
                                .select("collection_id, user_id, role, joined_at, profiles:user_id(email, display_name)")
                                .eq("collection_id", c["id"].get<std::string>().c_str())
                                .execute());
    // Stops the test here on a wrong count, since rows[0] must not be read from an empty array.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["role"], "owner");
    EXPECT_EQ(rows[0]["profiles"], (json{{"email", str(email)}, {"display_name", nullptr}}));
}

TEST_F(SupabaseRest, RemoteProcedures)
{
    const json c = createCollection("Rpc");
    const json item = addItem(c, "to delete");
    EXPECT_TRUE(await(client->rpc("soft_delete_item", json{{"p_item_id", item["id"]}}).execute()).is_null());
    // The item was the collection's one row, so filtering out rows with deleted_at set leaves
    // nothing.
    EXPECT_TRUE(await(client->from("items")
                          .select()
                          .eq("collection_id", c["id"].get<std::string>().c_str())
                          .is("deleted_at", nullptr)
                          .execute())
                    .empty());
    try {
        // An error raised inside the procedure arrives with its own message and code, unlike the
        // unknown function further down, which is refused with 404.
        await(client->rpc("soft_delete_item", json{{"p_item_id", "00000000-0000-0000-0000-000000000000"}}).execute());
        FAIL();
    } catch (const supa::PostgrestException& e) {
        EXPECT_EQ(e.message(), "Item not found or not permitted");
        EXPECT_EQ(e.code(), "42501");
    }
    // A void procedure without parameters.
    EXPECT_TRUE(await(client->rpc("request_account_deletion").execute()).is_null());
    // The collection created at the start no longer counts as undeleted once its owner has asked
    // for account deletion.
    EXPECT_TRUE(await(client->from("collections").select("id").is("deleted_at", nullptr).execute()).empty());
    try {
        await(client->rpc("no_such_function").execute());
        FAIL();
    } catch (const supa::PostgrestException& e) {
        EXPECT_EQ(e.code(), "PGRST202");
        EXPECT_EQ(e.status(), 404);
    }
}

TEST_F(SupabaseRest, RefusalsArePostgrestExceptions)
{
    const json c = createCollection("Refusals");
    try {
        // One unknown column is enough to have the insert refused, although the other keys name
        // real columns.
        await(client->from("items").insert(json{{"collection_id", c["id"]}, {"url", "u"}, {"nope", 1}}).execute());
        FAIL();
    } catch (const supa::PostgrestException& e) {
        EXPECT_EQ(e.code(), "PGRST204");
        EXPECT_EQ(e.status(), 400);
    }
    // Someone else's id as owner: row-level security refuses.
    try {
        await(client->from("collections")
                  .insert(json{{"owner_id", "00000000-0000-0000-0000-000000000000"}, {"name", "x"}})
                  .execute());
        FAIL();
    } catch (const supa::PostgrestException& e) {
        // The code is the same as for a signed-out request in the last test; the status tells them
        // apart, 403 here and 401 there.
        EXPECT_EQ(e.code(), "42501");
        EXPECT_EQ(e.status(), 403);
        EXPECT_THAT(e.toString().toStdString(), ::testing::StartsWith("PostgrestException(message: new row violates"));
    }
}

TEST_F(SupabaseRest, RejectedAccessTokenIsRefreshedOnceAndTheRequestRetried)
{
    createCollection("Retry");
    // A session whose access token the server rejects but whose refresh token is good.
    QFile file(options.sessionFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    json stored = json::parse(file.readAll().toStdString());
    file.close();
    // One extra character spoils the access token while the remaining fields, the refresh token
    // among them, stay as stored. The client therefore has a session to restore and learns of the
    // problem from the server's answer.
    stored["access_token"] = stored["access_token"].get<std::string>() + "x";
    supa::writePrivateFile(options.sessionFile, QByteArray::fromStdString(stored.dump()));

    supa::Client restored(QUrl(env.url), env.anonKey, options);
    std::vector<supa::AuthChangeEvent> events;
    // Connected before restoreSession(), otherwise the InitialSession event checked below would be
    // missed.
    QObject::connect(&restored.auth(), &supa::Auth::authStateChanged, &restored,
                     [&](supa::AuthChangeEvent e, const std::optional<supa::Session>&) { events.push_back(e); });
    await(restored.auth().restoreSession());
    // One call from the caller's side: the rejection, the refresh and the repeated request happen
    // inside it, and the rows come back as if nothing had failed.
    const json rows = await(restored.from("collections").select("name").execute());
    EXPECT_EQ(rows, (json::array({json{{"name", "Retry"}}})));
    // The whole list is compared, so a second refresh would add an entry and fail the test.
    EXPECT_EQ(events, (std::vector{supa::AuthChangeEvent::InitialSession, supa::AuthChangeEvent::TokenRefreshed}));
}

TEST_F(SupabaseRest, SignedOutRequestsGoWithTheAnonKey)
{
    // The client stays usable after signing out; its next request is sent and refused by the
    // server, not stopped locally.
    await(client->auth().signOut());
    try {
        await(client->from("items").select().execute());
        FAIL();
    } catch (const supa::PostgrestException& e) {
        EXPECT_EQ(e.status(), 401); // anon has no table access
        EXPECT_EQ(e.code(), "42501");
    }
}

} // namespace
