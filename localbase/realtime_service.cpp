/*
 * Serves realtime websocket clients: they join channels with postgres_changes bindings and receive
 * the database changes that match and that their role may read. accept() registers a socket, whose
 * frames go through onText() to join, token refresh or leave; changes arrive by signal from
 * ChangeCapture and go through deliver(). Catalogue lookups use the capture's admin connection,
 * while role checks and row reads use the request connection inside a transaction that takes on
 * the subscriber's role and claims. The capture exists only after ensureStarted() has succeeded,
 * and a channel can be stored only after that, so code working on a stored channel may use it.
 */
#include "realtime_service.h"

#include "logging.h"
#include "realtime_capture.h"
#include "realtime_filter.h"
#include "realtime_phoenix.h"

#include <supabase/json_limits.h>

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>
#include <QWebSocket>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace localbase {

using namespace realtime;
using nlohmann::json;

namespace {

// Applied to single frames and to whole messages alike.
constexpr quint64 kMaxClientMessageBytes = 1024 * 1024;


// join() insists on this prefix, so the later substr() calls that strip it cannot run past the
// end: "realtime:room" gives "room".
constexpr auto kTopicPrefix = "realtime:";
constexpr int kIdleTimeoutMs = 60 * 1000;

// One postgres_changes binding of a joined channel.
struct Binding {
    // Unique within the service, not just the channel; change messages list the ids of the
    // bindings they matched.
    int id = 0;
    QString event; // "*", "INSERT", "UPDATE" or "DELETE"
    QString schema; // "*": every schema
    QString table; // empty: every published table of the schema
    // Set only together with a table, after parseBinding has checked the column and the values.
    std::optional<Filter> filter;
    json reply;    // the binding as requested, with its id
};

// role and claimsText are derived from claims, so the three must change together, as refreshToken
// does.
struct Channel {
    std::string topic;
    // The ref the channel was joined with; system and close messages carry it.
    json joinRef;
    std::vector<Binding> bindings;
    json claims;
    QString role;
    QString claimsText;
};

struct Client {
    QWebSocket* socket = nullptr;
    Vsn vsn = Vsn::V1;
    // Token for joins that bring none of their own.
    QByteArray apikey;
    // A std::map keeps the other channels in place when one is erased; deliver() relies on that
    // for its pointers to bindings.
    std::map<std::string, Channel> channels;
};

// A join refused with this reason.
struct JoinError : std::runtime_error {
    using std::runtime_error::runtime_error;
    // The text reaches the client as the reason of the error reply or of the channel's closing.
    explicit JoinError(const QString& reason)
        : std::runtime_error(reason.toStdString())
    {
    }
};

// Absent and wrongly typed members both come out as an empty string, so callers need only test for
// that.
QString str(const json& value)
{
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

// A key or old-row value as a bound parameter; PostgreSQL casts it to the column's type.
QVariant sqlValue(const json& value)
{
    if (value.is_null())
        return QVariant();
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    // Numbers and booleans go as their JSON text: 42 as "42", true as "true".
    return QString::fromStdString(value.dump());
}

json columnsJson(const QList<Column>& columns)
{
    json out = json::array();
    for (const Column& c : columns)
        out.push_back({{"name", c.name.toStdString()}, {"type", c.type.toStdString()}});
    return out;
}

// Claims without a numeric `exp`, such as those join() makes up for anon, do not expire. The
// comparison is strict: with exp 1000 the claims still hold at second 1000 and are expired at
// 1001.
bool expired(const json& claims)
{
    const auto exp = claims.find("exp");
    return exp != claims.end() && exp->is_number()
        && exp->get<double>() < double(QDateTime::currentSecsSinceEpoch());
}

} // namespace

struct RealtimeService::Impl {
    RealtimeService* q;
    DbSettings adminSettings;
    // Held by reference, so it must outlive the service.
    const Jwt& jwt;
    // Declared before `requests`, whose initialiser reads it: members are initialised in
    // declaration order. The owner's address keeps the names of two live services apart.
    QString prefix;
    DbConnection requests;
    std::unique_ptr<ChangeCapture> capture;
    bool started = false;
    // Keyed by the socket that the Client itself points to; an entry lives from accept() until the
    // socket disconnects.
    std::map<QWebSocket*, Client> clients;
    int nextBindingId = 1;
    // Both caches are filled on demand and emptied when a join requests bindings, because grants
    // and policies may have changed by then.
    QHash<QString, QList<Column>> visibleColumnCache; // role + '/' + table oid
    QHash<QString, QString> rowPolicyCache;           // role + '/' + table oid
    // Set by readForSubscriber, rowPolicy and matchDeleted; deliver() acts on it and clears it.
    bool queryFailed = false;                         // the delivery transaction is aborted

    Impl(RealtimeService* owner, DbSettings admin, DbSettings requestSettings, const Jwt& j)
        : q(owner)
        , adminSettings(std::move(admin))
        , jwt(j)
        , prefix(QStringLiteral("localbase-realtime-%1").arg(quintptr(owner), 0, 16))
        , requests(std::move(requestSettings), prefix + QLatin1String("-requests"))
    {
    }

