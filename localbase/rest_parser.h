#pragma once

// Parser of the PostgREST query language (select lists, filters, logic trees,
// ordering, paging) into plain structures. Pure functions: no database, no SQL.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>
#include <vector>

namespace localbase::rest {

// A request the REST layer refuses, with the PostgREST error body fields.
struct RestError : std::runtime_error {
    RestError(int status, QString code, QString message, std::optional<QString> details = std::nullopt,
              std::optional<QString> hint = std::nullopt)
        : std::runtime_error(message.toStdString())
        , status(status)
        , code(std::move(code))
        , message(std::move(message))
        , details(std::move(details))
        , hint(std::move(hint))
    {
    }
    int status;
    QString code;
    QString message;
    std::optional<QString> details;
    std::optional<QString> hint;
};

// One entry of a select list: `*`, `[alias:]column[::cast]` or
// `[alias:]relation[!hint...](children)`.
struct SelectItem {
    enum class Kind { Star, Column, Embed };
    Kind kind = Kind::Column;
    QString name;
    QString alias;
    QString cast;
    QStringList hints; // e.g. a foreign-key name, "inner", "left"
    std::vector<SelectItem> children;
};

enum class Op { Eq, Neq, Gt, Gte, Lt, Lte, Like, Ilike, Match, Imatch, Is, IsDistinct, In, Cs, Cd, Ov };

struct Filter {
    QString column;
    Op op = Op::Eq;
    bool negate = false;
    QString value;      // the operand as text (already unquoted where quoting applies)
    QStringList values; // the elements of an `in` list
};

// A node of a filter tree: a single filter or and/or over children.
struct Condition {
    enum class Kind { Leaf, And, Or };
    Kind kind = Kind::Leaf;
    bool negate = false;
    Filter filter;
    std::vector<Condition> children;
};

struct OrderTerm {
    QString column;
    bool descending = false;
    std::optional<bool> nullsFirst;
};

// Everything a query string asks for. Keys that are not reserved words are
// filters (or, for a procedure called with GET, its arguments).
struct ParsedQuery {
    std::optional<std::vector<SelectItem>> select;
    std::vector<Condition> where;
    std::vector<OrderTerm> order;
    std::optional<qint64> limit;
    std::optional<qint64> offset;
    std::optional<QStringList> columns;
    std::optional<QStringList> onConflict;
    QList<QPair<QString, QString>> arguments; // only filled when asked to treat filters as arguments
};

// Deepest and/or nesting a logic tree may have; deeper ones are refused with 400.
constexpr int kMaxLogicDepth = 32;

// Splits and percent-decodes a raw query string ('+' is a space).
QList<QPair<QString, QString>> splitQuery(const QByteArray& rawQuery);

// Parses a whole query string. With `filtersAreArguments`, non-reserved keys
// become `arguments` instead of filters.
ParsedQuery parseQuery(const QByteArray& rawQuery, bool filtersAreArguments = false);

std::vector<SelectItem> parseSelect(const QString& text);
Condition parseFilter(const QString& column, const QString& expression);
// `key` is "or", "and", "not.or" or "not.and"; `value` is "(...)".
Condition parseLogicTree(const QString& key, const QString& value);
std::vector<OrderTerm> parseOrder(const QString& text);
QStringList parseColumnList(const QString& text, const char* what);

// Text of an operator as PostgREST spells it ("eq", "ilike", ...).
QString opName(Op op);

} // namespace localbase::rest
