// Query builder output: the exact query parameters and headers each call produces, and the
// bytes that reach an HTTP server on 127.0.0.1.

#include "supabase/client.h"
#include "supabase/http.h"
#include "support/await.h"

#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <gmock/gmock.h>

#include <functional>

using json = nlohmann::ordered_json;
using supa::Client;
using supa::FilterBuilder;
using supa::quoteFilterValue;
using Pairs = QList<std::pair<QString, QString>>;

namespace {

// Shared by the tests that build requests without sending them. It is created when the lambda of a
// case first runs, not while the tables are being set up.
Client& client()
{
    static Client instance(QUrl(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("anon-key"));
    return instance;
}

struct QueryCase {
    const char* name;
    // Deferred, so the builder runs inside the test body and not when the table is made.
    std::function<FilterBuilder()> build;
    // A list and not a map, because order counts and a key may occur twice, as `tags` does in one
    // case.
    Pairs expected;
};

// GoogleTest finds this by argument-dependent lookup; without it a failing case would be shown as
// raw bytes.
void PrintTo(const QueryCase& c, std::ostream* os) { *os << c.name; }

// A text full of what filter syntax, URLs and patterns treat specially.
const QString kNasty = QStringLiteral("a,b.(c):\"d\"\\e%_f*g+h&i=j;k#l 안녕 ü");

// Filters pile up even on the same column, while limit() and range() replace: limit 10, then 400,
// then range(20, 29) leaves limit 29 - 20 + 1 = 10 and offset 20. A referenced table becomes a
// prefix of the key, as in "b.or". Values given to in_() and contains() are quoted one by one, but
// a top-level value goes out untouched, since there nothing follows that it could be confused
// with.
std::vector<QueryCase> queryCases()
{
    return {
        {"select_default", [] { return client().from("items").select(); }, {{"select", "*"}}},
        {"select_blanks_removed_except_quoted",
         [] {
             // Blanks around commas go, but the one inside the double-quoted name "a b" belongs to
             // the name and stays.
             return client().from("collection_members").select(
                 "collection_id, user_id, role, joined_at, profiles:user_id(email, display_name), \"a b\"");
         },
         {{"select", "collection_id,user_id,role,joined_at,profiles:user_id(email,display_name),\"a b\""}}},
        {"comparisons",
         [] {
             // 9007199254740993 is 2^53 + 1, which a double cannot hold; passed through one it
             // would come out as ...992. The case shows that 64-bit integers keep all their
             // digits.
             return client()
                 .from("t")
                 .select("id")
                 .eq("a", "x y")
                 .neq("b", 3)
                 .gt("c", 2.5)
                 .gte("d", qint64(9007199254740993))
                 .lt("e", "2026-01-01T00:00:00+09:00")
                 .lte("f", -1);
         },
         {{"select", "id"},
          {"a", "eq.x y"},
          {"b", "neq.3"},
          {"c", "gt.2.5"},
          {"d", "gte.9007199254740993"},
          {"e", "lt.2026-01-01T00:00:00+09:00"},
          {"f", "lte.-1"}}},
        {"booleans_and_is",
         [] {
             // nullptr and bool become the words null, true and false. not_() puts "not." in front
             // of an operator that the caller gives as text.
             return client()
                 .from("items")
                 .select()
                 .eq("is_locked", false)
                 .is("deleted_at", nullptr)
                 .is("flag", true)
                 .not_("thumbnail_url", "is", "null");
         },
         {{"select", "*"},
          {"is_locked", "eq.false"},
          {"deleted_at", "is.null"},
          {"flag", "is.true"},
          {"thumbnail_url", "not.is.null"}}},
        {"top_level_values_verbatim",
         [] { return client().from("profiles").select("id").eq("email", kNasty).like("n", "%a_b*").ilike("m", kNasty); },
         {{"select", "id"}, {"email", "eq." + kNasty}, {"n", "like.%a_b*"}, {"m", "ilike." + kNasty}}},
        {"in_quotes_every_value",
         [] { return client().from("t").select().in_("id", {"a", "b,c", "d\"e", "f\\g", ""}); },
         {{"select", "*"}, {"id", R"(in.("a","b,c","d\"e","f\\g",""))"}}},
        {"contains_array_literal",
         [] { return client().from("items").select().contains("tags", {kNasty, "{x}", "NULL", "a b"}); },
         {{"select", "*"},
          {"tags", R"(cs.{"a,b.(c):\"d\"\\e%_f*g+h&i=j;k#l 안녕 ü","{x}","NULL","a b"})"}}},
        {"contains_empty_and_contained_by",
         [] { return client().from("items").select().contains("tags", {}).containedBy("tags", {"x"}); },
         {{"select", "*"}, {"tags", "cs.{}"}, {"tags", R"(cd.{"x"})"}}},
        {"or_with_quoted_pattern",
         [] {
             // or_() adds the outer parentheses and nothing else, so the caller has to quote each
             // pattern. Without the quotes, the comma and the parentheses in the text would be
             // read as the end of a condition.
             const QString p = quoteFilterValue("%" + kNasty + "%");
             return client().from("items").select().or_("title.ilike." + p + ",note.ilike." + p);
         },
         {{"select", "*"},
          {"or", R"((title.ilike."%a,b.(c):\"d\"\\e%_f*g+h&i=j;k#l 안녕 ü%",note.ilike."%a,b.(c):\"d\"\\e%_f*g+h&i=j;k#l 안녕 ü%"))"}}},
        {"or_on_referenced_table",
         [] { return client().from("a").select("*,b(*)").or_("x.eq.1,y.is.null", "b"); },
         {{"select", "*,b(*)"}, {"b.or", "(x.eq.1,y.is.null)"}}},
        {"orders_joined_in_call_order_with_null_placement",
         [] {
             // All calls join into one `order` parameter, first call first. Nulls go last unless
             // asked otherwise, and this is spelled out because PostgreSQL by itself puts them
             // first in a descending order. Both the enum form and the options form must give the
             // same text.
             return client()
                 .from("items")
                 .select()
                 .order("position")
                 .order("created_at", supa::Order::Desc)
                 .order("title", supa::Order::Asc, supa::Nulls::First)
                 .order("n", {.ascending = false, .nullsFirst = true})
                 .order("m", {.ascending = false, .nullsFirst = false});
         },
         {{"select", "*"},
          {"order", "position.asc.nullslast,created_at.desc.nullslast,title.asc.nullsfirst,n.desc.nullsfirst,m.desc.nullslast"}}},
        {"order_on_referenced_table",
         [] { return client().from("a").select("*,b(*)").order("x", supa::Order::Asc, supa::Nulls::Last, "b"); },
         {{"select", "*,b(*)"}, {"b.order", "x.asc.nullslast"}}},
        {"limit_replaces_and_range",
         [] { return client().from("items").select().limit(10).limit(400).range(20, 29); },
         {{"select", "*"}, {"limit", "10"}, {"offset", "20"}}},
        {"write_filters",
         [] { return client().from("items").update(json{{"note", nullptr}}).eq("id", "x").select(); },
         {{"id", "eq.x"}, {"select", "*"}}},
        {"delete_filters",
         [] { return client().from("collection_members").delete_().eq("collection_id", "c").eq("user_id", "u"); },
         {{"collection_id", "eq.c"}, {"user_id", "eq.u"}}},
        {"upsert_on_conflict",
         [] { return client().from("t").upsert(json{{"a", 1}}, "a, b"); },
         {{"on_conflict", "a,b"}}},
    };
}

class QueryOutput : public ::testing::TestWithParam<QueryCase> {};

TEST_P(QueryOutput, SendsExactlyTheseParameters)
{
    const supa::RestRequest request = GetParam().build().request();
    // Compares the values before percent-encoding, including their order; the encoded form has its
    // own test below.
    EXPECT_EQ(request.query, GetParam().expected);
}

// Names each test after its case. GoogleTest accepts letters, digits and underscores there, so new
// case names must keep to these.
INSTANTIATE_TEST_SUITE_P(Builder, QueryOutput, ::testing::ValuesIn(queryCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(QueryEncoding, EveryReservedCharacterIsPercentEncoded)
{
    const supa::RestRequest request = client().from("items").select().eq("email", kNasty).request();
    // Even '*' and the parentheses are escaped, and a space becomes %20, not '+'. '.' and '_' stay
    // as they are.
    EXPECT_EQ(request.encodedQuery(),
              "select=%2A&email=eq.a%2Cb.%28c%29%3A%22d%22%5Ce%25_f%2Ag%2Bh%26i%3Dj%3Bk%23l%20%EC%95%88%EB%85%95%20%C3%BC");
    // The URL that goes out keeps those bytes (QUrl must not re-decode '+' or '%2C').
    const QUrl url = supa::detail::endpoint(QUrl("http://127.0.0.1:54321/"), "rest/v1/items", request.encodedQuery());
    // The slash that ends the base URL must not be doubled in the path. toLatin1() loses nothing
    // here, as the encoded query is plain ASCII.
    EXPECT_EQ(url.toEncoded(), "http://127.0.0.1:54321/rest/v1/items?" + request.encodedQuery().toLatin1());
}

TEST(QuoteFilterValue, EscapesBackslashAndQuoteOnly)
{
    // An empty value still gets its quotes, so it stays visible as a value in a list.
    EXPECT_EQ(quoteFilterValue(""), "\"\"");
    EXPECT_EQ(quoteFilterValue("plain"), "\"plain\"");
    EXPECT_EQ(quoteFilterValue(R"(a"b\c)"), R"("a\"b\\c")");
    // The input is a backslash and a quote; each gains a backslash, which makes six characters
    // with the outer quotes. Escaping the quotes first and the backslashes after would double the
    // newly added backslash too.
    EXPECT_EQ(quoteFilterValue(R"(\")"), R"("\\\"")");
    // Inside quotes the syntax characters need no escape, and the wildcards stay wildcards.
    EXPECT_EQ(quoteFilterValue("(x,y).z:%_*"), "\"(x,y).z:%_*\"");
}

// What a builder chain must turn into besides its query. Empty `accept` or `prefer` means that
// nothing is asked for in that header, and a `body` of nullopt means no body at all, which is not
// the same as a JSON null.
struct HeaderCase {
    const char* name;
    std::function<FilterBuilder()> build;
    QByteArray method;
    QByteArray accept;
    QByteArray prefer;
    std::optional<json> body;
};

void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.name; }

class RequestShape : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(RequestShape, MethodHeadersAndBody)
{
    const HeaderCase& c = GetParam();
    const supa::RestRequest r = c.build().request();
    EXPECT_EQ(r.method, c.method);
    EXPECT_EQ(r.header("Accept"), c.accept);
    EXPECT_EQ(r.header("Prefer"), c.prefer);
    EXPECT_EQ(r.body, c.body);
}

// Its keys are deliberately not in alphabetical order, and it holds a null and an empty array, so
// a sorted or trimmed body would show up.
const json kRow = json{{"collection_id", "c"}, {"url", "https://x"}, {"note", nullptr}, {"tags", json::array()}};

// A write asks for minimal output until select() wants the rows back. maybeSingle() differs by
// method: a read fetches a plain array and counts the rows itself, while a write asks the server
// for the single-object type. An rpc call states no preference.
INSTANTIATE_TEST_SUITE_P(
    Builder, RequestShape,
    ::testing::Values(
        HeaderCase{"select_rows", [] { return client().from("t").select(); }, "GET", "", "", std::nullopt},
        HeaderCase{"select_single", [] { return client().from("t").select().eq("id", "1").single(); }, "GET",
                   "application/vnd.pgrst.object+json", "", std::nullopt},
        HeaderCase{"select_maybe_single_counts_rows_itself",
                   [] { return client().from("t").select().eq("id", "1").maybeSingle(); }, "GET", "", "", std::nullopt},
        HeaderCase{"insert_minimal", [] { return client().from("t").insert(kRow); }, "POST", "", "return=minimal", kRow},
        HeaderCase{"insert_select_single", [] { return client().from("t").insert(kRow).select().single(); }, "POST",
                   "application/vnd.pgrst.object+json", "return=representation", kRow},
        HeaderCase{"update_select", [] { return client().from("t").update(json{{"note", "n"}}).eq("id", "1").select(); },
                   "PATCH", "", "return=representation", json{{"note", "n"}}},
        HeaderCase{"update_maybe_single", [] { return client().from("t").update(json{{"a", 1}}).select().maybeSingle(); },
                   "PATCH", "application/vnd.pgrst.object+json", "return=representation", json{{"a", 1}}},
        HeaderCase{"delete_minimal", [] { return client().from("t").delete_().eq("id", "1"); }, "DELETE", "",
                   "return=minimal", std::nullopt},
        HeaderCase{"upsert_merge", [] { return client().from("t").upsert(json{{"a", 1}}).select(); }, "POST", "",
                   "resolution=merge-duplicates,return=representation", json{{"a", 1}}},
        HeaderCase{"rpc_no_preference", [] { return client().rpc("soft_delete_item", json{{"p_item_id", "i"}}); },
                   "POST", "", "", json{{"p_item_id", "i"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Rpc, PathAndParameters)
{
    const supa::RestRequest r = client().rpc("request_account_deletion").request();
    EXPECT_EQ(r.path, "rpc/request_account_deletion");
    // A call without arguments still posts an empty JSON object, not an empty body.
    EXPECT_EQ(r.body, json::object());
    EXPECT_TRUE(r.query.isEmpty());
}

// ---- on the wire: a plain HTTP server on 127.0.0.1 that records requests and plays answers ----

struct Recorded {
    QByteArray requestLine;
    // A list, so the order and any repeated headers are kept as they arrived.
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // Gives the first match, ignoring case as HTTP header names require, or an empty array when
    // the header is absent.
    QByteArray header(const QByteArray& name) const
    {
        for (const auto& [k, v] : headers)
            if (k.compare(name, Qt::CaseInsensitive) == 0)
                return v;
        return {};
    }
};

// Plays queued answers to real HTTP requests. It works by signals in the thread that created it,
// so it makes progress while that thread's event loop runs, which is what awaiting a call in the
// tests provides. Queue the answers first, then send, then look at `requests`.
class ScriptedServer : public QObject {
public:
    ScriptedServer()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One signal can stand for several waiting connections, so the queue is drained.
            while (QTcpSocket* s = m_server.nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, this, [this, s] { onData(s); });
                // Frees a socket once its client has gone, without waiting for the server to be
                // destroyed.
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
        // With no port given the system picks a free one, so tests can run side by side; url()
        // reads it back.
        m_server.listen(QHostAddress::LocalHost);
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort())); }
    // Answers are used up in order, one per request, whatever the request asks for.
    void answer(int status, QByteArray body) { m_answers.append({status, std::move(body)}); }
    QList<Recorded> requests;

private:
    // Collects bytes until a whole request is there, then records and answers it. TCP may deliver
    // a request in pieces, so both early returns leave the buffer as it is for the next readyRead.
    void onData(QTcpSocket* s)
    {
        QByteArray& buffer = m_buffers[s];
        buffer += s->readAll();
        // The blank line that ends the headers; until it has come, the length of the body is
        // unknown.
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        Recorded r;
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        // Splitting at '\n' leaves a '\r' at the end of each line, which trimmed() takes off.
        r.requestLine = lines.value(0).trimmed();
        qsizetype length = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            // The first colon is the separator; later ones belong to the value, as in a Host
            // header with a port.
            const qsizetype colon = lines[i].indexOf(':');
            const QByteArray key = lines[i].left(colon).trimmed(), value = lines[i].mid(colon + 1).trimmed();
            r.headers.append({key, value});
            if (key.compare("content-length", Qt::CaseInsensitive) == 0)
                length = value.toLongLong();
        }
        // The 4 is the length of the blank-line mark. With `end` at 100 and a body of 25 bytes,
        // the request is complete at 129.
        if (buffer.size() < end + 4 + length)
            return;
        r.body = buffer.mid(end + 4, length);
        // Takes away just what was consumed, so bytes that already belong to a next request on
        // this connection are not lost.
        buffer.remove(0, end + 4 + length);
        requests.append(r);
        // With nothing queued, the answer is an empty list with status 200.
        const auto [status, body] = m_answers.isEmpty() ? std::pair<int, QByteArray>{200, "[]"} : m_answers.takeFirst();
        // The connection stays open, so Content-Length is what tells the client where the body
        // ends.
        s->write("HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: application/json\r\nContent-Length: "
                 + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    }
    QTcpServer m_server;
    QList<std::pair<int, QByteArray>> m_answers;
    // Kept per socket, so that half-received requests on different connections do not mix.
    QHash<QTcpSocket*, QByteArray> m_buffers;
};

TEST(Wire, RequestLineCarriesTheEncodedQueryAndHeaders)
{
    ScriptedServer server;
    Client c(server.url(), "anon-key");
    // The 1 and the 1.0 are there for the last check: a parser that turned both into doubles would
    // not give the same text back.
    server.answer(201, R"([{"id":"x","n":1,"r":1.0}])");
    const json rows = kepto::test::await(c.from("items").insert(kRow).select().eq("email", kNasty).execute());
    ASSERT_EQ(server.requests.size(), 1);
    const Recorded& r = server.requests[0];
    // Parameters appear in the order of the calls, so `select` comes before the filter.
    EXPECT_EQ(r.requestLine, "POST /rest/v1/items?select=%2A&email=eq.a%2Cb.%28c%29%3A%22d%22%5Ce%25_f%2Ag%2Bh%26i%3Dj%3Bk%23l"
                             "%20%EC%95%88%EB%85%95%20%C3%BC HTTP/1.1");
    EXPECT_EQ(r.header("apikey"), "anon-key");
    // Nobody is signed in here, so the key also serves as the bearer token.
    EXPECT_EQ(r.header("Authorization"), "Bearer anon-key");
    EXPECT_EQ(r.header("Prefer"), "return=representation");
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    // Parsing and dumping evens out white space but not key order, as this json type keeps keys in
    // the order they came.
    EXPECT_EQ(json::parse(r.body.toStdString()).dump(), kRow.dump()); // key order kept
    // Integer and real stay apart; key order as sent.
    EXPECT_EQ(rows.dump(), R"([{"id":"x","n":1,"r":1.0}])");
}

TEST(Wire, MaybeSingleCountsRows)
{
    ScriptedServer server;
    Client c(server.url(), "anon-key");
    // One answer for each of the three calls below: none, one and two rows.
    server.answer(200, "[]");
    server.answer(200, R"([{"id":"a"}])");
    server.answer(200, R"([{"id":"a"},{"id":"b"}])");
    EXPECT_TRUE(kepto::test::await(c.from("t").select().maybeSingle().execute()).is_null());
    EXPECT_EQ(kepto::test::await(c.from("t").select().maybeSingle().execute()), (json{{"id", "a"}}));
    try {
        kepto::test::await(c.from("t").select().maybeSingle().execute());
        FAIL() << "two rows must fail";
    } catch (const supa::PostgrestException& e) {
        // The server said 200, so this code and the 406 come from the client, which reports its
        // own count the way a server would refuse a single-object request.
        EXPECT_EQ(e.code(), "PGRST116");
        EXPECT_EQ(e.status(), 406);
        EXPECT_EQ(e.details(), "Results contain 2 rows, application/vnd.pgrst.object+json requires 1 row");
    }
    // Every request, not just the first, carries the key (a coroutine once moved it away).
    for (const Recorded& r : server.requests)
        EXPECT_EQ(r.header("Authorization"), "Bearer anon-key");
}

TEST(Wire, MaybeSingleWriteWithNoRowIsNullButTenRowsIsAnError)
{
    ScriptedServer server;
    Client c(server.url(), "anon-key");
    // Both answers share status, code and message, so the row count in `details` is all that
    // separates them. "10 rows" contains "0 rows", so a plain substring search would take ten rows
    // for none and hide the error.
    server.answer(406, R"({"code":"PGRST116","details":"The result contains 0 rows","hint":null,"message":"Cannot coerce the result to a single JSON object"})");
    server.answer(406, R"({"code":"PGRST116","details":"The result contains 10 rows","hint":null,"message":"Cannot coerce the result to a single JSON object"})");
    // Zero rows is a normal outcome for maybeSingle(), so the 406 turns into null.
    EXPECT_TRUE(kepto::test::await(c.from("t").update(json{{"a", 1}}).eq("id", "1").select().maybeSingle().execute()).is_null());
    EXPECT_THROW(kepto::test::await(c.from("t").update(json{{"a", 1}}).select().maybeSingle().execute()),
                 supa::PostgrestException);
}

TEST(Wire, ErrorBodiesBecomePostgrestExceptions)
{
    ScriptedServer server;
    Client c(server.url(), "anon-key");
    server.answer(409, R"({"code":"23505","details":"Key (id)=(1) already exists.","hint":null,"message":"duplicate key value violates unique constraint \"t_pkey\""})");
    server.answer(502, "Bad Gateway");
    // Caught by hand and not with EXPECT_THROW, because the fields of the exception are checked
    // too. FAIL() covers the case where nothing is thrown.
    try {
        kepto::test::await(c.from("t").insert(json{{"id", 1}}).execute());
        FAIL();
    } catch (const supa::PostgrestException& e) {
        EXPECT_EQ(e.message(), "duplicate key value violates unique constraint \"t_pkey\"");
        EXPECT_EQ(e.code(), "23505");
        EXPECT_EQ(e.details(), "Key (id)=(1) already exists.");
        // A JSON null in the answer becomes an empty string.
        EXPECT_EQ(e.hint(), "");
        EXPECT_EQ(e.status(), 409);
    }
    try {
        kepto::test::await(c.rpc("f").execute());
        FAIL();
    } catch (const supa::PostgrestException& e) {
        // The body is not JSON, as a gateway might send it; its text then becomes the message, so
        // the reason is not lost.
        EXPECT_EQ(e.message(), "Bad Gateway");
        EXPECT_EQ(e.status(), 502);
    }
}

TEST(Wire, UnreachableServerIsANetworkException)
{
    quint16 port = 0;
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        // Read while the probe still listens; once it is gone nobody answers there, and the
        // connection is refused.
        port = probe.serverPort();
    }
    Client c(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)), "anon-key");
    // No HTTP answer came at all, hence another exception type than for an answer with an error
    // status.
    EXPECT_THROW(kepto::test::await(c.from("t").select().execute()), supa::NetworkException);
}

TEST(Wire, AnAnswerReadyAtOnceStillComesOnALaterTurn)
{
    // A data address is answered before the request call returns, as a quick local server can be.
    QNetworkAccessManager network;
    auto sent = supa::detail::send(&network, QNetworkRequest(QUrl(QStringLiteral("data:,ready"))), "GET", {},
                                   std::chrono::seconds(5));
    // Must be pending right after the call even though the reply has already finished, so a caller
    // sees the same order of events for fast and slow answers.
    EXPECT_FALSE(sent.isReady());
    // A data address has no HTTP status: the answer, when it comes, is a network failure.
    EXPECT_THROW(kepto::test::await(std::move(sent)), supa::NetworkException);
}

TEST(Wire, VoidRpcGivesNull)
{
    ScriptedServer server;
    Client c(server.url(), "anon-key");
    // A 204 has no body, and an empty text is not valid JSON; the client has to give null here
    // instead of failing to parse.
    server.answer(204, "");
    EXPECT_TRUE(kepto::test::await(c.rpc("soft_delete_item", json{{"p_item_id", "i"}}).execute()).is_null());
    // value(0) gives a blank record when no request arrived, so the test fails with a message
    // instead of reading past the end of the list.
    EXPECT_EQ(server.requests.value(0).requestLine, "POST /rest/v1/rpc/soft_delete_item HTTP/1.1");
    EXPECT_EQ(server.requests.value(0).body, R"({"p_item_id":"i"})");
}

} // namespace
