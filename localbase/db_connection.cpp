/*
 * Keeps one named PostgreSQL connection usable after the server drops it. database() opens on
 * demand and runs the open hook, and exec() takes its connection from there. When a statement
 * fails, a probe decides between reporting the error and reconnecting for a second try. The
 * transaction flag set in inTransaction() rules that retry out.
 */
#include "db_connection.h"

#include <QSqlError>

namespace localbase {

namespace {

// Opens the QPSQL connection `name`, reusing its driver when it existed.
QSqlDatabase openConnection(const DbSettings& settings, const QString& name)
{
    QSqlDatabase db = QSqlDatabase::contains(name) ? QSqlDatabase::database(name, false)
                                                   : QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
    db.setHostName(settings.host);
    db.setPort(settings.port);
    db.setDatabaseName(settings.database);
    db.setUserName(settings.user);
    db.setPassword(settings.password);
    db.setConnectOptions(QStringLiteral("connect_timeout=10;application_name=localbase"));
    if (!db.open())
        throw std::runtime_error("cannot connect to PostgreSQL as " + settings.user.toStdString() + ": "
                                 + db.lastError().text().toStdString());
    return db;
}

} // namespace

DbConnection::DbConnection(DbSettings settings, QString name, OnOpen onOpen)
    : m_settings(std::move(settings))
    , m_name(std::move(name))
    , m_onOpen(std::move(onOpen))
{
}

DbConnection::~DbConnection()
{
    if (m_db.isValid())
        m_db.close();
    // The member handle must be let go before removeDatabase(), which expects no remaining
    // references to the connection.
    m_db = QSqlDatabase();
    if (QSqlDatabase::contains(m_name)) {
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }
}

QSqlDatabase& DbConnection::database()
{
    if (!isOpen()) {
        m_db = openConnection(m_settings, m_name);
        if (m_onOpen) {
            try {
                m_onOpen(m_db);
            } catch (...) {
                // Closing makes isOpen() false again, so the next database() call reruns the hook
                // instead of returning a half-configured session.
                m_db.close();
                throw;
            }
        }
    }
    return m_db;
}

bool DbConnection::alive()
{
    return isOpen() && QSqlQuery(m_db).exec(QStringLiteral("select 1"));
}

void DbConnection::close()
{
    if (m_db.isValid())
        m_db.close();
}

bool DbConnection::reopenIfDead()
{
    if (QSqlQuery(m_db).exec(QStringLiteral("select 1")))
        return false;
    close();
    database();
    return true;
}

QSqlQuery DbConnection::exec(const QString& sql, const QVariantList& values)
{
    // Two attempts at most: a faulty statement throws on attempt 0 because the probe answers,
    // while a dead connection is reopened and attempt 1 throws on any failure.
    for (int attempt = 0;; ++attempt) {
        QSqlQuery query(database());
        if (query.prepare(sql)) {
            for (const QVariant& value : values)
                query.addBindValue(value);
            if (query.exec())
                return query;
        }
        // Read before the probe, which may close the connection this query belongs to.
        const QString error = query.lastError().text();
        if (attempt > 0 || m_inTransaction || !reopenIfDead())
            throw std::runtime_error(error.toStdString());
    }
}

} // namespace localbase
