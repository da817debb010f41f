// localbase against hostile input from outside: bodies and addresses nested
// far beyond any stack, oversized heads on reused connections, JSON declared
// as something else, and writes asked to roll back. Each request gets a clear
// 4xx answer and the server keeps serving.

#include "test_rest_client.h"

#include <QTcpSocket>

#include <gtest/gtest.h>

using namespace kepto::test;

namespace {

// nestedArrays(3) gives "[[[]]]": valid JSON, so only its depth can be objected to. 300000 levels
// make a body of 600,000 bytes.
QByteArray nestedArrays(int levels)
{
    return QByteArray(levels, '[') + QByteArray(levels, ']');
}

class LocalbaseHardening : public ::testing::Test {
protected:
    // Runs once for the whole suite. A failure is kept as text, and SetUp then fails each test
    // with that reason before its body can dereference a pointer that was never set.
    static void SetUpTestSuite()
    {
        try {
            s_env = new LocalbaseEnv(LocalbaseEnv::load());
            s_user = new TestUser(TestUser::create(*s_env, "hardening"));
            const RestAnswer c = s_user->rest->insertSingle(
                "collections", {{"owner_id", s_user->id()}, {"name", "hard"}, {"is_shared", false}});
            if (c.status != 201)
                throw std::runtime_error("cannot create a collection: " + c.body.toStdString());
            s_collection = new QString(c.object().value("id").toString());
        } catch (const std::exception& e) {
            s_setupError = e.what();
        }
    }
    void SetUp() override { ASSERT_TRUE(s_setupError.empty()) << s_setupError; }
    // The reverse of the order of creation. After a setup that stopped halfway the remaining
    // pointers are null, and deleting those does nothing.
    static void TearDownTestSuite()
    {
        delete s_collection;
        delete s_user;
        delete s_env;
    }
    static RestClient& rest() { return *s_user->rest; }

    // Returns an empty string unless the server answered 201. The item stays in the shared
    // collection for later tests, so each test uses addresses of its own.
    static QString addItem(const QString& url)
    {
        const RestAnswer a = rest().insertSingle("items", {{"collection_id", *s_collection}, {"url", url}});
        return a.status == 201 ? a.object().value("id").toString() : QString();
    }

    // Reads back the row stored by the suite setup, so passing takes a working query and not just
    // an open port.
    static void expectServing()
    {
        const RestAnswer ok = rest().get("collections", {{"select", "name"}, {"id", "eq." + *s_collection}});
        EXPECT_EQ(ok.status, 200);
        EXPECT_EQ(ok.column("name"), QStringList{"hard"});
    }

