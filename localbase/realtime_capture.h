#pragma once

// Change capture for published tables: triggers that notify `localbase_realtime`
// with the changed row's keys, the listener, and the catalogue of published tables.

#include "db_connection.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <optional>

namespace localbase::realtime {

struct Column {
    QString name;
    QString type;    // pg_type.typname, as clients expect it ("uuid", "int4", "_text")
    QString sqlType; // format_type(), for casts
};

// A table of the `supabase_realtime` publication.
struct Table {
    quint32 oid = 0;
    QString schema;
    QString name;
    QStringList primaryKey;
    QList<Column> columns;
    bool captured = false;

    QString qualifiedName() const; // quoted "schema"."name"
    const Column* column(const QString& name) const;
};

// One committed row change as the capture trigger reported it.
struct Change {
    QString schema;
    QString table;
    QString type; // INSERT, UPDATE or DELETE
    QString commitTimestamp;
    nlohmann::json key;       // primary key of the new row (INSERT, UPDATE)
    nlohmann::json oldKey;    // primary key of the old row (UPDATE, DELETE)
    nlohmann::json oldRecord; // the whole deleted row (DELETE)
    nlohmann::json record;    // the whole new row as the change left it (INSERT, UPDATE)
};

QString quoteIdentifier(const QString& name);

class ChangeCapture : public QObject {
    Q_OBJECT
public:
    ChangeCapture(DbSettings admin, const QString& connectionPrefix, QObject* parent = nullptr);
    ~ChangeCapture() override;

    // Installs the capture schema, puts triggers on every published table and
    // starts listening. Throws std::runtime_error when the database refuses.
    void start();

    // Re-reads the publication; with `installMissing`, first adds triggers to
    // published tables that have none yet.
    void refresh(bool installMissing);

    std::optional<Table> table(const QString& schema, const QString& name) const;
    QList<Table> tables() const { return m_tables.values(); }

    // The superuser connection (catalogue look-ups, filter checks on old rows).
    QSqlDatabase admin() const;

signals:
    void changed(const localbase::realtime::Change& change);
    // The database came back after its connections were lost.
    void reconnected();

private:
    void listen(QSqlDatabase& listener);
    void checkConnections();
    void onNotification(const QString& name, const QVariant& payload);
    void prune();
    void loadTables();
    void sync(bool onlyMissing);

    DbConnection m_admin;
    DbConnection m_listener;
    QHash<QString, Table> m_tables; // "schema.name"
    QTimer m_pruneTimer;
    QTimer m_healthTimer;
    bool m_lost = false;
};

} // namespace localbase::realtime
