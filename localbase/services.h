#pragma once

// The pieces of localbase and how the gateway (server.cpp) wires them.
// Each service owns its own .h/.cpp files; this header only fixes the seams.

#include "db_connection.h"
#include "http.h"
#include "jwt.h"

#include <QObject>
#include <QString>
#include <QUrlQuery>

class QWebSocket;

namespace localbase {

// /rest/v1: the PostgREST subset. Verifies the Bearer token itself.
class RestService {
public:
    RestService(DbSettings settings, const Jwt& jwt);
    ~RestService();
    Q_DISABLE_COPY(RestService)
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