    // Static because gtest builds a new fixture object for each test, while the user and the
    // collection are made once and shared.
    static inline std::string s_setupError;
    static inline LocalbaseEnv* s_env = nullptr;
    static inline TestUser* s_user = nullptr;
    static inline QString* s_collection = nullptr;
};

// The query is raw bytes, placed in the address by the case itself. An empty contentType means
// that no such header is added, and `what` only labels a failure.
struct HostileCase {
    const char* what;
    QByteArray method;
    QString path;
    QByteArray query;
    QByteArray body;
    QByteArray contentType;
    int status;
    QString code;
};

// Each of these used to end the process with a stack overflow.
TEST_F(LocalbaseHardening, DeepNestingIsRefusedAndTheServerKeepsServing)
{
    const QString item = addItem("https://example.com/deep");
    ASSERT_FALSE(item.isEmpty());
    // Left open on purpose: it ends in a comma, and a case adds its last field and the closing
    // brace.
    const QByteArray row = "{\"collection_id\":\"" + s_collection->toUtf8() + "\",\"url\":\"https://example.com/x\",";
    // One parenthesis plus 10000 of "or(" open 10001 levels, closed by the same number. The length
    // is 1 + 30000 + 10 + 10001 = 40012 bytes.
    const QByteArray deepOr = "(" + QByteArray("or(").repeated(10000) + "id.is.null" + QByteArray(")").repeated(10001);
    const QByteArray json = "application/json";
    // The nesting sits in a different place each time: the whole body, a procedure argument, one
    // column of a new or existing row, and the filter in the address. The last case is not deep at
    // all; its JSON is valid and only the declared type is wrong.
    const std::vector<HostileCase> cases = {
        {"body of nested arrays", "POST", "/items", "", nestedArrays(300000), json, 400, "PGRST102"},
        {"procedure argument of nested arrays", "POST", "/rpc/soft_delete_item", "",
         "{\"p_item_id\":" + nestedArrays(300000) + "}", json, 400, "PGRST102"},
        {"row with deep highlights", "POST", "/items", "", row + "\"highlights\":" + nestedArrays(100000) + "}", json,
         400, "PGRST102"},
        {"update with deep highlights", "PATCH", "/items", "id=eq." + item.toUtf8(),
         "{\"highlights\":" + nestedArrays(300000) + "}", json, 400, "PGRST102"},
        // Parentheses and dots travel unencoded: a 40 KB address.
        {"deep logic tree", "GET", "/items", "select=id&or=" + deepOr, "", "", 400, "PGRST100"},
        {"JSON sent as text", "POST", "/items", "", row + "\"note\":\"plain\"}", "text/plain", 415, "PGRST107"},
    };
    for (const HostileCase& c : cases) {
        QList<std::pair<QByteArray, QByteArray>> headers;
        if (!c.contentType.isEmpty())
            headers.append({"Content-Type", c.contentType});
        const RestAnswer a = rest().send(c.method, c.path, c.query, c.body, headers);
        EXPECT_EQ(a.status, c.status) << c.what << ": " << a.body.left(300).toStdString();
        EXPECT_EQ(a.code(), c.code) << c.what;
        // Checked after every case, so that a server that went down is blamed on the request that
        // did it.
        expectServing();
    }
    // Only the text/plain case carries the note "plain", so a row found here could come from
    // nowhere else.
    const RestAnswer plain = rest().get("items", {{"select", "id"}, {"note", "eq.plain"}});
    EXPECT_EQ(plain.rows().size(), 0) << "the text/plain body was stored";
}

TEST_F(LocalbaseHardening, NestingWithinTheLimitIsStoredAndReadBack)
{
    // 200 levels around one string; the string shows that the innermost value survives and not
    // just the brackets.
    const QByteArray highlights = QByteArray(200, '[') + "\"deep\"" + QByteArray(200, ']');
    const RestAnswer a = rest().send(
        "POST", "/items", "select=highlights",
        "{\"collection_id\":\"" + s_collection->toUtf8() + "\",\"url\":\"https://example.com/ok\",\"highlights\":"
            + highlights + "}",
        {{"Content-Type", "application/json"}, {"Prefer", "return=representation"}, RestClient::objectAccept()});
    ASSERT_EQ(a.status, 201) << a.body.left(300).toStdString();
    // Spaces are dropped because the server may format its JSON differently. That loses nothing,
    // as the value sent has none. The expected text is a bare object, not an array with one row.
    EXPECT_EQ(QByteArray(a.body).replace(" ", ""), "{\"highlights\":" + highlights + "}");
}

// Raw HTTP/1.1 on one connection: the limits hold for every request on it.
class RawConnection {
public:
    explicit RawConnection(const QString& baseUrl)
    {
        const QUrl url(baseUrl);
        // The base address has to name its port, since QUrl::port() gives -1 when there is none.
        m_socket.connectToHost(url.host(), quint16(url.port()));
        // Blocks for up to five seconds. A constructor cannot return the outcome, so it is kept
        // for the caller to assert through connected().
        m_connected = m_socket.waitForConnected(5000);
    }
    bool connected() const { return m_connected; }

