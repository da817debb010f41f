#pragma once

// What the parts of the auth service share: the error that ends a request,
// and how secrets are drawn and stored.

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

namespace localbase {

// An answer that ends an auth request: thrown from deep inside, turned into
// the error body by AuthService::handle().
struct AuthError {
    int status;
    QString code;
    QString message;
    nlohmann::ordered_json extra = nlohmann::ordered_json::object();
};

namespace auth {

// Bytes from the secure random source; throws when there is none.
QByteArray randomBytes(int count);

// Codes, links and refresh tokens are stored only as this keyed hash (hex).
QString keyedHash(const QByteArray& secret, const QString& purpose, const QString& value);

} // namespace auth

} // namespace localbase
