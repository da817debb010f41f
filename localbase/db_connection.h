#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>

#include <functional>
#include <stdexcept>

namespace localbase {

// Where the PostgreSQL cluster listens. `user` is "authenticator" for the
// request-serving connections (it may only SET ROLE to anon / authenticated /
// service_role) and the cluster's superuser for the admin connection.
struct DbSettings {
    QString host;       // unix socket folder or 127.0.0.1
    int port = 0;
    QString database;
    QString user;
    QString password;
};

// One named QPSQL connection that heals itself. After PostgreSQL restarted the
// connection is dead but still "open"; whoever finds out (a failed statement,
// a probe) closes it or calls reopenIfDead(), and the next use opens a new one.
class DbConnection {
public:
    // Runs on every fresh connection (session settings, notifications); may throw.
    using OnOpen = std::function<void(QSqlDatabase&)>;

    DbConnection(DbSettings settings, QString name, OnOpen onOpen = {});
    ~DbConnection(); // closes and removes the connection
    DbConnection(const DbConnection&) = delete;
    DbConnection& operator=(const DbConnection&) = delete;

    // The connection, opened first when it is not open (throws
    // std::runtime_error when PostgreSQL cannot be reached).
    QSqlDatabase& database();
    // The connection as it is, open or not.
    QSqlDatabase handle() const { return m_db; }
    const QString& name() const { return m_name; }

    bool isOpen() const { return m_db.isValid() && m_db.isOpen(); }
    // Open and answering a trivial statement.
    bool alive();
    // Drops the connection; the next database() opens a new one.
    void close();
    // After a statement failed: true when the connection was dead and a new
    // one is open (the statement may be tried again), false when it answers
    // (the failure was the statement's own). Throws when it cannot reopen.
    bool reopenIfDead();

    // Runs one statement with positional values. A connection found dead is
    // reopened and the statement tried once more, unless a transaction was
    // open: its work so far went with the connection. Throws std::runtime_error.
    QSqlQuery exec(const QString& sql, const QVariantList& values = {});

    // Runs `work` in one transaction: committed when it returns, rolled back
    // when it throws.
    template <typename F>
    auto inTransaction(F work)
    {
        if (!database().transaction() && !(reopenIfDead() && m_db.transaction()))
            throw std::runtime_error("cannot begin a transaction");
        m_inTransaction = true;
        try {
            auto result = work();
            m_inTransaction = false;
            if (!m_db.commit())
                throw std::runtime_error("commit failed");
            return result;
        } catch (...) {
            m_inTransaction = false;
            m_db.rollback();
            throw;
        }
    }

private:
    DbSettings m_settings;
    QString m_name;
    OnOpen m_onOpen;
    QSqlDatabase m_db;
    bool m_inTransaction = false;
};

} // namespace localbase