    bool ensureStarted();
    QSqlDatabase requestDb();

    // Protocol.
    void onText(QWebSocket* socket, const QString& text);
    void send(Client& client, PhoenixMessage message);
    void reply(Client& client, const PhoenixMessage& to, const char* status, json response);
    void join(Client& client, const PhoenixMessage& m);
    void refreshToken(Client& client, Channel& channel, const PhoenixMessage& m);
    void closeChannel(Client& client, const std::string& topic, const QString& reason);
    json verify(const QByteArray& token) const;
    Binding parseBinding(const json& entry, const QString& role);
    bool beginAs(QSqlDatabase& db, const QString& role, const QString& claimsText);
    void checkRole(const QString& role, const QString& claimsText, const std::vector<Binding>& bindings);

    // Delivery.
    QList<Column> visibleColumns(const QString& role, const Table& table);
    void deliver(const Change& change);
    std::optional<json> readForSubscriber(QSqlDatabase& db, const Table& table, const Change& change,
                                          const Channel& channel, const std::vector<const Binding*>& bindings,
                                          std::vector<int>& ids);
    QString rowPolicy(QSqlDatabase& db, const QString& role, const Table& table);
    bool matchDeleted(QSqlDatabase& db, const Table& table, const Change& change, const Channel& channel,
                      const std::vector<const Binding*>& bindings, std::vector<int>& ids);
};

// Can be called again after a failure: the constructor, accept() and join() all do so, and a
// database that was down at construction is tried again with the next client. Returns at once when
// already started, and reports failure by its result, not by an exception.
bool RealtimeService::Impl::ensureStarted()
{
    if (started)
        return true;
    try {
        // The signals are connected before start(), so nothing emitted while it runs is missed.
        capture = std::make_unique<ChangeCapture>(adminSettings, prefix);
        QObject::connect(capture.get(), &ChangeCapture::changed, q, [this](const Change& change) { deliver(change); });
        // The request connection died with the old server too.
        QObject::connect(capture.get(), &ChangeCapture::reconnected, q, [this] { requests.close(); });
        capture->start();
        // Opened now so that a failing request connection counts as a failed start, not as a later
        // surprise.
        requests.database();
        started = true;
    } catch (const std::exception& e) {
        qCWarning(lcRealtime, "%s", e.what());
        // Drops a half-started capture along with its signal connections; the next attempt builds
        // a new one.
        capture.reset();
    }
    return started;
}

// The request connection, reopened when it was lost; closed when that fails.
QSqlDatabase RealtimeService::Impl::requestDb()
{
    try {
        return requests.database();
    } catch (const std::exception&) {
        // Callers notice the failure through isOpen() or through beginAs() returning false, not
        // through an exception.
        return requests.handle();
    }
}

// Every failure leaves as a JoinError, whose text can go to the client.
json RealtimeService::Impl::verify(const QByteArray& token) const
{
    json claims;
    try {
        claims = jwt.verify(token);
    } catch (const JwtError& e) {
        throw JoinError(QStringLiteral("Invalid JWT Token: %1").arg(QString::fromUtf8(e.what())));
    }
    // Callers index claims["role"] without a check. On a const json, as in refreshToken, a missing
    // key would be undefined behaviour, so the member is guaranteed here.
    if (!claims.is_object() || !claims.contains("role") || !claims["role"].is_string()
        || claims["role"].get<std::string>().empty())
        throw JoinError(QStringLiteral("Invalid JWT Token: the token has no role"));
    return claims;
}

void RealtimeService::Impl::send(Client& client, PhoenixMessage message)
{
    client.socket->sendTextMessage(encodeMessage(message, client.vsn));
}

// Echoes both refs and the topic of the message answered, by which the client pairs the reply with
// its request.
void RealtimeService::Impl::reply(Client& client, const PhoenixMessage& to, const char* status, json response)
{
    send(client, {to.joinRef, to.ref, to.topic, "phx_reply", {{"status", status}, {"response", std::move(response)}}});
}

// Dispatches one frame. Messages on the "phoenix" topic concern the socket itself and need no
// channel, and a join is taken before the lookup because its topic need not exist yet. Everything
// else must name a joined channel.
void RealtimeService::Impl::onText(QWebSocket* socket, const QString& text)
{
    const auto it = clients.find(socket);
    if (it == clients.end())
        return;
    Client& client = it->second;
    // A malformed frame is dropped without an answer, as it may hold no ref to reply to.
    const std::optional<PhoenixMessage> m = decodeMessage(text, client.vsn);
    if (!m)
        return;
    if (m->topic == "phoenix") {
        if (m->event == "heartbeat")
            reply(client, *m, "ok", json::object());
        return;
    }
    if (m->event == "phx_join") {
        join(client, *m);
        return;
    }
    const auto channel = client.channels.find(m->topic);
    if (channel == client.channels.end()) {
        reply(client, *m, "error", {{"reason", "unmatched topic"}});
        return;
    }
    if (m->event == "phx_leave") {
        reply(client, *m, "ok", json::object());
        // Copied because the erase below destroys the channel, while the close message still needs
        // the ref.
        const json joinRef = channel->second.joinRef;
        client.channels.erase(channel);
        send(client, {joinRef, joinRef, m->topic, "phx_close", json::object()});
    } else if (m->event == "access_token") {
        // This may close and erase the channel, so `channel` must not be used afterwards.
        refreshToken(client, channel->second, *m);
    } else if (!m->ref.is_null()) {
        // Broadcast and presence are not served; acknowledge so clients do not wait.
        reply(client, *m, "ok", json::object());
    }
}

// Ends a channel from the server's side: a system message with the reason goes first, then
// phx_close. An unknown topic is ignored.
void RealtimeService::Impl::closeChannel(Client& client, const std::string& topic, const QString& reason)
{
    const auto it = client.channels.find(topic);
    if (it == client.channels.end())
        return;
    const json joinRef = it->second.joinRef;
    // `topic` must not refer to the map's own key, which dies here. Callers pass the string of a
    // message or a copy.
    client.channels.erase(it);
    send(client, {joinRef, json(), topic, "system",
                  {{"extension", "system"}, {"status", "error"}, {"message", reason.toStdString()},
                   {"channel", topic.substr(std::char_traits<char>::length(kTopicPrefix))}}});
    send(client, {joinRef, joinRef, topic, "phx_close", json::object()});
}

// Replaces the token of a joined channel while its bindings and their ids stay. A message without
// a token string is ignored; a token that fails verification or the role check closes the channel.
// Success sends no reply.
void RealtimeService::Impl::refreshToken(Client& client, Channel& channel, const PhoenixMessage& m)
{
    const auto token = m.payload.find("access_token");
    if (token == m.payload.end() || !token->is_string())
        return;
    try {
        const json claims = verify(QByteArray::fromStdString(token->get<std::string>()));
        const QString role = str(claims["role"]);
        const QString claimsText = QString::fromStdString(claims.dump());
        // The new role is tested against the existing bindings before any field changes, so the
        // channel never holds a mix of old and new claims.
        checkRole(role, claimsText, channel.bindings);
        channel.claims = claims;
        channel.role = role;
        channel.claimsText = claimsText;
    } catch (const std::exception& e) {
        // `channel` refers to a destroyed object from here on.
        closeChannel(client, m.topic, QString::fromUtf8(e.what()));
    }
}

// Checks one requested binding and gives it an id, or throws JoinError, which refuses the whole
// join. The cheap checks on shape come first, then the table, then the filter's column and values.
// The role's right to read the table is left to checkRole.
Binding RealtimeService::Impl::parseBinding(const json& entry, const QString& role)
{
    if (!entry.is_object())
        throw JoinError(QStringLiteral("Invalid postgres_changes binding"));
    Binding b;
    // Event names match in either case; a missing one becomes empty and is refused below.
    b.event = str(entry.value("event", json())).toUpper();
    b.schema = str(entry.value("schema", json()));
    b.table = str(entry.value("table", json()));
    const QString filterText = str(entry.value("filter", json()));
    // "*" and a missing table both mean the whole schema, stored as empty.
    if (b.table == QLatin1String("*"))
        b.table.clear();

    // The four-argument arg() replaces in a single pass, so a "%1" inside a client's value stays
    // as it is.
    const QString described = QStringLiteral("[event: %1, schema: %2, table: %3, filters: [%4]]")
                                  .arg(b.event, b.schema, b.table.isEmpty() ? QStringLiteral("*") : b.table, filterText);
    static const QStringList events{"*", "INSERT", "UPDATE", "DELETE"};
    if (!events.contains(b.event) || b.schema.isEmpty())
        throw JoinError(QStringLiteral("Invalid postgres_changes binding: %1").arg(described));

    // One message covers an unknown table, one that is not captured and one without a primary key.
    // deliver() drops changes of tables without a key, so such a binding would stay silent.
    const auto unavailable = [&] {
        return JoinError(QStringLiteral("Unable to subscribe to changes with given parameters. Please check Realtime "
                                        "is enabled for the given connect parameters: %1").arg(described));
    };
    if (b.table.isEmpty()) {
        if (!filterText.isEmpty())
            throw JoinError(QStringLiteral("A filter needs a table: %1").arg(described));
    } else {
        const std::optional<Table> table = capture->table(b.schema, b.table);
        if (!table || !table->captured || table->primaryKey.isEmpty())
            throw unavailable();
        if (!filterText.isEmpty()) {
            Filter f;
            try {
                f = parseFilter(filterText);
            } catch (const FilterError& e) {
                throw JoinError(QStringLiteral("Invalid filter %1: %2").arg(filterText, QString::fromUtf8(e.what())));
            }
            const Column* column = table->column(f.column);
            // readForSubscriber exposes only readable columns to the filter condition, so a filter
            // on any other column would make its query fail. Unknown and unreadable columns get
            // the same message.
            const QList<Column> readable = visibleColumns(role, *table);
            const bool visible = column && std::any_of(readable.begin(), readable.end(), [&](const Column& c) {
                                     return c.name == column->name;
                                 });
            if (!visible)
                throw JoinError(QStringLiteral("Invalid filter %1: unknown column %2").arg(filterText, f.column));
            // The values must read as the column's type, or no row could ever match.
            QSqlQuery cast(capture->admin());
            // A type name cannot be bound, so it is placed in the text, while the value stays a
            // parameter. The inner cast gives that parameter a definite type. For an integer
            // column, "12" passes and "abc" makes exec() fail.
            cast.prepare(QStringLiteral("select cast(cast(? as text) as %1)").arg(column->sqlType));
            for (const QString& value : f.values) {
                cast.bindValue(0, value);
                if (!cast.exec())
                    throw JoinError(QStringLiteral("Invalid filter %1: %2 is not a valid %3")
                                        .arg(filterText, value, column->sqlType));
            }
            b.filter = f;
        }
    }
    // Counted only once the binding has passed. If a later binding refuses the join, the numbers
    // already taken are not used again.
    b.id = nextBindingId++;
    // The client gets back its own members unchanged, apart from `id`, which overrides one it may
    // have sent.
    b.reply = entry;
    b.reply["id"] = b.id;
    return b;
}

// Opens a transaction on `db` that acts with the subscriber's role and claims.
bool RealtimeService::Impl::beginAs(QSqlDatabase& db, const QString& role, const QString& claimsText)
{
    // After true the caller must end the transaction; after false none is left open.
    if (!db.transaction())
        return false;
    QSqlQuery query(db);
    // set_config() takes bound parameters, which SET does not. Its third argument limits both
    // settings to this transaction, so the rollback also returns the connection to its own role.
    // The query fails when the role does not exist or the connection may not take it.
    query.prepare(QStringLiteral("select set_config('role', ?, true), set_config('request.jwt.claims', ?, true)"));
    query.addBindValue(role);
    query.addBindValue(claimsText);
    if (query.exec())
        return true;
    db.rollback();
    return false;
}

// The subscriber's role must be one the request connection may take, and it
// must be allowed to read the tables it subscribes to.
void RealtimeService::Impl::checkRole(const QString& role, const QString& claimsText, const std::vector<Binding>& bindings)
{
    // Runs the test in a transaction of its own, which is rolled back before any exception for a
    // refused role or table. Even without bindings the role itself is tried, so a token with an
    // unusable role cannot join.
    QSqlDatabase db = requestDb();
    if (!db.isOpen())
        throw JoinError(QStringLiteral("Realtime is not available"));
    const bool ok = beginAs(db, role, claimsText);
    QSqlQuery query(db);
    QString denied;
    for (const Binding& b : bindings) {
        // A binding on a whole schema is not tested here; what the role may read is decided table
        // by table on delivery.
        if (!ok || b.table.isEmpty())
            continue;
        const std::optional<Table> table = capture->table(b.schema, b.table);
        query.prepare(QStringLiteral("select has_any_column_privilege(cast(? as oid), 'SELECT')"));
        // A table that is no longer known gets oid 0, for which the answer is not true, and so
        // counts as denied. The two-argument function asks about the current user, here the
        // subscriber's role.
        query.addBindValue(table ? table->oid : 0u);
        // A failed query aborts the transaction, so the remaining tables count as denied too; the
        // last one is named in the message.
        if (!query.exec() || !query.next() || !query.value(0).toBool())
            denied = b.table;
    }
    if (ok)
        db.rollback();
    if (!ok)
        throw JoinError(QStringLiteral("Invalid JWT Token: role %1 is not allowed").arg(role));
    if (!denied.isEmpty())
        throw JoinError(QStringLiteral("permission denied for table %1").arg(denied));
}

// Nothing is stored until every check has passed. A refused join therefore leaves a channel
// already joined under the same topic as it was, and each failure ends in one error reply.
void RealtimeService::Impl::join(Client& client, const PhoenixMessage& m)
{
    const std::string& topic = m.topic;
    try {
        // rfind() from position 0 tests for the prefix without searching the rest of the topic.
        if (topic.rfind(kTopicPrefix, 0) != 0)
            throw JoinError(QStringLiteral("unmatched topic"));
        if (!ensureStarted())
            throw JoinError(QStringLiteral("Realtime is not available"));
        // The payload is an object by then, as decodeMessage ensures. A missing config counts as
        // empty, but an explicit null is refused.
        const json config = m.payload.value("config", json::object());
        if (!config.is_object())
            throw JoinError(QStringLiteral("Invalid config"));

        // The user's token, else the apikey of the socket. The gateway has checked
        // an apikey sent as a header; without one in the query, such a socket is anon.
        const json token = m.payload.value("access_token", json());
        json claims;
        if (token.is_string() && !token.get<std::string>().empty())
            claims = verify(QByteArray::fromStdString(token.get<std::string>()));
        else if (!client.apikey.isEmpty())
            claims = verify(client.apikey);
        else
            claims = {{"role", "anon"}};
        Channel channel;
        channel.topic = topic;
        // Clients may leave out join_ref; the join's own ref then stands for the channel.
        channel.joinRef = m.joinRef.is_null() ? m.ref : m.joinRef;
        channel.claims = claims;
        channel.role = str(claims["role"]);
        channel.claimsText = QString::fromStdString(claims.dump());

        // Missing or null means a channel without bindings, which may still join.
        const json requested = config.value("postgres_changes", json());
        if (!requested.is_null() && !requested.is_array())
            throw JoinError(QStringLiteral("Invalid postgres_changes"));
        if (requested.is_array() && !requested.empty()) {
            // Tables may have joined the publication since the last look.
            try {
                capture->refresh(true);
            } catch (const std::exception& e) {
                qCWarning(lcRealtime, "%s", e.what());
                throw JoinError(QStringLiteral("Realtime is not available"));
            }
            // Must come before the bindings are parsed, since parseBinding fills the column cache
            // again through visibleColumns.
            visibleColumnCache.clear();
            rowPolicyCache.clear();
            for (const json& entry : requested)
                channel.bindings.push_back(parseBinding(entry, channel.role));
        }
        // Needed even when nothing was requested, as it also proves that the role can be taken.
        checkRole(channel.role, channel.claimsText, channel.bindings);

        json response = json::object();
        // The list keeps the order of the request. An empty request gets an empty list, and a
        // missing one gets no member at all.
        if (requested.is_array()) {
            response["postgres_changes"] = json::array();
            for (const Binding& b : channel.bindings)
                response["postgres_changes"].push_back(b.reply);
        }
        // Read before the channel is moved into the map, which leaves `channel` in an unspecified
        // state.
        const bool subscribed = !channel.bindings.empty();
        client.channels[topic] = std::move(channel); // a second join of a topic replaces the first
        reply(client, m, "ok", std::move(response));
        if (subscribed)
            send(client, {client.channels[topic].joinRef, json(), topic, "system",
                          {{"extension", "postgres_changes"}, {"status", "ok"},
                           {"message", "Subscribed to PostgreSQL"},
                           {"channel", topic.substr(std::char_traits<char>::length(kTopicPrefix))}}});
    } catch (const std::exception& e) {
        reply(client, m, "error", {{"reason", e.what()}});
    }
}

// The columns of `table` that `role` may select, in table order. The admin connection asks on the
// role's behalf, so no subscriber transaction is needed and parseBinding can call this too. An
// unknown role ends with an empty list.
QList<Column> RealtimeService::Impl::visibleColumns(const QString& role, const Table& table)
{
    const QString key = role + u'/' + QString::number(table.oid);
    const auto cached = visibleColumnCache.constFind(key);
    if (cached != visibleColumnCache.constEnd())
        return *cached;
    QSqlQuery query(capture->admin());
    query.prepare(QStringLiteral(
        "select a.attname from pg_attribute a "
        "where a.attrelid = cast(? as oid) and a.attnum > 0 and not a.attisdropped "
        "and exists (select 1 from pg_roles r where r.rolname = ?) "
        "and has_column_privilege(cast(? as name), a.attrelid, a.attnum, 'SELECT') order by a.attnum"));
    // Bound by position: the table, then the role for the existence test and again for the
    // privilege test.
    query.addBindValue(table.oid);
    query.addBindValue(role);
    query.addBindValue(role);
    QList<Column> visible;
    if (query.exec()) {
        // Translates names into the capture's Column entries; a column the capture does not know
        // is left out.
        while (query.next())
            if (const Column* c = table.column(query.value(0).toString()))
                visible.append(*c);
    }
    visibleColumnCache.insert(key, visible);
    return visible;
}

// Reads the changed row as the subscriber may see it, with one match flag per
// filtered binding. Nothing when the row is not visible to the subscriber. The
// row is the one captured with the change; a change captured without it (from
// before the capture kept rows) is read from the table.
std::optional<json> RealtimeService::Impl::readForSubscriber(QSqlDatabase& db, const Table& table, const Change& change,
                                                             const Channel& channel,
                                                             const std::vector<const Binding*>& bindings,
                                                             std::vector<int>& ids)
{
    // Without a readable column there is no row to show, and the inner select would have an empty
    // list.
    const QList<Column> columns = visibleColumns(channel.role, table);
    if (columns.isEmpty())
        return std::nullopt;
    // Result column 0 is the row and column i + 1 the flag of bindings[i]. Every binding must add
    // exactly one entry to keep that mapping.
    QStringList select{QStringLiteral("cast(to_jsonb(r) as text)")};
    QVariantList values;
    for (const Binding* b : bindings) {
        if (!b->filter) {
            // An unfiltered binding matches any visible row, but still takes its place in the
            // list.
            select.append(QStringLiteral("true"));
            continue;
        }
        const Column* column = table.column(b->filter->column);
        // The column may have disappeared since the join.
        if (!column)
            return std::nullopt;
        // A comparison with null gives null, which counts as no match. This holds for `neq` too: a
        // null `n` does not pass n=neq.5.
        select.append(QStringLiteral("coalesce(%1, false)")
                          .arg(filterCondition(*b->filter, QStringLiteral("r"), quoteIdentifier(column->name))));
        for (const QString& v : b->filter->values)
            values.append(v);
    }
    QStringList readable, where;
    for (const Column& c : columns)
        readable.append(quoteIdentifier(c.name));
    QString sql;
    if (change.record.is_object()) {
        // The row as captured with the change, judged by the subscriber's row policies
        // (the alias is the table's own name: policies may qualify columns with it).
        values.append(QString::fromStdString(change.record.dump()));
        // Binds follow the text: the filter values of the outer select list, then the record, then
        // the oid. With n=in.(1,2) as the only filter they are 1, 2, the record and the oid.
        values.append(table.oid);
        // jsonb_populate_record turns the JSON into the table's row type, so filters and policies
        // compare typed values. The policy sees the complete row, while the inner select passes
        // only readable columns on to `r`, and so to to_jsonb and the filters.
        sql = QStringLiteral("select %1 from (select %2 from jsonb_populate_record(null::%3, cast(? as jsonb)) as %4 "
                             "where has_any_column_privilege(cast(? as oid), 'SELECT') and coalesce(%5, false)) r")
                  .arg(select.join(QLatin1String(", ")), readable.join(QLatin1String(", ")), table.qualifiedName(),
                       quoteIdentifier(table.name), rowPolicy(db, channel.role, table));
    } else {
        // This reads the table itself under the subscriber's role, so PostgreSQL applies the row
        // policies. It shows the row as it is now; if it is gone, nothing is delivered.
        for (const QString& k : table.primaryKey) {
            where.append(QStringLiteral("t.%1 = ?").arg(quoteIdentifier(k)));
            // A key member that is missing binds as null, which equals nothing, so no row is
            // found.
            values.append(sqlValue(change.key.value(k.toStdString(), json())));
        }
        sql = QStringLiteral("select %1 from (select %2 from %3 t where %4) r")
                  .arg(select.join(QLatin1String(", ")), readable.join(QLatin1String(", ")), table.qualifiedName(),
                       where.join(QLatin1String(" and ")));
    }
    QSqlQuery query(db);
    query.prepare(sql);
    for (const QVariant& v : values)
        query.addBindValue(v);
    if (!query.exec()) {
        queryFailed = true;
        return std::nullopt;
    }
    // No row means that the privilege test or a policy refused it, or that it no longer exists.
    if (!query.next())
        return std::nullopt;
    // `ids` can stay empty although a row is returned; deliver() then sends nothing.
    for (size_t i = 0; i < bindings.size(); ++i)
        if (query.value(int(i) + 1).toBool())
            ids.push_back(bindings[i]->id);
    const QByteArray record = query.value(0).toString().toUtf8();
    json parsed = supa::parseJsonBounded<json>(record.constData(), record.constData() + record.size());
    if (parsed.is_discarded())
        return std::nullopt;
    return parsed;
}

// The condition under which the current role may see a row of `table`: its
// SELECT row policies combined as PostgreSQL combines them. A deleted row can no
// longer be read, so its stored old values are tested against this instead.
QString RealtimeService::Impl::rowPolicy(QSqlDatabase& db, const QString& role, const Table& table)
{
    // Must be called inside the subscriber's transaction, because the query below works with
    // current_user and its result is cached under `role`.
    const QString key = role + u'/' + QString::number(table.oid);
    const auto cached = rowPolicyCache.constFind(key);
    if (cached != rowPolicyCache.constEnd())
        return *cached;
    // pg_get_expr runs here, under the subscriber's role and search path, so
    // the text it prints resolves the same way when it is evaluated below.
    QSqlQuery query(db);
    // Builds the condition as text. Permissive policies are joined with `or`, restrictive ones
    // with `and`: P1 and P2 permissive with R restrictive give ((P1) or (P2)) and (R). Without a
    // permissive policy the first part is false. Tables without row security, superusers, roles
    // that bypass it, and owners where it is not forced get plain true. Role 0 in polroles stands
    // for PUBLIC.
    query.prepare(QStringLiteral(R"(
        with applicable as (
          select p.polpermissive, '(' || pg_get_expr(p.polqual, p.polrelid) || ')' as qual
          from pg_policy p, pg_roles r
          where p.polrelid = cast(? as oid) and r.rolname = current_user
            and p.polcmd in ('r', '*') and p.polqual is not null
            and (0 = any(p.polroles) or exists (select 1 from unnest(p.polroles) x where pg_has_role(r.oid, x, 'MEMBER'))))
        select case
          when not c.relrowsecurity or r.rolsuper or r.rolbypassrls
               or (c.relowner = r.oid and not c.relforcerowsecurity) then 'true'
          else '(' || coalesce((select string_agg(qual, ' or ') from applicable where polpermissive), 'false') || ')'
               || coalesce(' and ' || (select string_agg(qual, ' and ') from applicable where not polpermissive), '')
          end
        from pg_class c, pg_roles r
        where c.oid = cast(? as oid) and r.rolname = current_user)"));
    query.addBindValue(table.oid);
    query.addBindValue(table.oid);
    if (!query.exec()) {
        // "false" hides the row from this subscriber. It is not cached, so a later change asks
        // again.
        queryFailed = true;
        return QStringLiteral("false");
    }
    const QString condition = query.next() ? query.value(0).toString() : QStringLiteral("false");
    rowPolicyCache.insert(key, condition);
    return condition;
}

// Filters and row policies decide on the deleted row's stored values, under the
// subscriber's claims (`db` is inside the subscriber's transaction).
bool RealtimeService::Impl::matchDeleted(QSqlDatabase& db, const Table& table, const Change& change,
                                         const Channel& channel, const std::vector<const Binding*>& bindings,
                                         std::vector<int>& ids)
{
    // Result column 0 decides whether the role may see the row at all; the flags of the bindings
    // follow from column 1.
    QStringList select{QStringLiteral("has_any_column_privilege(cast(? as oid), 'SELECT') and coalesce(%1, false)")
                           .arg(rowPolicy(db, channel.role, table))};
    // The oid comes first here because its placeholder leads the select list. The filter values
    // follow, and the old record is last, for the from clause.
    QVariantList values{table.oid};
    for (const Binding* b : bindings) {
        if (!b->filter) {
            select.append(QStringLiteral("true"));
            continue;
        }
        const Column* column = table.column(b->filter->column);
        if (!column)
            return false;
        // No subquery renames the row here, so filters use the table's own name as alias, as the
        // policies do.
        select.append(QStringLiteral("coalesce(%1, false)")
                          .arg(filterCondition(*b->filter, quoteIdentifier(table.name), quoteIdentifier(column->name))));
        for (const QString& v : b->filter->values)
            values.append(v);
    }
    values.append(QString::fromStdString(change.oldRecord.dump()));
    // The row alias is the table's own name: policies may qualify columns with it.
    QSqlQuery query(db);
    query.prepare(QStringLiteral("select %1 from jsonb_populate_record(null::%2, cast(? as jsonb)) as %3")
                      .arg(select.join(QLatin1String(", ")), table.qualifiedName(), quoteIdentifier(table.name)));
    for (const QVariant& v : values)
        query.addBindValue(v);
    if (!query.exec()) {
        queryFailed = true;
        return false;
    }
    // The row is hidden from this subscriber, whatever its filters say.
    if (!query.next() || !query.value(0).toBool())
        return false;
    for (size_t i = 0; i < bindings.size(); ++i)
        if (query.value(int(i) + 1).toBool())
            ids.push_back(bindings[i]->id);
    // True means visible, not matched: `ids` may still be empty, and deliver() tests that
    // separately.
    return true;
}

// Sends one change to each channel it concerns. Matching bindings are collected first, channels
// with an expired token are closed, and the rest are grouped by role and claims. Each group is
// read in one transaction, but each channel gets its own filter results and its own message.
void RealtimeService::Impl::deliver(const Change& change)
{
    // The primary key is required because old_record is made from it.
    const std::optional<Table> table = capture->table(change.schema, change.table);
    if (!table || table->primaryKey.isEmpty())
        return;
    const bool isDelete = change.type == QLatin1String("DELETE");
    if (change.type != QLatin1String("INSERT") && change.type != QLatin1String("UPDATE") && !isDelete)
        return;
    // Deletes are trusted only with the old row the capture trigger stored.
    if (isDelete && !change.oldRecord.is_object())
        return;

    // Points into `clients`; valid as long as the channel stays in its map and its bindings are
    // unchanged.
    struct Target {
        Client* client;
        std::string topic;
        std::vector<const Binding*> bindings;
    };
    std::vector<Target> targets;
    // Collected rather than closed at once, because closeChannel erases from the map being walked.
    std::vector<std::pair<Client*, std::string>> expiredChannels;
    for (auto& [socket, client] : clients) {
        for (auto& [topic, channel] : client.channels) {
            Target target{&client, topic, {}};
            for (const Binding& b : channel.bindings) {
                // Wildcards are tested part by part: event "*", schema "public" and an empty table
                // take every change in public.
                if ((b.event == QLatin1String("*") || b.event == change.type)
                    && (b.schema == QLatin1String("*") || b.schema == change.schema)
                    && (b.table.isEmpty() || b.table == change.table))
                    target.bindings.push_back(&b);
            }
            if (target.bindings.empty())
                continue;
            // Expiry is tested only for channels the change concerns, so an expired one is closed
            // when the next matching change arrives.
            if (expired(channel.claims))
                expiredChannels.emplace_back(&client, topic);
            else
                targets.push_back(std::move(target));
        }
    }
    // The targets refer to other channels, which these erasures leave in place.
    for (auto& [client, topic] : expiredChannels)
        closeChannel(*client, topic, QStringLiteral("Token has expired"));
    if (targets.empty())
        return;

    // Key columns only; one that is missing from the change is sent as null.
    json old = json::object();
    for (const QString& k : table->primaryKey)
        old[k.toStdString()] = change.oldKey.value(k.toStdString(), json());

    // Subscribers sharing the same claims read the row in one transaction.
    std::map<QString, std::vector<Target*>> groups;
    for (Target& t : targets) {
        const Channel& channel = t.client->channels.at(t.topic);
        // What a row read may return depends on role and claims, so channels that agree in both
        // can share a transaction.
        groups[channel.role + u'\n' + channel.claimsText].push_back(&t);
    }
    // If the connection cannot be reopened, beginAs() fails for each group and the change is not
    // sent.
    QSqlDatabase db = requestDb();
    for (auto& [key, members] : groups) {
        // A group is created by its first push_back, so front() exists.
        const Channel& first = members.front()->client->channels.at(members.front()->topic);
        if (!beginAs(db, first.role, first.claimsText))
            continue;
        for (Target* t : members) {
            const Channel& channel = t->client->channels.at(t->topic);
            // A failed query aborts the transaction; the next subscriber gets a fresh one.
            if (queryFailed) {
                // The subscriber whose query failed gets no message for this change; only those
                // after it continue in the new transaction.
                db.rollback();
                queryFailed = false;
                if (!beginAs(db, first.role, first.claimsText))
                    break;
            }
            std::vector<int> ids;
            json data = json::object();
            data["schema"] = change.schema.toStdString();
            data["table"] = change.table.toStdString();
            data["commit_timestamp"] = change.commitTimestamp.toStdString();
            data["type"] = change.type.toStdString();
            // Lists only the columns the role may read.
            data["columns"] = columnsJson(visibleColumns(channel.role, *table));
            if (isDelete) {
                if (!matchDeleted(db, *table, change, channel, t->bindings, ids))
                    continue;
                // As the hosted service sends it under row-level security: keys only.
                data["old_record"] = old;
            } else {
                std::optional<json> record = readForSubscriber(db, *table, change, channel, t->bindings, ids);
                if (!record)
                    continue;
                data["record"] = std::move(*record);
                if (change.type == QLatin1String("UPDATE"))
                    data["old_record"] = old;
            }
            data["errors"] = nullptr;
            // The row is visible, but none of the channel's filters let it through.
            if (ids.empty())
                continue;
            // One message per channel, even when several of its bindings match: `ids` names them
            // all.
            send(*t->client, {json(), json(), t->topic, "postgres_changes", {{"ids", ids}, {"data", std::move(data)}}});
        }
        // Nothing was written, so a rollback is enough; it also drops the subscriber's role before
        // the next group.
        if (db.isOpen())
            db.rollback();
        // A failure of the last member must not reach the next group or the next change.
        queryFailed = false;
    }
}

RealtimeService::RealtimeService(DbSettings admin, DbSettings requests, const Jwt& jwt, QObject* parent)
    : QObject(parent)
    , d(new Impl(this, std::move(admin), std::move(requests), jwt))
{
    // Starts capturing before the first client arrives. A failure is only logged here, and
    // accept() and join() try again.
    d->ensureStarted();
}

RealtimeService::~RealtimeService()
{
    for (auto& [socket, client] : d->clients) {
        // abort() can emit disconnected, whose handler erases from the map being walked, so the
        // handlers are removed first. `d` goes last because they use it.
        QObject::disconnect(socket, nullptr, this, nullptr);
        socket->abort();
    }
    delete d;
}

// Takes ownership of the socket, and either refuses it or registers it with its handlers. Once
// registered, it is released through the disconnected signal.
void RealtimeService::accept(QWebSocket* socket, const QUrlQuery& query)
{
    socket->setParent(this);
    // Client messages are small control frames; a huge one is refused by the
    // websocket layer instead of being buffered.
    socket->setMaxAllowedIncomingFrameSize(kMaxClientMessageBytes);
    // A message can be split over many frames, so limiting the frames alone would not bound it.
    socket->setMaxAllowedIncomingMessageSize(kMaxClientMessageBytes);
    const std::optional<Vsn> vsn = vsnFromQuery(query.queryItemValue(QStringLiteral("vsn")));
    // A socket that has already disconnected would not emit the signal that removes its entry, so
    // it is not registered.
    if (!vsn || socket->state() != QAbstractSocket::ConnectedState) {
        socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("unsupported protocol version"));
        socket->deleteLater();
        return;
    }
    // The result is ignored: a client may connect while the database is down, and join() then
    // reports it.
    d->ensureStarted();
    Client& client = d->clients[socket];
    client.socket = socket;
    client.vsn = *vsn;
    // Tokens can arrive percent-encoded in the URL, and verification needs the decoded text.
    client.apikey = query.queryItemValue(QStringLiteral("apikey"), QUrl::FullyDecoded).toUtf8();
    // Clients send a heartbeat every 25-30 s; a socket silent for a minute is
    // gone (sleep, lost network) even if no close ever arrived.
    auto* idle = new QTimer(socket);
    idle->setSingleShot(true);
    idle->setInterval(kIdleTimeoutMs);
    // The abort leads to disconnected, so a silent socket is cleaned up by the same handler as a
    // closed one.
    connect(idle, &QTimer::timeout, socket, [socket] { socket->abort(); });
    // Running from the start, so a client that never sends anything is dropped as well.
    idle->start();
    connect(socket, &QWebSocket::textMessageReceived, this, [this, socket, idle](const QString& text) {
        // start() on a running timer begins the interval anew; any text frame counts, not only
        // heartbeats.
        idle->start();
        d->onText(socket, text);
    });
    connect(socket, &QWebSocket::disconnected, this, [this, socket] {
        // Its channels go with it.
        d->clients.erase(socket);
        // Deferred, since this runs inside a signal of the socket itself. The idle timer is its
        // child and goes with it.
        socket->deleteLater();
    });
}

} // namespace localbase
