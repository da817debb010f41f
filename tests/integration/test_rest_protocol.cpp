// /rest/v1 as a PostgREST-compatible endpoint: error bodies and statuses for
// bad requests, headers, paging, and hostile text in every place a request
// can carry it.

#include "test_rest_client.h"

#include <gtest/gtest.h>

using namespace kepto::test;

namespace {

// One user and one collection serve the whole suite, since signing in for each test would be slow
// and the tests only add to them. Rows from one test are therefore visible to the next, and tests
// tell theirs apart by site_name or id.
class RestProtocol : public ::testing::Test {
protected:
    // Runs once before the first test. A failure is kept as text, so that each test can report the
    // cause instead of using pointers that were not set.
    static void SetUpTestSuite()
    {
        try {
            s_env = new LocalbaseEnv(LocalbaseEnv::load());
            s_user = new TestUser(TestUser::create(*s_env, "prober"));
            const RestAnswer c = s_user->rest->insertSingle(
                "collections", {{"owner_id", s_user->id()}, {"name", "probe"}, {"icon", "📁"}, {"color", "#6366F1"}, {"is_shared", false}});
            // Checked by hand because the id taken from the body below would otherwise be an empty
            // string and make later tests fail for no clear reason.
            if (c.status != 201)
                throw std::runtime_error("cannot create a collection: " + c.body.toStdString());
            s_collection = new QString(c.object().value("id").toString());
        } catch (const std::exception& e) {
            s_setupError = e.what();
        }
    }
    // A fatal failure in SetUp() makes GoogleTest skip the test body, which keeps rest() and
    // *s_collection from dereferencing null.
    void SetUp() override { ASSERT_TRUE(s_setupError.empty()) << s_setupError; }

    static void TearDownTestSuite()
    {
        // After a setup that stopped halfway some of these are still null, and deleting null does
        // nothing.
        delete s_collection;
        delete s_user;
        delete s_env;
    }
    static RestClient& rest() { return *s_user->rest; }
    // Wraps text in double quotes for use inside or=(...), in.(...) and array literals.
    // Backslashes are doubled first; in the other order, the backslashes added for the quotes
    // would be doubled too. For example, x"y becomes "x\"y".
    static QString quote(QString s) { return "\"" + s.replace("\\", "\\\\").replace("\"", "\\\"") + "\""; }

