#pragma once

#include "auth_service.h"
#include "mailbox.h"
#include "public_storage.h"
#include "realtime_service.h"
#include "rest_service.h"

#include <QAbstractHttpServer>
#include <QTcpServer>
#include <QWebSocketServer>

namespace localbase {

class GatewaySocketServer;

// The HTTP gateway: checks the apikey like the hosted gateway and routes
// /auth/v1, /rest/v1 and /realtime/v1 to their services, and public storage
// objects (no key, as hosted) when a folder is given. Loopback only.
class Server : public QAbstractHttpServer {
    Q_OBJECT
public:
    Server(const Jwt& jwt, AuthService& auth, RestService& rest, RealtimeService& realtime, Mailbox& mailbox,
           QObject* parent = nullptr);
    ~Server() override;

    // Listens on 127.0.0.1; false when the port is taken.
    bool listenOnLoopback(quint16 port);

    // Serves /storage/v1/object/public from `storage` (not owned; none: not served).
    void setPublicStorage(const PublicStorage* storage) { m_storage = storage; }

    // The same request handling, callable without sockets.
    HttpResponse dispatch(const HttpRequest& request);

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    friend class GatewaySocketServer;
    // Why an apikey is refused, or empty when it is one of this project's keys.
    std::optional<HttpResponse> checkApiKey(const QByteArray& apikey) const;
    void acceptWebSocket();

    const Jwt& m_jwt;
    AuthService& m_auth;
    RestService& m_rest;
    RealtimeService& m_realtime;
    Mailbox& m_mailbox;
    QWebSocketServer m_webSockets;
    GatewaySocketServer* m_tcp = nullptr;
    const PublicStorage* m_storage = nullptr;
};

} // namespace localbase
