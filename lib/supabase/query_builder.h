#pragma once

// PostgREST query builders: from(table).select(...).eq(...).order(...).execute().

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <utility>

namespace supa {

class Client;

// A value written inside or=(…), and=(…) or in.(…): wrapped in double quotes with `\` and `"`
// backslash-escaped, so commas, dots, colons and parentheses stay text.
QString quoteFilterValue(const QString& value);

// A filter operand as PostgREST reads it: text verbatim, numbers and booleans in their JSON form.
class FilterValue {
public:
    FilterValue(const QString& text) : m_text(text) {}
    FilterValue(const char* text) : m_text(QString::fromUtf8(text)) {}
    FilterValue(bool value) : m_text(value ? QStringLiteral("true") : QStringLiteral("false")) {}
    FilterValue(int value) : m_text(QString::number(value)) {}
    FilterValue(qint64 value) : m_text(QString::number(value)) {}
    FilterValue(double value);
    const QString& text() const { return m_text; }

private:
    QString m_text;
};

enum class Order { Asc, Desc };
enum class Nulls { First, Last };

// Sort direction and null placement as one value, e.g. {.ascending = false, .nullsFirst = false}.
struct OrderOptions {
    bool ascending = true;
    bool nullsFirst = false;
};

// What execute() hands back.
enum class ResultShape {
    Rows,        // the body as the server sent it (array, value, or null for no body)
    Single,      // exactly one object, else PostgrestException (PGRST116)
    MaybeSingle, // null for no row, the object for one, PGRST116 for more
};

// One REST request, fully described; built by the builders, sent by Client.
struct RestRequest {
    QByteArray method = "GET";
    QString path; // below /rest/v1/, e.g. "items" or "rpc/soft_delete_item"
    QList<std::pair<QString, QString>> query; // decoded, in the order they are sent
    QList<std::pair<QByteArray, QByteArray>> headers;
    std::optional<nlohmann::ordered_json> body;
    ResultShape shape = ResultShape::Rows;

    // The query string with every key and value percent-encoded (all but unreserved characters).
    QString encodedQuery() const;
    QByteArray header(const QByteArray& name) const;
};

// Filters, ordering, paging and the result shape of one request; execute() sends it.
// Methods return *this so calls chain; the builder is a plain value and may be copied.
class FilterBuilder {
public:
    FilterBuilder(QPointer<Client> client, RestRequest request);

    FilterBuilder& eq(const QString& column, const FilterValue& value) { return op(column, "eq", value); }
    FilterBuilder& neq(const QString& column, const FilterValue& value) { return op(column, "neq", value); }
    FilterBuilder& gt(const QString& column, const FilterValue& value) { return op(column, "gt", value); }
    FilterBuilder& gte(const QString& column, const FilterValue& value) { return op(column, "gte", value); }
    FilterBuilder& lt(const QString& column, const FilterValue& value) { return op(column, "lt", value); }
    FilterBuilder& lte(const QString& column, const FilterValue& value) { return op(column, "lte", value); }
    // Patterns use % (or *) and _ as in SQL LIKE; the pattern is sent as given.
    FilterBuilder& like(const QString& column, const QString& pattern) { return op(column, "like", pattern); }
    FilterBuilder& ilike(const QString& column, const QString& pattern) { return op(column, "ilike", pattern); }
    FilterBuilder& is(const QString& column, std::nullptr_t) { return op(column, "is", QStringLiteral("null")); }
    FilterBuilder& is(const QString& column, bool value) { return op(column, "is", value); }
    // col=in.("a","b"): every value quoted, so reserved characters stay text.
    FilterBuilder& in_(const QString& column, const QStringList& values);
    // col=cs.{"a","b"}: the array column holds all the given elements.
    FilterBuilder& contains(const QString& column, const QStringList& elements);
    // col=cd.{"a","b"}: the array column holds only given elements.
    FilterBuilder& containedBy(const QString& column, const QStringList& elements);
    // col=not.<op>.<value>, the value as given (e.g. not_("deleted_at", "is", "null")).
    FilterBuilder& not_(const QString& column, const QString& op, const QString& value);
    // or=(<filters>) with the caller's filter text, e.g. `title.ilike.` + quoteFilterValue(p) + `,note.is.null`.
    FilterBuilder& or_(const QString& filters, const QString& referencedTable = {});
    // col=<op>.<value>, unchecked: for operators without their own method.
    FilterBuilder& filter(const QString& column, const QString& op, const QString& value);

    // After insert/update/upsert/delete: ask for the written rows back (Prefer: return=representation).
    FilterBuilder& select(const QString& columns = QStringLiteral("*"));
    // Appends `column.asc|desc.nullsfirst|nullslast` to the ordering (null placement always sent);
    // with referencedTable, orders the rows of that embedded resource instead.
    FilterBuilder& order(const QString& column, Order direction = Order::Asc, Nulls nulls = Nulls::Last,
                         const QString& referencedTable = {});
    FilterBuilder& order(const QString& column, const OrderOptions& options, const QString& referencedTable = {});
    FilterBuilder& limit(int count);
    // Rows from..to inclusive, counted from 0.
    FilterBuilder& range(int from, int to);
    FilterBuilder& single();
    FilterBuilder& maybeSingle();

    // The request as it will be sent (Accept and Prefer headers included).
    RestRequest request() const;
    QString queryString() const { return m_request.encodedQuery(); }

    // Sends the request: rows as JSON (key order and number types as the server wrote them).
    // Throws PostgrestException for a non-2xx answer, NetworkException when the server is unreachable.
    QCoro::Task<nlohmann::ordered_json> execute() const;

private:
    friend class QueryBuilder;
    FilterBuilder& op(const QString& column, const char* op, const FilterValue& value);
    void add(const QString& key, const QString& value);
    void set(const QString& key, const QString& value);

    QPointer<Client> m_client;
    RestRequest m_request;
    bool m_isWrite = false;
    bool m_returnRows = false;
    QStringList m_prefer;
};

// The operations on one table; each returns the FilterBuilder of its request.
class QueryBuilder {
public:
    QueryBuilder(QPointer<Client> client, QString table);

    // Column list as PostgREST reads it (`a,b`, `alias:col`, `rel:fk(cols)`); blanks outside quotes are removed.
    FilterBuilder select(const QString& columns = QStringLiteral("*")) const;
    // One object or an array of objects; chain .select() to get the rows back.
    FilterBuilder insert(const nlohmann::ordered_json& values) const;
    // Insert or, on a conflict over `onConflict` (comma-separated unique columns; empty: the
    // primary key), merge into the existing row or leave it as it is.
    FilterBuilder upsert(const nlohmann::ordered_json& values, const QString& onConflict = {},
                         bool ignoreDuplicates = false) const;
    FilterBuilder update(const nlohmann::ordered_json& values) const;
    FilterBuilder delete_() const;

private:
    FilterBuilder write(QByteArray method, std::optional<nlohmann::ordered_json> body) const;

    QPointer<Client> m_client;
    QString m_table;
};

// Column list without blanks outside double quotes (what the server expects in `select`).
QString cleanColumns(const QString& columns);

} // namespace supa