    static inline std::string s_setupError;
    static inline LocalbaseEnv* s_env = nullptr;
    static inline TestUser* s_user = nullptr;
    static inline QString* s_collection = nullptr;
};

// The cases are filled in by position, so a new field has to go at the end or be added to every
// row.
struct ErrorCase {
    const char* what;
    QByteArray method;
    QString path;
    // Sent as it stands, so it must already be percent-encoded where needed. This is what lets a
    // case send %00 or the invalid UTF-8 bytes %FF%FE.
    QByteArray query;
    QByteArray body;
    QList<std::pair<QByteArray, QByteArray>> headers;
    int status;
    QString code;
    QString message; // empty: not checked
};

TEST_F(RestProtocol, BadRequestsGetPostgrestErrorsAndTheServerKeepsServing)
{
    const QList<std::pair<QByteArray, QByteArray>> json = {{"Content-Type", "application/json"}};
    // Codes that start with PGRST are PostgREST's own; the five-character ones, such as 42703 or
    // 22P02, are PostgreSQL SQLSTATEs. The unique violation case adds the owner to their own
    // collection and expects 409, so it relies on that membership existing already. The foreign
    // key case uses a well-formed user id that belongs to nobody.
    const std::vector<ErrorCase> cases = {
        {"unknown table", "GET", "/nope", "", "", {}, 404, "PGRST205",
         "Could not find the table 'public.nope' in the schema cache"},
        {"nested path", "GET", "/items/1", "", "", {}, 404, "PGRST205", ""},
        {"unknown column", "GET", "/items", "select=nope", "", {}, 400, "42703", "column items.nope does not exist"},
        {"unknown filter column", "GET", "/items", "nope=eq.1", "", {}, 400, "42703", ""},
        {"unknown order column", "GET", "/items", "order=nope.desc", "", {}, 400, "42703", ""},
        {"broken select", "GET", "/items", "select=id,(", "", {}, 400, "PGRST100", ""},
        {"NUL in a value", "GET", "/items", "title=eq.a%00b", "", {}, 400, "22021", ""},
        {"invalid UTF-8 in a name", "GET", "/items", "select=%FF%FE", "", {}, 400, "PGRST100", ""},
        {"filter on an embed", "GET", "/items", "profiles.email=eq.x", "", {}, 400, "PGRST108", ""},
        {"unknown operator", "GET", "/items", "id=foo.1", "", {}, 400, "PGRST100", ""},
        {"operator without value", "GET", "/items", "id=eq", "", {}, 400, "PGRST100", ""},
        {"broken logic tree", "GET", "/items", "or=(id.eq.1", "", {}, 400, "PGRST100", ""},
        {"bad order", "GET", "/items", "order=id.sideways", "", {}, 400, "PGRST100", ""},
        {"negative limit", "GET", "/items", "limit=-1", "", {}, 400, "PGRST100", ""},
        {"bad uuid", "GET", "/items", "id=eq.not-a-uuid", "", {}, 400, "22P02", ""},
        {"bad boolean", "GET", "/items", "is_locked=eq.maybe", "", {}, 400, "22P02", ""},
        {"no relationship", "GET", "/items", "select=id,collection_members(role)", "", {}, 400, "PGRST200", ""},
        {"unsupported cast", "GET", "/items", "select=id::regclass", "", {}, 400, "42704", ""},
        {"bad json", "POST", "/items", "", "{\"url\":", json, 400, "PGRST102", "Empty or invalid json"},
        {"empty body", "POST", "/items", "", "", json, 400, "PGRST102", ""},
        {"json scalar", "POST", "/items", "", "42", json, 400, "PGRST102", ""},
        {"unknown key", "POST", "/items", "", "{\"bogus\":1}", json, 400, "PGRST204",
         "Could not find the 'bogus' column of 'items' in the schema cache"},
        {"mixed keys", "POST", "/items", "", "[{\"url\":\"a\"},{\"note\":\"b\"}]", json, 400, "PGRST102",
         "All object keys must match"},
        {"update without filter", "PATCH", "/items", "", "{\"note\":\"x\"}", json, 400, "21000",
         "UPDATE requires a WHERE clause"},
        {"delete without filter", "DELETE", "/items", "", "", {}, 400, "21000", "DELETE requires a WHERE clause"},
        {"unknown function", "POST", "/rpc/nope", "", "{}", json, 404, "PGRST202", ""},
        {"wrong argument name", "POST", "/rpc/soft_delete_item", "", "{\"id\":\"x\"}", json, 404, "PGRST202", ""},
        {"bad argument value", "POST", "/rpc/soft_delete_item", "", "{\"p_item_id\":\"x\"}", json, 400, "22P02", ""},
        {"missing item", "POST", "/rpc/soft_delete_item", "", "{\"p_item_id\":\"00000000-0000-0000-0000-000000000000\"}",
         json, 403, "42501", ""},
        {"other schema", "GET", "/items", "", "", {{"Accept-Profile", "auth"}}, 406, "PGRST106", ""},
        {"unsupported method", "PUT", "/items", "", "{}", json, 405, "PGRST117", ""},
        {"unique violation", "POST", "/collection_members", "",
         QString("{\"collection_id\":\"%1\",\"user_id\":\"%2\",\"role\":\"editor\"}").arg(*s_collection, s_user->id()).toUtf8(),
         json, 409, "23505", ""},
        {"foreign key violation", "POST", "/collection_members", "",
         QString("{\"collection_id\":\"%1\",\"user_id\":\"00000000-0000-0000-0000-000000000001\",\"role\":\"editor\"}")
             .arg(*s_collection).toUtf8(),
         json, 409, "23503", ""},
    };
    // Expectations here are not fatal, so one failing case does not hide the others; c.what names
    // the case in the output.
    for (const ErrorCase& c : cases) {
        const RestAnswer a = rest().send(c.method, c.path, c.query, c.body, c.headers);
        EXPECT_EQ(a.status, c.status) << c.what << ": " << a.body.toStdString();
        const QJsonObject body = a.object();
        // QJsonObject::keys() returns the keys sorted, so the list has to be alphabetical. All
        // four must be present even when details or hint is null, and no further key may appear.
        EXPECT_EQ(body.keys(), (QStringList{"code", "details", "hint", "message"})) << c.what;
        EXPECT_EQ(body.value("code").toString(), c.code) << c.what << ": " << a.body.toStdString();
        if (!c.message.isEmpty()) {
            EXPECT_EQ(body.value("message").toString(), c.message) << c.what;
        }
    }
    // An ordinary read after all the refused requests shows that the server still answers and the
    // collection kept its name.
    const RestAnswer ok = rest().get("collections", {{"select", "name"}, {"id", "eq." + *s_collection}});
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.column("name"), QStringList{"probe"});
}

