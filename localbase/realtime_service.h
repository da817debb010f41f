#pragma once

#include "db_connection.h"
#include "jwt.h"

#include <QObject>
#include <QUrlQuery>

class QWebSocket;

namespace localbase {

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
