/*
 * Answers PostgREST-style HTTP requests on tables and functions, running each as one SQL statement
 * in its own transaction under the caller's role. Impl::handle checks the profile headers and the
 * token, then makes sure of the connection and after it the schema cache, and passes on to
 * handleTable or handleRpc. These translate the request into a Statement through SqlBuilder, and
 * run executes it and returns body, row count and optional total. Errors travel as RestError up to
 * handle, which turns them into responses. Connection, cache and the schemaStale flag are kept
 * between requests.
 */
#include "rest_service.h"

#include "logging.h"
#include "rest_parser.h"
#include "rest_schema.h"
#include "rest_sql.h"

#include <supabase/json_limits.h>

#include <QDateTime>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#include <functional>
#include <optional>

namespace localbase {

using namespace rest;

namespace {

using ordered_json = nlohmann::ordered_json;

const QByteArray kObjectMediaType = "application/vnd.pgrst.object+json";

ordered_json optionalText(const std::optional<QString>& s)
{
    return s ? ordered_json(s->toStdString()) : ordered_json(nullptr);
}

// The four keys are present in every error body, with null for a missing detail or hint.
// ordered_json keeps them in the order they are set here.
HttpResponse errorResponse(const RestError& e)
{
    ordered_json body;
    body["code"] = e.code.toStdString();
    body["details"] = optionalText(e.details);
    body["hint"] = optionalText(e.hint);
    body["message"] = e.message.toStdString();
    return HttpResponse::json(e.status, body);
}

// HTTP status of a database error, as PostgREST assigns them.
int statusForSqlState(const QString& state, bool signedIn)
{
    // Full codes are tested before classes, since several are exceptions to their class: 25006
    // gives 405 although class 25 gives 500, and P0001 gives 400 although class P0 gives 500. A
    // denied permission is 401 for the anonymous role, where signing in might help, and 403
    // otherwise.
    if (state == "42501")
        return signedIn ? 403 : 401;
    if (state == "23503" || state == "23505")
        return 409;
    if (state == "25006")
        return 405;
    if (state == "P0001")
        return 400;
    if (state == "42883" || state == "42P01")
        return 404;
    if (state == "42P17")
        return 500;
    // SQL code can choose its own HTTP status: raising SQLSTATE PT418 answers 418. PT999 is
    // outside 100 to 599 and PTabc is no number, so both fall through to the final 400.
    if (state.startsWith("PT") && state.size() == 5) {
        bool ok = false;
        const int custom = state.mid(2).toInt(&ok);
        if (ok && custom >= 100 && custom <= 599)
            return custom;
    }
    static const QStringList unavailable = {"08", "53"};
    static const QStringList forbidden = {"0L", "0P", "28"};
    static const QStringList internal = {"09", "25", "2D", "38", "39", "3B", "40", "55", "57", "58", "F0", "HV", "P0", "XX"};
    // The first two characters of an SQLSTATE are its class. 22P02 has class 22, which is in none
    // of the lists, so it ends at the default 400.
    const QString cls = state.left(2);
    if (unavailable.contains(cls))
        return 503;
    if (forbidden.contains(cls))
        return 403;
    if (cls == "54")
        return 413;
    if (internal.contains(cls))
        return 500;
    return 400;
}

// Splits libpq's "ERROR:  m\nDETAIL:  d\nHINT:  h\n...(SQLSTATE)" into its parts.
RestError databaseError(const QSqlError& error, bool signedIn)
{
    const QString state = error.nativeErrorCode();
    QString text = error.databaseText();
    // Only a suffix that matches the reported state is cut. For "(23505)" that is five characters
    // plus two brackets, seven in all.
    if (!state.isEmpty() && text.endsWith(u'(' + state + u')'))
        text.chop(state.size() + 2);
    QString message, details, hint;
    // Points to the section that continuation lines belong to, or is null while a section is being
    // discarded.
    QString* current = &message;
    const QStringList lines = text.split(u'\n');
    for (const QString& line : lines) {
        // The number selects the target: 0 message, 1 details, 2 hint, 3 discard. "ERROR:
        // duplicate key", then "DETAIL:  Key (id)=(1) already exists.", gives message "duplicate
        // key" and details "Key (id)=(1) already exists.".
        static const QList<QPair<QString, int>> sections = {
            {"ERROR:  ", 0}, {"FATAL:  ", 0}, {"DETAIL:  ", 1}, {"HINT:  ", 2}, {"CONTEXT:  ", 3},
            {"LINE ", 3},    {"QUERY:  ", 3},
        };
        bool matched = false;
        for (const auto& [prefix, which] : sections) {
            if (!line.startsWith(prefix))
                continue;
            matched = true;
            QString* target = which == 0 ? &message : which == 1 ? &details : which == 2 ? &hint : nullptr;
            current = target;
            // The first occurrence of a section keeps its text; a later line with the same prefix
            // does not overwrite it.
            if (target && target->isEmpty())
                *target = line.mid(prefix.size());
            break;
        }
        // A line without a known prefix continues the current section. After CONTEXT, LINE or
        // QUERY the pointer is null, so the caret line under a quoted statement is dropped with
        // it.
        if (!matched && current && !line.isEmpty())
            *current += u'\n' + line;
    }
    // Text without any recognised prefix leaves the message empty, so the driver's full text is
    // used.
    if (message.isEmpty())
        message = error.text();
    auto opt = [](const QString& s) { return s.isEmpty() ? std::nullopt : std::optional<QString>(s.trimmed()); };
    // Without an SQLSTATE the code becomes PGRST000, which run treats as a lost connection.
    return RestError(statusForSqlState(state, signedIn), state.isEmpty() ? QStringLiteral("PGRST000") : state,
                     message.trimmed(), opt(details), opt(hint));
}

struct Preferences {
    bool representation = false;
    bool countExact = false;
    bool rollback = false;
    WriteOptions::Upsert upsert = WriteOptions::Upsert::None;
};

// Commas and semicolons both separate tokens, so "return=minimal, count=exact" and
// "return=minimal;count=exact" read alike. Unknown tokens are ignored, and where two contradict
// each other the later one wins.
Preferences parsePrefer(const QByteArray& header)
{
    Preferences p;
    for (const QByteArray& raw : header.split(',')) {
        for (const QByteArray& token : raw.split(';')) {
            const QByteArray t = token.trimmed();
            if (t == "return=representation")
                p.representation = true;
            else if (t == "return=minimal" || t == "return=headers-only")
                p.representation = false;
            else if (t == "count=exact")
                p.countExact = true;
            else if (t == "resolution=merge-duplicates")
                p.upsert = WriteOptions::Upsert::Merge;
            else if (t == "resolution=ignore-duplicates")
                p.upsert = WriteOptions::Upsert::Ignore;
            else if (t == "tx=rollback")
                p.rollback = true;
            else if (t == "tx=commit")
                p.rollback = false;
        }
    }
    return p;
}

QString contentRange(qint64 offset, qint64 count, std::optional<qint64> total)
{
    const QString totalText = total ? QString::number(*total) : QStringLiteral("*");
    if (count <= 0)
        return "*/" + totalText;
    return QStringLiteral("%1-%2/%3").arg(offset).arg(offset + count - 1).arg(totalText);
}

// Bodies are JSON; anything declared otherwise is refused rather than read as JSON.
void requireJsonBody(const HttpRequest& request)
{
    // Parameters are cut off first, so "application/json; charset=utf-8" passes. A request without
    // a content type is taken as JSON.
    const QByteArray type = request.header("content-type").split(';').first().trimmed().toLower();
    if (type.isEmpty() || type == "application/json" || type == "application/vnd.pgrst.object+json"
        || type == "application/vnd.pgrst.object")
        return;
    throw RestError(415, "PGRST107", QStringLiteral("Content-Type not acceptable: %1").arg(QString::fromUtf8(type)));
}

// With emptyIsObject an empty body counts as {}, which lets a function without arguments be called
// by a bare POST. Table writes pass false and get a 400 instead.
nlohmann::json parseBody(const HttpRequest& request, bool emptyIsObject)
{
    const QByteArray& body = request.body;
    requireJsonBody(request);
    if (body.trimmed().isEmpty()) {
        if (emptyIsObject)
            return nlohmann::json::object();
        throw RestError(400, "PGRST102", "Empty or invalid json");
    }
    // Depth is measured on the raw bytes before parsing, so a document nested too deeply is
    // refused without being built in memory.
    if (!supa::jsonDepthWithin(body.constData(), body.constData() + body.size()))
        throw RestError(400, "PGRST102", "Empty or invalid json",
                        QStringLiteral("Nested deeper than %1 levels").arg(supa::kMaxJsonDepth));
    try {
        return nlohmann::json::parse(body.constData(), body.constData() + body.size());
    } catch (const nlohmann::json::exception&) {
        throw RestError(400, "PGRST102", "Empty or invalid json");
    }
}

// Claims of the caller: those of a verified Bearer token, or the anonymous role.
nlohmann::json callerClaims(const HttpRequest& request, const Jwt& jwt)
{
    const QByteArray auth = request.header("authorization").trimmed();
    // A missing header or another scheme, such as Basic, is not an error: the request goes on as
    // anon. Only a Bearer token that fails verification is refused.
    if (auth.isEmpty() || !auth.toLower().startsWith("bearer"))
        return {{"role", "anon"}};
    const QByteArray token = auth.mid(6).trimmed();
    try {
        nlohmann::json claims = jwt.verify(token);
        // This exception is caught just below and, as its code is not "claims", is reported as
        // PGRST301.
        if (!claims.is_object())
            throw JwtError("decode", "JWT claims are not an object");
        // run reads the role as a string, so a token without a usable one is lowered to anon here
        // while its other claims are kept.
        if (!claims.contains("role") || !claims["role"].is_string())
            claims["role"] = "anon";
        return claims;
    } catch (const JwtError& e) {
        const bool claimsFailure = e.code == "claims";
        throw RestError(401, claimsFailure ? "PGRST303" : "PGRST301", QString::fromStdString(e.what()));
    }
}

// Appends without replacing a header of the same name, so a write with both return=representation
// and tx=rollback carries two Preference-Applied headers.
HttpResponse withHeader(HttpResponse r, const QByteArray& name, const QByteArray& value)
{
    r.headers.append(qMakePair(name, value));
    return r;
}

HttpResponse bodyResponse(int status, const QString& body, bool object)
{
    HttpResponse r;
    r.status = status;
    r.headers.append(qMakePair(QByteArray("Content-Type"),
                               object ? kObjectMediaType + "; charset=utf-8" : QByteArray("application/json; charset=utf-8")));
    r.body = body.toUtf8();
    return r;
}

} // namespace

struct RestService::Impl {
    Impl(DbSettings settings, const Jwt& jwt)
        : connection(std::move(settings), QStringLiteral("localbase-rest"), [this](QSqlDatabase& db) { prepare(db); })
        , jwt(jwt)
    {
    }

