/*
 * Builds PostgREST requests from chained calls and hands them to the client. QueryBuilder fixes
 * the method, path and body, then passes them to a FilterBuilder, whose methods append or replace
 * decoded pairs in the query list. Percent-encoding waits until encodedQuery(), and request()
 * works out the Accept and Prefer headers on a copy, so it makes no difference to them whether
 * select() or single() was called first. execute() sends that finished copy through the client.
 */
#include "supabase/query_builder.h"

#include "supabase/client.h"
#include "supabase/errors.h"

#include <QLocale>
#include <QUrl>

namespace supa {

QString quoteFilterValue(const QString& value)
{
    QString quoted;
    quoted.reserve(value.size() + 2);
    quoted += u'"';
    for (const QChar c : value) {
        // The backslash goes in ahead of the character it escapes: a"b becomes "a\"b", and a lone
        // backslash becomes two between the quotes.
        if (c == u'"' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    quoted += u'"';
    return quoted;
}

// The fewest digits that read back as the same double: 0.1 is sent as 0.1, not as
// 0.10000000000000001.
FilterValue::FilterValue(double value)
    : m_text(QString::number(value, 'g', QLocale::FloatingPointShortest))
{
}

QString cleanColumns(const QString& columns)
{
    QString cleaned;
    cleaned.reserve(columns.size());
    // Flips at each double quote. `id, "my col"` becomes `id,"my col"`, and a doubled quote inside
    // a name flips twice, so the rest of the name still counts as quoted.
    bool quoted = false;
    for (const QChar c : columns) {
        if (c.isSpace() && !quoted)
            continue;
        if (c == u'"')
            quoted = !quoted;
        cleaned += c;
    }
    return cleaned;
}

QString RestRequest::encodedQuery() const
{
    QByteArray out;
    for (const auto& [key, value] : query) {
        // A pair adds at least its '=', so a non-empty buffer means another pair came before this
        // one.
        if (!out.isEmpty())
            out += '&';
        // Everything but unreserved characters is encoded: '+', '&', '=', ';' and '%' in
        // user text must reach the server as themselves, never as syntax.
        out += QUrl::toPercentEncoding(key);
        out += '=';
        out += QUrl::toPercentEncoding(value);
    }
    // Percent-encoded text is pure ASCII, so Latin-1 loses nothing.
    return QString::fromLatin1(out);
}

QByteArray RestRequest::header(const QByteArray& name) const
{
    // The first match wins; a missing header and one with an empty value both come back empty.
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

FilterBuilder::FilterBuilder(QPointer<Client> client, RestRequest request)
    : m_client(std::move(client))
    , m_request(std::move(request))
    // rpc is a POST but not a table write: no return preference applies to it.
    , m_isWrite(m_request.method != "GET" && m_request.method != "HEAD" && !m_request.path.startsWith(u"rpc/"))
{
}

// Keeps pairs that share a key: gte("age", 18) and lt("age", 65) are both sent, and PostgREST
// combines them with AND.
void FilterBuilder::add(const QString& key, const QString& value) { m_request.query.append({key, value}); }

// For parameters that hold one value, such as select or limit: a later call overwrites the earlier
// value in its place instead of sending the key twice.
void FilterBuilder::set(const QString& key, const QString& value)
{
    for (auto& [k, v] : m_request.query) {
        if (k == key) {
            v = value;
            return;
        }
    }
    add(key, value);
}

FilterBuilder& FilterBuilder::op(const QString& column, const char* op, const FilterValue& value)
{
    // gte("age", 18) becomes the pair age and gte.18. The value is not quoted here, since a plain
    // filter runs to the end of its parameter.
    add(column, QString::fromLatin1(op) + u'.' + value.text());
    return *this;
}

FilterBuilder& FilterBuilder::filter(const QString& column, const QString& op, const QString& value)
{
    add(column, op + u'.' + value);
    return *this;
}

FilterBuilder& FilterBuilder::in_(const QString& column, const QStringList& values)
{
    QStringList quoted;
    quoted.reserve(values.size());
    for (const QString& v : values)
        quoted << quoteFilterValue(v);
    // An empty list still adds a filter, in.(), rather than dropping the condition and widening
    // the result.
    add(column, QStringLiteral("in.(") + quoted.join(u',') + u')');
    return *this;
}

namespace {
// PostgreSQL array literal; every element double-quoted, so commas, braces, blanks and
// NULL spellings are plain text.
QString arrayLiteral(const QStringList& elements)
{
    QStringList quoted;
    quoted.reserve(elements.size());
    for (const QString& e : elements)
        quoted << quoteFilterValue(e);
    return u'{' + quoted.join(u',') + u'}';
}
} // namespace

FilterBuilder& FilterBuilder::contains(const QString& column, const QStringList& elements)
{
    add(column, QStringLiteral("cs.") + arrayLiteral(elements));
    return *this;
}

FilterBuilder& FilterBuilder::containedBy(const QString& column, const QStringList& elements)
{
    add(column, QStringLiteral("cd.") + arrayLiteral(elements));
    return *this;
}

FilterBuilder& FilterBuilder::not_(const QString& column, const QString& op, const QString& value)
{
    add(column, QStringLiteral("not.") + op + u'.' + value);
    return *this;
}

FilterBuilder& FilterBuilder::or_(const QString& filters, const QString& referencedTable)
{
    // With a referenced table "notes" the key is notes.or. The filter text goes in unchanged, so
    // callers must quote the values inside it themselves.
    const QString key = referencedTable.isEmpty() ? QStringLiteral("or") : referencedTable + QStringLiteral(".or");
    add(key, u'(' + filters + u')');
    return *this;
}

// Replaces the column list, also on a read. The flag matters to writes alone, where request()
// turns it into the return preference.
FilterBuilder& FilterBuilder::select(const QString& columns)
{
    set(QStringLiteral("select"), cleanColumns(columns));
    m_returnRows = true;
    return *this;
}

FilterBuilder& FilterBuilder::order(const QString& column, Order direction, Nulls nulls, const QString& referencedTable)
{
    const QString key = referencedTable.isEmpty() ? QStringLiteral("order") : referencedTable + QStringLiteral(".order");
    const QString term = column + (direction == Order::Asc ? QStringLiteral(".asc") : QStringLiteral(".desc"))
                         + (nulls == Nulls::First ? QStringLiteral(".nullsfirst") : QStringLiteral(".nullslast"));
    // Later calls extend the same parameter, so the first column stays the primary sort key:
    // order("a").order("b", Order::Desc) gives a.asc.nullslast,b.desc.nullslast.
    for (auto& [k, v] : m_request.query) {
        if (k == key) {
            v += u',' + term;
            return *this;
        }
    }
    add(key, term);
    return *this;
}

FilterBuilder& FilterBuilder::order(const QString& column, const OrderOptions& options, const QString& referencedTable)
{
    return order(column, options.ascending ? Order::Asc : Order::Desc, options.nullsFirst ? Nulls::First : Nulls::Last,
                 referencedTable);
}

FilterBuilder& FilterBuilder::limit(int count)
{
    set(QStringLiteral("limit"), QString::number(count));
    return *this;
}

// Both ends count, hence the + 1: range(10, 19) sends offset 10 and limit 10. It shares the limit
// parameter with limit(), so the later of the two calls decides.
FilterBuilder& FilterBuilder::range(int from, int to)
{
    set(QStringLiteral("offset"), QString::number(from));
    set(QStringLiteral("limit"), QString::number(to - from + 1));
    return *this;
}

// Shares one field with maybeSingle(); the last call wins.
FilterBuilder& FilterBuilder::single()
{
    m_request.shape = ResultShape::Single;
    return *this;
}

FilterBuilder& FilterBuilder::maybeSingle()
{
    m_request.shape = ResultShape::MaybeSingle;
    return *this;
}

RestRequest FilterBuilder::request() const
{
    // The derived headers go on a copy, so calling request() or execute() again does not pile up
    // duplicates.
    RestRequest r = m_request;
    // A single row is asked of the server (it then refuses, and rolls back a write, unless exactly
    // one row matches). A maybe-single read takes the plain array and counts on this side, so
    // "no row" is not an error.
    if (r.shape == ResultShape::Single || (r.shape == ResultShape::MaybeSingle && m_isWrite))
        r.headers.append(std::pair<QByteArray, QByteArray>("Accept", "application/vnd.pgrst.object+json"));
    if (m_isWrite) {
        // Preferences set earlier come first: an upsert followed by select() sends
        // resolution=merge-duplicates,return=representation.
        QStringList prefer = m_prefer;
        prefer << (m_returnRows ? QStringLiteral("return=representation") : QStringLiteral("return=minimal"));
        r.headers.append(std::pair<QByteArray, QByteArray>("Prefer", prefer.join(u',').toUtf8()));
    }
    return r;
}

namespace {
// Takes its arguments by value so that they live in the coroutine frame and outlast the builder.
QCoro::Task<nlohmann::ordered_json> run(QPointer<Client> client, RestRequest request)
{
    // Thrown inside the coroutine, so the caller meets it when awaiting the task, not when calling
    // execute().
    if (!client)
        throw Exception(QStringLiteral("The Supabase client is gone"));
    co_return co_await client->executeRest(std::move(request));
}
} // namespace

QCoro::Task<nlohmann::ordered_json> FilterBuilder::execute() const
{
    // Not a coroutine itself: the builder is often a temporary, so the task gets copies.
    return run(m_client, request());
}

QueryBuilder::QueryBuilder(QPointer<Client> client, QString table)
    : m_client(std::move(client))
    , m_table(std::move(table))
{
}

FilterBuilder QueryBuilder::select(const QString& columns) const
{
    RestRequest r;
    r.path = m_table;
    r.query.append({QStringLiteral("select"), cleanColumns(columns)});
    return FilterBuilder(m_client, std::move(r));
}

// Adds no row condition of its own: which rows an update or delete touches is decided by the
// filters chained on afterwards.
FilterBuilder QueryBuilder::write(QByteArray method, std::optional<nlohmann::ordered_json> body) const
{
    RestRequest r;
    r.method = std::move(method);
    r.path = m_table;
    r.body = std::move(body);
    return FilterBuilder(m_client, std::move(r));
}

FilterBuilder QueryBuilder::insert(const nlohmann::ordered_json& values) const { return write("POST", values); }

FilterBuilder QueryBuilder::upsert(const nlohmann::ordered_json& values, const QString& onConflict,
                                   bool ignoreDuplicates) const
{
    FilterBuilder b = write("POST", values);
    // Without this parameter the server resolves conflicts on the primary key.
    if (!onConflict.isEmpty())
        b.set(QStringLiteral("on_conflict"), cleanColumns(onConflict));
    // Kept apart from the headers because request() must join it with the return preference, which
    // is not settled until the chain ends.
    b.m_prefer << (ignoreDuplicates ? QStringLiteral("resolution=ignore-duplicates")
                                            : QStringLiteral("resolution=merge-duplicates"));
    return b;
}

FilterBuilder QueryBuilder::update(const nlohmann::ordered_json& values) const { return write("PATCH", values); }

FilterBuilder QueryBuilder::delete_() const { return write("DELETE", std::nullopt); }

} // namespace supa
