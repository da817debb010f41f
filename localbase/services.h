#pragma once

// The pieces of localbase and how the gateway (server.cpp) wires them.
// Each service owns its own .h/.cpp files; this header only fixes the seams.

#include "http.h"
#include "jwt.h"

#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QUrlQuery>

class QWebSocket;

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

// Opens a new QPSQL connection named `name` (throws std::runtime_error on failure).
QSqlDatabase openConnection(const DbSettings& settings, const QString& name);

// /rest/v1: the PostgREST subset. Verifies the Bearer token itself.
class RestService {
public:
    RestService(DbSettings settings, const Jwt& jwt);
    ~RestService();
    HttpResponse handle(const HttpRequest& request);

private:
    struct Impl;
    Impl* d;
};

// /realtime/v1/websocket: Phoenix channels with postgres_changes.
class RealtimeService : public QObject {
    Q_OBJECT
public:
    // `admin` installs the change capture; `requests` (authenticator) checks
    // each subscriber's right to see a row under the subscriber's own claims.
    RealtimeService(DbSettings admin, DbSettings requests, const Jwt& jwt, QObject* parent = nullptr);
    ~RealtimeService() override;
    // Takes over a websocket whose apikey the gateway has already checked.
    void accept(QWebSocket* socket, const QUrlQuery& query);

private:
    struct Impl;
    Impl* d;
};

} // namespace localbase
