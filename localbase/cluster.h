#pragma once

#include "db_connection.h"

#include <QByteArray>
#include <QString>

struct passwd;

namespace localbase {

// The PostgreSQL cluster behind localbase: created in the data folder on first
// use, started and stopped with localbase, plus the project's secrets.
class Cluster {
public:
    Cluster(QString dataDir, int pgPort);
    ~Cluster();

    // Initialises the cluster when needed and starts postgres; throws
    // std::runtime_error with the reason (and the server log tail).
    void start();
    void stop();

    // Creates what hosted Supabase provides, then applies every migration of
    // `migrationsDir` that has not been applied yet, in name order.
    void bootstrap(const QString& bootstrapSqlFile);
    void applyMigrations(const QString& migrationsDir);

    DbSettings admin() const;
    DbSettings authenticator() const;
    QByteArray jwtSecret() const { return m_jwtSecret; }
    // When the API keys were issued; keeps them stable across restarts.
    qint64 keysIssuedAt() const { return m_keysIssuedAt; }
    QString dataDir() const { return m_dataDir; }

private:
    void loadOrCreateSecrets();
    void initCluster();
    void discardStaleCluster(const ::passwd& account);
    QString runTool(const QString& tool, const QStringList& arguments, bool mayFail = false, int* exitCode = nullptr);
    QString logTail() const;

    QString m_dataDir;     // the folder the user chose (secrets, env files)
    QString m_clusterDir;  // holds the PostgreSQL data folder and its log
    int m_pgPort;
    bool m_asPostgresUser = false;
    bool m_started = false;
    QByteArray m_jwtSecret;
    QString m_postgresPassword;
    QString m_authenticatorPassword;
    qint64 m_keysIssuedAt = 0;
};

} // namespace localbase
