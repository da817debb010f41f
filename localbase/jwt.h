#pragma once

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace localbase {

// Why a token was refused; `code` is "decode" (malformed / bad signature)
// or "claims" (expired, not yet valid, missing role).
struct JwtError : std::runtime_error {
    JwtError(QString code, const QString& message)
        : std::runtime_error(message.toStdString())
        , code(std::move(code))
    {
    }
    QString code;
};

// HS256 tokens with the project's shared secret, as Supabase projects use them.
class Jwt {
public:
    explicit Jwt(QByteArray secret);

    QByteArray sign(const nlohmann::json& claims) const;

    // Checks the signature and exp / nbf / iat with 30 s leeway; returns the
    // claims or throws JwtError.
    nlohmann::json verify(const QByteArray& token) const;

private:
    QByteArray m_secret;
};

} // namespace localbase
