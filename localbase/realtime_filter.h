#pragma once

// Row filters of postgres_changes subscriptions ("collection_id=eq.abc", "n=in.(1,2)").

#include <QString>
#include <QStringList>

#include <stdexcept>

namespace localbase::realtime {

struct Filter {
    QString column;
    QString op;         // eq neq lt lte gt gte in
    QStringList values; // one value, or the members of an `in` list
};

struct FilterError : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};

// Parses "column=op.value"; a value may be double-quoted with backslash escapes.
Filter parseFilter(const QString& text);

// The SQL condition for `filter` on the row alias `alias`, with one `?` placeholder
// per value, in order. `quotedColumn` is the column's identifier, already quoted.
QString filterCondition(const Filter& filter, const QString& alias, const QString& quotedColumn);

} // namespace localbase::realtime
