#pragma once

#include "db_connection.h"
#include "http.h"
#include "jwt.h"
#include "mailbox.h"

#include <QString>

namespace localbase {

// /auth/v1: e-mail one-time codes, passwords, sign-up with confirmation,
// refresh-token rotation, sign-out and the current user.
class AuthService {
public:
    struct Options {
        qint64 accessTokenSeconds = 3600;
        bool autoConfirm = false;
        QString publicUrl; // e.g. http://127.0.0.1:54321, for links and the issuer
    };

    AuthService(DbSettings admin, const Jwt& jwt, QByteArray secret, Mailbox& mailbox, Options options);
    ~AuthService();
    Q_DISABLE_COPY(AuthService)

    HttpResponse handle(const HttpRequest& request);

    // Creates or updates a confirmed user with this password.
    void ensureUser(const QString& email, const QString& password);

private:
    struct Impl;
    Impl* d;
};

} // namespace localbase
