#pragma once

// Turns a parsed REST request into one SQL statement with bound values.
// Identifiers come only from the schema cache (quoted); request text only
// ever travels as a parameter ($1, $2, ...).

#include "rest_parser.h"
#include "rest_schema.h"

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

namespace localbase::rest {

// The statement yields one row: the JSON body as text (NULL when nothing is
// returned), the number of rows concerned and the total (NULL unless asked).
struct Statement {
    QString sql;
    QStringList params;
};

struct WriteOptions {
    bool representation = false;
    bool single = false;
    enum class Upsert { None, Merge, Ignore } upsert = Upsert::None;
};

inline constexpr qint64 kMaxRows = 1000;

class SqlBuilder {
public:
    explicit SqlBuilder(const SchemaCache& schema)
        : m_schema(schema)
    {
    }

    Statement select(const Table& table, const ParsedQuery& query, bool single, bool countExact) const;
    Statement insert(const Table& table, const ParsedQuery& query, const nlohmann::json& body,
                     const WriteOptions& options) const;
    Statement update(const Table& table, const ParsedQuery& query, const nlohmann::json& body,
                     const WriteOptions& options) const;
    Statement remove(const Table& table, const ParsedQuery& query, const WriteOptions& options) const;
    // `args` is a JSON object of named arguments matching `fn`.
    Statement call(const Function& fn, const nlohmann::json& args, bool single) const;

    // The overload of `name` that takes exactly these named arguments, or a 404 PGRST202.
    const Function& resolveFunction(const QString& name, const QStringList& argumentNames) const;

private:
    const SchemaCache& m_schema;
};

} // namespace localbase::rest