    DbConnection connection;
    // Held by reference, so the Jwt passed to the constructor must outlive the service.
    const Jwt& jwt;
    SchemaCache schema;
    // Set by a new connection, by a notification, or by an error hinting at a changed schema. Only
    // a successful loadSchema clears it.
    bool schemaStale = true;
    QDateTime lastLoad;
    QSqlDriver* notifyingDriver = nullptr;

    // Each new connection: UTC, and a schema cache to load again.
    void prepare(QSqlDatabase& db)
    {
        QSqlQuery q(db);
        q.exec("SET TIME ZONE 'UTC'");
        // `NOTIFY pgrst, 'reload schema'` refreshes the cache, as with PostgREST.
        if (QSqlDriver* driver = db.driver()) {
            // The handler only sets a flag, and the reload waits for ensureSchema in a later
            // request. Reloading right here could invalidate a Table or Function reference that a
            // running request still holds.
            driver->subscribeToNotification("pgrst");
            // A driver already hooked up is not connected a second time. The driver is also the
            // context object, so Qt drops the connection when the driver is destroyed.
            if (driver != notifyingDriver)
                QObject::connect(driver, &QSqlDriver::notification, driver,
                                 [this](const QString&, QSqlDriver::NotificationSource, const QVariant&) { schemaStale = true; });
            notifyingDriver = driver;
        }
        // The new connection may reach a database whose schema changed in the meantime, so the
        // cache is not carried over as current.
        schemaStale = true;
    }