TEST_F(RestProtocol, BadTokensAreRefusedWithWwwAuthenticate)
{
    // The first token has no valid form at all; the second is the user's real one with its last
    // three characters replaced.
    for (const QString& token : {QString("garbage"), s_user->session.accessToken.chopped(3) + "abc"}) {
        // A client keeps the token it was built with, so each token needs a new client.
        RestClient forged(*s_env, token);
        const RestAnswer a = forged.get("items", {{"select", "id"}});
        EXPECT_EQ(a.status, 401) << a.body.toStdString();
        EXPECT_EQ(a.code(), "PGRST301");
        // Only the start is compared, which leaves the wording of any description after it open.
        EXPECT_TRUE(a.header("WWW-Authenticate").startsWith("Bearer error=\"invalid_token\"")) << a.header("WWW-Authenticate").toStdString();
    }
}

TEST_F(RestProtocol, BulkInsertPagingRangeAndTheRowCap)
{
    QJsonArray rows;
    // Makes positions 0 to 1000, which is 1001 rows, one more than the cap checked below.
    for (int i = 0; i < 1001; ++i)
        rows.append(QJsonObject{{"collection_id", *s_collection}, {"url", QString("https://bulk/%1").arg(i)},
                                {"position", i}, {"site_name", "bulk"}});
    const RestAnswer inserted = rest().insert("items", rows, false);
    // Fatal, because every count below depends on all rows being there.
    ASSERT_EQ(inserted.status, 201) << inserted.body.left(500).toStdString();

    const RestAnswer capped = rest().get("items", {{"select", "position"}, {"site_name", "eq.bulk"}, {"order", "position.asc"}});
    ASSERT_EQ(capped.status, 200);
    // The cap shortens the result without an error: the status is still 200.
    EXPECT_EQ(capped.rows().size(), 1000);

    // In descending order the positions start 1000, 999, 998. Offset 2 skips the first two and
    // limit 3 takes 998, 997 and 996.
    const RestAnswer page = rest().get("items", {{"select", "position"},
                                                 {"site_name", "eq.bulk"},
                                                 {"order", "position.desc"},
                                                 {"limit", "3"},
                                                 {"offset", "2"}},
                                       {{"Prefer", "count=exact"}});
    EXPECT_EQ(page.json(), QJsonDocument::fromJson(R"([{"position":998},{"position":997},{"position":996}])"));
    // The range is zero-based and inclusive, so three rows from offset 2 are 2-4. The total comes
    // from count=exact and is the full 1001, not the capped 1000.
    EXPECT_EQ(page.header("Content-Range"), "2-4/1001");

    // The same kind of paging asked for by header: both ends are included, so 10-11 means two
    // rows.
    const RestAnswer ranged = rest().get("items", {{"select", "position"}, {"site_name", "eq.bulk"}, {"order", "position.asc"}},
                                         {{"Range", "10-11"}});
    EXPECT_EQ(ranged.json(), QJsonDocument::fromJson(R"([{"position":10},{"position":11}])"));

    // A HEAD request runs the query and reports its status, but carries no body.
    const RestAnswer head = rest().send("HEAD", "/items", encodeQuery({{"site_name", "eq.bulk"}, {"limit", "1"}}));
    EXPECT_EQ(head.status, 200);
    EXPECT_TRUE(head.body.isEmpty());

    // Representation of a multi-row write, then a filtered delete with it.
    const RestAnswer removed = rest().send("DELETE", "/items",
                                           encodeQuery({{"site_name", "eq.bulk"}, {"position", "gte.999"}, {"select", "position"}}),
                                           {}, {{"Prefer", "return=representation"}});
    ASSERT_EQ(removed.status, 200) << removed.body.toStdString();
    // gte.999 matches positions 999 and 1000. The other 999 rows stay in the shared collection, so
    // tests that read its items must not expect to find only their own.
    EXPECT_EQ(removed.rows().size(), 2);
    // The same filter now matches no row. That still counts as success, and as no representation
    // is asked for, the answer is 204 and not 200.
    const RestAnswer none = rest().send("DELETE", "/items", encodeQuery({{"site_name", "eq.bulk"}, {"position", "gte.999"}}));
    EXPECT_EQ(none.status, 204);
}

