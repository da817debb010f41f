#pragma once

// The REST layer's picture of the exposed schema ("public"): tables and views
// with their columns, foreign keys and functions, read from pg_catalog.
// Every identifier that reaches generated SQL comes from here.

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <map>
#include <vector>

namespace localbase::rest {

struct Column {
    QString name;
    QString type; // SQL type as format_type() writes it, e.g. "timestamp with time zone", "text[]"
    bool isText = false;
};

struct Table {
    QString name;
    bool insertable = true;
    std::vector<Column> columns;
    QStringList primaryKey;
    QList<QStringList> uniqueKeys; // primary key included

    const Column* column(const QString& name) const;
};

struct ForeignKey {
    QString name;
    QString table;
    QStringList columns;
    QString refTable;
    QStringList refColumns;
};

struct FunctionArg {
    QString name;
    QString type;
};

struct Function {
    QString name;
    std::vector<FunctionArg> args; // input arguments in order
    int defaults = 0;              // trailing arguments that have defaults
    bool returnsSet = false;
    bool returnsVoid = false;
    bool returnsComposite = false;
    bool isVolatile = true;

    QString signature() const; // "name(a, b)"
};

class SchemaCache {
public:
    // Reads the catalogue; throws std::runtime_error when a query fails.
    void load(QSqlDatabase& db);
    bool loaded() const { return m_loaded; }

    const Table* table(const QString& name) const;
    const std::vector<ForeignKey>& foreignKeys() const { return m_foreignKeys; }
    std::vector<const Function*> functions(const QString& name) const;

private:
    bool m_loaded = false;
    std::map<QString, Table> m_tables;
    std::vector<ForeignKey> m_foreignKeys;
    std::multimap<QString, Function> m_functions;
};

// "ident" with embedded quotes doubled.
QString quoteIdent(const QString& name);

} // namespace localbase::rest
