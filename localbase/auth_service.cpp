#include "auth_service.h"

namespace localbase {

struct AuthService::Impl {
    DbSettings admin;
    const Jwt& jwt;
    QByteArray secret;
    Mailbox& mailbox;
    Options options;
};

AuthService::AuthService(DbSettings admin, const Jwt& jwt, QByteArray secret, Mailbox& mailbox, Options options)
    : d(new Impl{std::move(admin), jwt, std::move(secret), mailbox, std::move(options)})
{
}

AuthService::~AuthService() = default;

HttpResponse AuthService::handle(const HttpRequest&)
{
    return HttpResponse::json(501, {{"message", "not implemented"}});
}

void AuthService::ensureUser(const QString&, const QString&) {}

} // namespace localbase