TEST_F(RestProtocol, SelectAliasesCastsAndEmbedsBothWays)
{
    const RestAnswer item = rest().insertSingle("items", {{"collection_id", *s_collection}, {"url", "https://e/1"}, {"title", "embed"}});
    ASSERT_EQ(item.status, 201);
    const QString id = item.object().value("id").toString();

    // Covers three forms at once: ref renames id, pos renames position and casts it to text, and
    // collection embeds the parent row. Seen from an item the parent is a single row, so it
    // arrives as an object and not an array.
    const RestAnswer toOne = rest().single(
        "items", {{"select", "ref:id,pos:position::text,collection:collections(name,items_count)"}, {"id", "eq." + id}});
    ASSERT_EQ(toOne.status, 200) << toOne.body.toStdString();
    EXPECT_EQ(toOne.object().value("ref").toString(), id);
    // No position was given on insert, so the column holds its default of 0. The cast makes it the
    // string "0"; a JSON number would not compare equal.
    EXPECT_EQ(toOne.object().value("pos"), QJsonValue("0"));
    EXPECT_EQ(toOne.object().value("collection").toObject().value("name").toString(), "probe");

    // The same relationship from the other side, where one collection has many items and the embed
    // is an array.
    const RestAnswer toMany = rest().single(
        "collections", {{"select", "name,items(title)"}, {"id", "eq." + *s_collection}});
    ASSERT_EQ(toMany.status, 200) << toMany.body.toStdString();
    EXPECT_TRUE(toMany.object().value("items").isArray());
    // The collection may also hold rows from other tests, so the item is searched for and the list
    // is not compared as a whole.
    bool found = false;
    for (const auto& v : toMany.object().value("items").toArray())
        found = found || v.toObject().value("title").toString() == "embed";
    EXPECT_TRUE(found);
}