    // Sends `head` (without the blank line) and `body`; returns the status, or 0
    // when the connection closed without an answer.
    int exchange(const QByteArray& head, const QByteArray& body = {})
    {
        // Adds the blank line that ends the head, so callers pass a head without a trailing line
        // break.
        m_socket.write(head + "\r\n\r\n" + body);
        QByteArray received;
        qint64 contentLength = -1;
        qsizetype headEnd = -1;
        while (true) {
            // Reads the answer to its last byte: the head, the 4 bytes of the blank line, then the
            // declared body. Anything left unread would be taken for the start of the next answer
            // on this connection.
            if (headEnd >= 0 && contentLength >= 0 && received.size() >= headEnd + 4 + contentLength)
                break;
            // False after ten seconds of silence or when the peer closes. What has arrived by then
            // still counts, so a refusal followed by a close yields its status.
            if (!m_socket.waitForReadyRead(10000))
                break;
            received += m_socket.readAll();
            if (headEnd < 0 && (headEnd = received.indexOf("\r\n\r\n")) >= 0) {
                // Header names are case-insensitive, hence the lower-casing. The name with its
                // colon is 15 characters, so the number is cut from at + 15 to the end of that
                // line. An answer without the header is taken to have no body.
                const QByteArray lower = received.left(headEnd).toLower();
                const qsizetype at = lower.indexOf("content-length:");
                contentLength = at < 0 ? 0 : lower.mid(at + 15, lower.indexOf("\r\n", at) - at - 15).trimmed().toLongLong();
            }
        }
        if (!received.startsWith("HTTP/1.1 "))
            return 0;
        // "HTTP/1.1 " is 9 characters long, so in "HTTP/1.1 414 ..." the status is characters 9 to
        // 11.
        return received.mid(9, 3).toInt();
    }

private:
    QTcpSocket m_socket;
    bool m_connected = false;
};

TEST_F(LocalbaseHardening, KeepAliveConnectionsKeepTheSizeLimits)
{
    // Has no line break at the end: a head either stops here, for exchange to finish, or goes on
    // with "\r\n" and another header.
    const QByteArray host = "Host: 127.0.0.1\r\napikey: " + s_env->anonKey.toUtf8()
        + "\r\nAuthorization: Bearer " + s_user->session.accessToken.toUtf8();
    const QByteArray small = "GET /rest/v1/collections?select=id HTTP/1.1\r\n" + host;
    const QByteArray hugeAddress = "GET /rest/v1/collections?select=id&x=" + QByteArray(1 << 20, 'a') + " HTTP/1.1\r\n" + host;
    const QByteArray hugeHeader = small + "\r\nX-Filler: " + QByteArray(1 << 20, 'b');
    // Declares 64 << 20 = 67,108,864 bytes, but none are sent. The 413 therefore has to come from
    // the declared length alone, without waiting for the body.
    const QByteArray hugeBody = "POST /rest/v1/items HTTP/1.1\r\n" + host + "\r\nContent-Type: application/json\r\n"
        + "Content-Length: " + QByteArray::number(64 << 20);
    struct Case {
        const char* what;
        QByteArray head;
        int status;
    };
    for (const Case& c : {Case{"1 MB address", hugeAddress, 414}, Case{"1 MB header", hugeHeader, 431},
                          Case{"64 MB body", hugeBody, 413}}) {
        RawConnection fresh(s_env->url);
        ASSERT_TRUE(fresh.connected());
        EXPECT_EQ(fresh.exchange(c.head), c.status) << c.what << " on a new connection";

        // Two ordinary requests go first, so the oversized one is the third on its connection.
        // This would show a limit applied to the first request only.
        RawConnection reused(s_env->url);
        ASSERT_TRUE(reused.connected());
        EXPECT_EQ(reused.exchange(small), 200);
        EXPECT_EQ(reused.exchange(small), 200);
        EXPECT_EQ(reused.exchange(c.head), c.status) << c.what << " on a reused connection";
    }
    expectServing();
}

TEST_F(LocalbaseHardening, RollbackPreferenceKeepsNothing)
{
    const QByteArray row = "{\"collection_id\":\"" + s_collection->toUtf8() + "\",\"url\":\"https://example.com/tried\"}";
    const RestAnswer tried = rest().send(
        "POST", "/items", "select=url", row,
        {{"Content-Type", "application/json"}, {"Prefer", "return=representation, tx=rollback"}});
    // The answer looks just like that of a real insert, status and row included. Only the later
    // read by address shows that nothing was kept.
    EXPECT_EQ(tried.status, 201);
    EXPECT_EQ(tried.column("url"), QStringList{"https://example.com/tried"});
    EXPECT_TRUE(tried.header("Preference-Applied").contains("tx=rollback"));
    EXPECT_TRUE(rest().get("items", {{"select", "id"}, {"url", "eq.https://example.com/tried"}}).rows().isEmpty());

    const QString item = addItem("https://example.com/kept");
    const RestAnswer deleted = rest().send("POST", "/rpc/soft_delete_item", {},
                                           "{\"p_item_id\":\"" + item.toUtf8() + "\"}",
                                           {{"Content-Type", "application/json"}, {"Prefer", "tx=rollback"}});
    EXPECT_EQ(deleted.status, 204) << deleted.body.toStdString();
    // Finding the row proves little, since a collection's owner can read deleted items too. The
    // null deleted_at is what shows that the deletion was undone.
    const RestAnswer still = rest().get("items", {{"select", "deleted_at"}, {"id", "eq." + item}});
    ASSERT_EQ(still.rows().size(), 1);
    EXPECT_TRUE(still.rows().first().toObject().value("deleted_at").isNull());
}

// Kept for recovery by the owner; gone for everyone else the moment it is deleted.
TEST_F(LocalbaseHardening, SoftDeletedItemsAreReadableByTheCollectionOwnerOnly)
{
    TestUser member = TestUser::create(*s_env, "member");
    const RestAnswer shared = rest().insertSingle("collections",
                                                  {{"owner_id", s_user->id()}, {"name", "shared"}, {"is_shared", true}});
    ASSERT_EQ(shared.status, 201);
    const QString collection = shared.object().value("id").toString();
    ASSERT_EQ(rest().insert("collection_members",
                            QJsonObject{{"collection_id", collection}, {"user_id", member.id()}, {"role", "editor"}}, false)
                  .status,
              201);
    // The member creates the item, so the checks below also show that having made it does not keep
    // it visible after deletion.
    const RestAnswer added = member.rest->insertSingle(
        "items", {{"collection_id", collection}, {"created_by", member.id()}, {"url", "https://example.com/shared"}});
    ASSERT_EQ(added.status, 201) << added.body.toStdString();
    const QString item = added.object().value("id").toString();
    // Counts the rows a client gets for this id: 1 if it may see the item, 0 if not. A hidden item
    // is an empty result and not an error.
    auto visible = [&](RestClient& r) { return r.get("items", {{"select", "id"}, {"id", "eq." + item}}).rows().size(); };
    EXPECT_EQ(visible(*member.rest), 1);

    // The member deletes it and no longer sees it; the owner still does.
    EXPECT_EQ(member.rest->rpc("soft_delete_item", {{"p_item_id", item}}).status, 204);
    EXPECT_EQ(visible(*member.rest), 0);
    EXPECT_EQ(visible(rest()), 1);
    // Nor can the member reach it to change it any more.
    EXPECT_EQ(member.rest->update("items", {{"id", "eq." + item}}, {{"deleted_at", QJsonValue::Null}}, true).rows().size(), 0);
    // The owner recovers it, and it is the member's again.
    EXPECT_EQ(rest().update("items", {{"id", "eq." + item}}, {{"deleted_at", QJsonValue::Null}}).status, 204);
    // Clearing deleted_at is enough to bring the item back for the member; the membership was
    // never touched.
    EXPECT_EQ(visible(*member.rest), 1);
}

} // namespace