    // Turns a failed connection into a 503 for the client, with the underlying reason going only
    // to the log.
    void ensureConnected()
    {
        try {
            connection.database();
        } catch (const std::exception& e) {
            qCWarning(lcRest) << "database connection failed:" << e.what();
            throw RestError(503, "PGRST001", "Could not connect to the database");
        }
    }

    void loadSchema()
    {
        try {
            QSqlDatabase db = connection.handle();
            schema.load(db);
        } catch (const std::exception& e) {
            qCWarning(lcRest) << e.what();
            // The connection is given up along with the failed load, so the next request starts
            // from ensureConnected instead of querying over the same one.
            connection.close();
            throw RestError(503, "PGRST002", "Could not query the database for the schema cache. Retrying.");
        }
        schemaStale = false;
        // Recorded only after success, so a failed load does not start the one-second pause in
        // reloadAfterMiss.
        lastLoad = QDateTime::currentDateTimeUtc();
    }

    void ensureSchema()
    {
        if (schemaStale || !schema.loaded())
            loadSchema();
    }

    // A name missing from the cache may be new: reload, at most once a second.
    bool reloadAfterMiss()
    {
        // A miss 300 ms after a load returns false and the caller reports the name as unknown.
        // This keeps a run of requests for missing names from querying the catalogue each time.
        if (lastLoad.isValid() && lastLoad.msecsTo(QDateTime::currentDateTimeUtc()) < 1000)
            return false;
        loadSchema();
        return true;
    }