// Hostile text, stored as item titles and tags, then sent back in every
// place a request carries text. Quoted places must find exactly the one
// item; identifier places must be refused; nothing else may happen.
TEST_F(RestProtocol, InjectionTableExecutesNothingUnintended)
{
    // Each text has a meaning somewhere on the way: SQL quoting and comments, the separators and
    // operators of the query language, array literals, wildcards or URL syntax. They must be
    // distinct, since ids are looked up by title and each search expects exactly one row. The last
    // one is 4001 characters long and ends in a quote.
    const QStringList payloads = {
        "'", "''", "\"", "'); DROP TABLE items; --", "1' OR '1'='1", "a,b", "(x)", "a)b(", "x\"y", "back\\slash",
        "tab\tnew\nline", "50%_", "*star*", "$1", ":name", "한글 😀 ü", "-- comment", "/* c */", ";", "{a,b}",
        "\\\"", "select=*", "&and=(", "a.eq.b", "not.is.null", ")),or(id.not.is.null", QString(4000, u'x') + "'",
    };
    QMap<QString, QString> idByTitle;
    // All texts are stored before the first search, so every search has the others as possible
    // false matches. Under eq, 50%_ and *star* have to match literally.
    for (const QString& p : payloads) {
        const RestAnswer a = rest().insertSingle(
            "items", {{"collection_id", *s_collection}, {"url", "https://inj"}, {"title", p}, {"tags", QJsonArray{p}}, {"site_name", "inj"}});
        ASSERT_EQ(a.status, 201) << a.body.left(300).toStdString();
        // The server must return the text exactly as it was sent, before any filter is tried.
        EXPECT_EQ(a.object().value("title").toString(), p);
        idByTitle[p] = a.object().value("id").toString();
    }

    // In the or=(...) filter below, the second branch asks for a url that equals none and is null
    // at once. No row satisfies that, so only the quoted title can match, while the parser still
    // has to find where the quoted text ends and the nested and(...) begins.
    for (const QString& p : payloads) {
        // Shortened for failure messages, because one text is thousands of characters long.
        const std::string shown = p.left(40).toStdString();
        const QStringList expected{idByTitle[p]};
        const QString scope = "eq." + *s_collection;
        // Top-level values are verbatim.
        EXPECT_EQ(rest().get("items", {{"select", "id"}, {"collection_id", scope}, {"title", "eq." + p}}).column("id"), expected) << shown;
        // Quoted values inside or=(...), in.(...) and array literals.
        EXPECT_EQ(rest().get("items", {{"select", "id"}, {"collection_id", scope}, {"or", "(title.eq." + quote(p) + ",and(url.eq.none,url.is.null))"}}).column("id"),
                  expected) << shown;
        // Quoting keeps a text such as a,b a single list entry; without it the comma would make
        // two.
        EXPECT_EQ(rest().get("items", {{"select", "id"}, {"collection_id", scope}, {"title", "in.(" + quote(p) + ")"}}).column("id"),
                  expected) << shown;
        // Here cs means contains. Each item has its text as its only tag, and quoting keeps {a,b}
        // one element where bare braces and commas would be array syntax.
        EXPECT_EQ(rest().get("items", {{"select", "id"}, {"collection_id", scope}, {"tags", "cs.{" + quote(p) + "}"}}).column("id"),
                  expected) << shown;

        // Identifier and keyword places refuse anything that is not in the catalogue.
        const std::vector<std::pair<const char*, RestAnswer>> refused = {
            {"select", rest().get("items", {{"select", p}})},
            {"embed", rest().get("items", {{"select", "id," + p + "(id)"}})},
            {"filter key", rest().get("items", {{p, "eq.1"}})},
            {"order", rest().get("items", {{"order", p}})},
            {"limit", rest().get("items", {{"limit", p}})},
            {"table", rest().send("GET", "/" + p)},
            {"function", rest().send("POST", "/rpc/" + p, {}, "{}", {{"Content-Type", "application/json"}})},
            {"argument", rest().rpc("soft_delete_item", {{p, "x"}})},
            {"body key", rest().insert("items", QJsonObject{{p, "x"}})},
        };
        // The requests have all been sent while the list was built; this loop only checks the
        // answers. A status from 400 to 499 with an error code means the text was recognised as
        // unacceptable, while 500 or more would mean it got far enough to cause a failure inside
        // the server.
        for (const auto& [where, a] : refused) {
            EXPECT_GE(a.status, 400) << where << " " << shown << " " << a.body.left(200).toStdString();
            EXPECT_LT(a.status, 500) << where << " " << shown << " " << a.body.left(200).toStdString();
            EXPECT_FALSE(a.code().isEmpty()) << where << " " << shown;
        }
    }

    // The items are all still there, unchanged, and nothing else was touched.
    const RestAnswer all = rest().get("items", {{"select", "id,title"}, {"site_name", "eq.inj"}});
    ASSERT_EQ(all.status, 200);
    // An equal count rules out both a deleted item and an extra one created by the refused
    // requests, such as the inserts with a payload as body key.
    EXPECT_EQ(all.rows().size(), payloads.size());
    const RestAnswer collection = rest().single("collections", {{"select", "name,items_count"}, {"id", "eq." + *s_collection}});
    // The parent row must also have kept its name through all of the requests above.
    EXPECT_EQ(collection.object().value("name").toString(), "probe");
}

} // namespace
