#include "services.h"

#include <QWebSocket>

namespace localbase {

// Placeholder until the realtime service lands.
struct RealtimeService::Impl {
    DbSettings admin;
    DbSettings requests;
    const Jwt& jwt;
};

RealtimeService::RealtimeService(DbSettings admin, DbSettings requests, const Jwt& jwt, QObject* parent)
    : QObject(parent)
    , d(new Impl{std::move(admin), std::move(requests), jwt})
{
}

RealtimeService::~RealtimeService() { delete d; }

void RealtimeService::accept(QWebSocket* socket, const QUrlQuery&)
{
    socket->close();
    socket->deleteLater();
}

} // namespace localbase