    // The reference points into the cache and holds until the next load, so callers look the table
    // up once and use it within the same request.
    const Table& table(const QString& name)
    {
        if (const Table* t = schema.table(name))
            return *t;
        if (reloadAfterMiss())
            if (const Table* t = schema.table(name))
                return *t;
        throw RestError(404, "PGRST205", QStringLiteral("Could not find the table 'public.%1' in the schema cache").arg(name));
    }

    const Function& function(const QString& name, const QStringList& args)
    {
        SqlBuilder builder(schema);
        try {
            return builder.resolveFunction(name, args);
        } catch (const RestError& e) {
            // Only "not found" can be cured by a reload. Other errors, and a miss too soon after
            // the last load, go to the caller unchanged.
            if (e.status != 404 || !reloadAfterMiss())
                throw;
        }
        return builder.resolveFunction(name, args);
    }

    HttpResponse handle(const HttpRequest& request);
    HttpResponse handleTable(const HttpRequest& request, const QString& name, const nlohmann::json& claims);
    HttpResponse handleRpc(const HttpRequest& request, const QString& name, const nlohmann::json& claims);

    // Mirrors the statement's result row: column 0 the body, column 1 the number of rows, column 2
    // the total, which stays unset when the column is null.
    struct Outcome {
        QString body;
        bool bodyNull = true;
        qint64 count = 0;
        std::optional<qint64> total;
    };
    Outcome run(const HttpRequest& request, const nlohmann::json& claims, const Statement& statement, bool readOnly,
                bool single, bool rollback = false);
};

// Opens a transaction, sets the caller's role and request settings, runs the statement, then
// commits. Whatever leaves early, by exception or by return, is rolled back by the guard. readOnly
// makes PostgreSQL itself refuse writes, with 25006, which statusForSqlState answers as 405.
RestService::Impl::Outcome RestService::Impl::run(const HttpRequest& request, const nlohmann::json& claims,
                                                  const Statement& statement, bool readOnly, bool single,
                                                  bool rollback)
{
    const QString role = QString::fromStdString(claims.value("role", std::string("anon")));
    const bool signedIn = role != "anon";
    nlohmann::json headers = nlohmann::json::object();
    // fromUtf8 replaces malformed bytes in the values, because dump() further down throws on
    // strings that are not valid UTF-8.
    for (auto it = request.headers.cbegin(); it != request.headers.cend(); ++it)
        headers[it.key().toStdString()] = QString::fromUtf8(it.value()).toStdString();

    QSqlDatabase db = connection.handle();
    // The prepared statements must outlive the transaction: their DEALLOCATE
    // (in the destructors) fails inside an aborted transaction.
    QSqlQuery setup(db);
    QSqlQuery main(db);
    QSqlQuery control(db);
    // True while a transaction is open on the server. finish clears it, so a second call, such as
    // the guard's after an explicit rollback, does nothing.
    bool open = false;
    auto finish = [&](const char* command) {
        if (open && !control.exec(QString::fromLatin1(command)))
            qCWarning(lcRest) << command << "failed:" << control.lastError().text();
        open = false;
    };
    // Locals are destroyed in reverse order, so the guard, declared after the three queries, rolls
    // back before their destructors run. Moving it above them would reverse that.
    struct Guard {
        std::function<void()> onExit;
        ~Guard() { onExit(); }
    } guard{[&] { finish("ROLLBACK"); }};

    auto fail = [&](const QSqlError& error) -> RestError {
        RestError e = databaseError(error, signedIn);
        // Class 08 is a connection error, and PGRST000 stands for an error without an SQLSTATE. In
        // both cases the session is dropped and the client gets 503; the rollback comes first,
        // while there is still a connection to send it on.
        if (e.code.startsWith("08") || e.code == "PGRST000" || !db.isOpen()) {
            finish("ROLLBACK");
            connection.close();
            return RestError(503, "PGRST000", "Database client error. Retrying the connection.", e.message);
        }
        // Unknown column, table or function: the cache may describe a schema that has since
        // changed. This request still fails, and the next one reloads the cache.
        if (e.code == "42703" || e.code == "42P01" || e.code == "42883")
            schemaStale = true;
        return e;
    };

    if (!control.exec(readOnly ? "BEGIN ISOLATION LEVEL READ COMMITTED READ ONLY" : "BEGIN ISOLATION LEVEL READ COMMITTED"))
        throw fail(control.lastError());
    open = true;

    // The last argument, true, limits each setting to this transaction. Role and claims therefore
    // end with COMMIT or ROLLBACK and do not carry over to the next request on the same
    // connection. SQL code can read them back with current_setting, for example in row-level
    // security policies.
    setup.prepare("SELECT set_config('role', $1, true), set_config('request.jwt.claims', $2, true), "
                  "set_config('request.method', $3, true), set_config('request.path', $4, true), "
                  "set_config('request.headers', $5, true), set_config('search_path', 'public, extensions', true)");
    setup.addBindValue(role);
    setup.addBindValue(QString::fromStdString(claims.dump()));
    setup.addBindValue(QString::fromLatin1(request.method));
    setup.addBindValue(request.path);
    setup.addBindValue(QString::fromStdString(headers.dump()));
    if (!setup.exec()) {
        RestError e = fail(setup.lastError());
        if (e.status != 503)
            e.status = 401; // a role the token may not take
        throw e;
    }

    // Prepared only after the settings are in place, because PostgreSQL resolves names while
    // preparing and needs the search_path set above.
    if (!main.prepare(statement.sql))
        throw fail(main.lastError());
    // Parameters are bound by position, so their order in statement.params has to match the
    // placeholders in the SQL.
    for (const QString& p : statement.params)
        main.addBindValue(p);
    if (!main.exec())
        throw fail(main.lastError());
    Outcome out;
    // Without a result row the Outcome keeps its defaults: null body, count 0, no total.
    if (main.next()) {
        out.bodyNull = main.value(0).isNull();
        out.body = main.value(0).toString();
        out.count = main.value(1).toLongLong();
        if (!main.value(2).isNull())
            out.total = main.value(2).toLongLong();
    }
    // Checked before COMMIT, so a write that affects two rows when a single object was asked for
    // answers 406 and leaves nothing behind.
    if (single && out.count != 1)
        throw RestError(406, "PGRST116", "Cannot coerce the result to a single JSON object",
                        QStringLiteral("The result contains %1 rows").arg(out.count));
    // Asked to try a write without keeping it: the answer is that of a
    // commit, the guard rolls back.
    if (rollback)
        return out;
    // Deferred constraints are checked only here, so COMMIT can still fail with an ordinary
    // database error that the client has to see.
    if (!control.exec("COMMIT")) {
        // A failed COMMIT has already ended the transaction, so the guard must not send a ROLLBACK
        // after it.
        open = false;
        throw fail(control.lastError());
    }
    open = false;
    return out;
}

// Only RestError is turned into a response here; any other exception passes through to the caller.
HttpResponse RestService::Impl::handle(const HttpRequest& request)
{
    try {
        for (const QByteArray& h : {QByteArray("accept-profile"), QByteArray("content-profile")}) {
            const QByteArray profile = request.header(h).trimmed();
            if (!profile.isEmpty() && profile != "public")
                throw RestError(406, "PGRST106", "The schema must be one of the following: public",
                                QStringLiteral("Invalid schema: %1").arg(QString::fromUtf8(profile)));
        }
        // Runs before the database is touched, so a bad token costs neither a connection nor a
        // schema load.
        const nlohmann::json claims = callerClaims(request, jwt);
        QString path = request.path;
        while (path.endsWith(u'/') && path.size() > 1)
            path.chop(1);
        // PostgreSQL text cannot hold a zero character, so the path is refused here with the code
        // the server uses for an invalid byte sequence.
        if (path.contains(QChar(0)))
            throw RestError(400, "22021", "invalid byte sequence for encoding \"UTF8\": 0x00");
        const QStringList parts = path.mid(1).split(u'/');
        if (path == "/" || path.isEmpty() || parts.isEmpty() || parts.first().isEmpty())
            throw RestError(404, "PGRST205", "Could not find the table 'public.' in the schema cache");
        // The order matters: a new connection marks the schema stale, and ensureSchema must see
        // that mark to reload in this same request.
        ensureConnected();
        ensureSchema();
        // "/rpc/add" gives the parts "rpc" and "add" and calls the function add. "/rpc" alone has
        // one part and is looked up as a table, and any other path with several parts is a 404.
        if (parts.size() == 2 && parts.first() == "rpc")
            return handleRpc(request, parts.at(1), claims);
        if (parts.size() != 1)
            throw RestError(404, "PGRST205",
                            QStringLiteral("Could not find the table 'public.%1' in the schema cache").arg(path.mid(1)));
        return handleTable(request, parts.first(), claims);
    } catch (const RestError& e) {
        HttpResponse r = errorResponse(e);
        if (e.code == "PGRST301" || e.code == "PGRST303") {
            QString description = e.message;
            // A double quote would end the quoted error_description early, so quotes in the
            // message become apostrophes.
            description.replace(u'"', u'\'');
            r = withHeader(r, "WWW-Authenticate",
                           QStringLiteral("Bearer error=\"invalid_token\", error_description=\"%1\"").arg(description).toUtf8());
        }
        return r;
    }
}

HttpResponse RestService::Impl::handleTable(const HttpRequest& request, const QString& name, const nlohmann::json& claims)
{
    const QByteArray method = request.method.toUpper();
    // A substring test, so the media type matches with or without "+json" and also within a longer
    // Accept list.
    const bool single = request.header("accept").contains("application/vnd.pgrst.object");
    const Preferences prefer = parsePrefer(request.header("prefer"));
    const bool read = method == "GET" || method == "HEAD";
    if (!read && method != "POST" && method != "PATCH" && method != "DELETE")
        throw RestError(405, "PGRST117", QStringLiteral("Unsupported HTTP method: %1").arg(QString::fromLatin1(method)));

    const ParsedQuery query = parseQuery(request.rawQuery);
    // The table is looked up before the body is parsed, so an unknown table answers 404 even when
    // the body is invalid too.
    const Table& t = table(name);
    SqlBuilder builder(schema);
    WriteOptions options;
    options.representation = prefer.representation;
    options.single = single;
    options.upsert = prefer.upsert;

    if (read) {
        // Holds the changed copy when a Range header applies. It is declared outside the block
        // below because q may point into it until the response is built.
        std::optional<ParsedQuery> ranged;
        const ParsedQuery* q = &query;
        // A Range header ("0-9") pages like limit/offset.
        const QByteArray range = request.header("range").trimmed();
        // limit or offset in the URL take precedence, and the header is then ignored entirely.
        if (!range.isEmpty() && !query.limit && !query.offset) {
            const QList<QByteArray> bits = range.split('-');
            bool okFrom = false, okTo = false;
            const qint64 from = bits.value(0).toLongLong(&okFrom);
            const qint64 to = bits.value(1).toLongLong(&okTo);
            // "0-9" gives offset 0 and limit 9 - 0 + 1 = 10, and "5-" gives offset 5 without a
            // limit. "-5" and "items=0-9" have no numeric start and are ignored without an error.
            if (bits.size() == 2 && okFrom && from >= 0) {
                ranged = query;
                ranged->offset = from;
                if (okTo && to >= from)
                    ranged->limit = to - from + 1;
                q = &*ranged;
            }
        }
        const Statement s = builder.select(t, *q, single, prefer.countExact);
        const Outcome out = run(request, claims, s, true, single);
        HttpResponse r = bodyResponse(200, out.body, single);
        // HEAD runs the same query as GET and loses only the body, so Content-Range still reports
        // the real counts.
        if (method == "HEAD")
            r.body.clear();
        return withHeader(r, "Content-Range", contentRange(q->offset.value_or(0), out.count, out.total).toUtf8());
    }

    Statement s;
    int status = 200;
    if (method == "POST") {
        s = builder.insert(t, query, parseBody(request, false), options);
        status = 201;
    } else if (method == "PATCH") {
        s = builder.update(t, query, parseBody(request, false), options);
    } else {
        s = builder.remove(t, query, options);
    }
    const Outcome out = run(request, claims, s, false, single, prefer.rollback);
    HttpResponse r;
    if (!prefer.representation) {
        // Without return=representation the answer has no body: 201 after POST, 204 after PATCH
        // and DELETE.
        r = HttpResponse::empty(method == "POST" ? 201 : 204);
    } else {
        // A null from the database becomes valid JSON of the shape asked for: null for a single
        // object, [] for a list.
        r = bodyResponse(status, out.bodyNull ? QString(single ? "null" : "[]") : out.body, single);
        r = withHeader(r, "Preference-Applied", "return=representation");
    }
    if (prefer.rollback)
        r = withHeader(r, "Preference-Applied", "tx=rollback");
    return withHeader(r, "Content-Range", contentRange(0, 0, std::nullopt).toUtf8());
}

// POST takes the arguments from the JSON body, GET and HEAD from the query string. The argument
// names then take part in choosing the overload.
HttpResponse RestService::Impl::handleRpc(const HttpRequest& request, const QString& name, const nlohmann::json& claims)
{
    const QByteArray method = request.method.toUpper();
    const bool single = request.header("accept").contains("application/vnd.pgrst.object");
    nlohmann::json args;
    bool readOnly = false;
    if (method == "POST") {
        const ParsedQuery query = parseQuery(request.rawQuery);
        // Refused openly, because the filters would otherwise have no effect and the caller would
        // take the full result for a filtered one.
        if (!query.where.empty() || query.limit || query.offset || !query.order.empty())
            throw RestError(400, "PGRST100", "Filters on procedure results are not supported");
        args = parseBody(request, true);
        if (!args.is_object())
            throw RestError(400, "PGRST102", "Empty or invalid json");
    } else if (method == "GET" || method == "HEAD") {
        const ParsedQuery query = parseQuery(request.rawQuery, true);
        args = nlohmann::json::object();
        // Arguments from the URL are passed on as strings, whereas a POST body keeps its JSON
        // types.
        for (const auto& [k, v] : query.arguments)
            args[k.toStdString()] = v.toStdString();
        // A function that tries to write when called by GET or HEAD therefore fails with 25006,
        // answered as 405.
        readOnly = true;
    } else {
        throw RestError(405, "PGRST117", QStringLiteral("Unsupported HTTP method: %1").arg(QString::fromLatin1(method)));
    }
    QStringList names;
    for (const auto& [k, v] : args.items())
        names << QString::fromStdString(k);
    // The reference is used until the response is built. No reload happens in between, since run
    // only marks the schema as stale.
    const Function& fn = function(name, names);
    const Statement s = SqlBuilder(schema).call(fn, args, single);
    const bool rollback = parsePrefer(request.header("prefer")).rollback;
    // The one-row check applies only to functions returning a set or a composite. A scalar result
    // is returned as it is, even when a single object was asked for.
    const Outcome out = run(request, claims, s, readOnly, single && (fn.returnsSet || fn.returnsComposite), rollback);
    // A void function answers 204 without a body, whatever the statement returned; other null
    // results become the JSON text null.
    HttpResponse r = fn.returnsVoid ? HttpResponse::empty(204)
                                    : bodyResponse(200, out.bodyNull ? QStringLiteral("null") : out.body, single);
    if (method == "HEAD")
        r.body.clear();
    if (rollback)
        r = withHeader(r, "Preference-Applied", "tx=rollback");
    return r;
}

RestService::RestService(DbSettings settings, const Jwt& jwt)
    : d(new Impl(std::move(settings), jwt))
{
}

RestService::~RestService()
{
    delete d;
}

HttpResponse RestService::handle(const HttpRequest& request)
{
    return d->handle(request);
}

} // namespace localbase
