#pragma once

#include "auth_users.h"
#include "db_connection.h"
#include "jwt.h"

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

namespace localbase {

// Sessions and their tokens: a signed access token and a refresh token that
// works once.
class AuthSessions {
public:
    AuthSessions(DbConnection& db, AuthUsers& users, const Jwt& jwt, QByteArray secret, qint64 accessTokenSeconds,
                 QString publicUrl);

    // Signs the user in (`method` goes into the session's amr); the session
    // body the API answers with.
    nlohmann::ordered_json start(const QString& userId, const char* method);

    // Rotation: each refresh token works once; showing a used one again ends
    // the whole session, since it may have been stolen. Throws AuthError.
    nlohmann::ordered_json refresh(const QString& token);

    bool exists(const QString& sessionId);
    void endAll(const QString& userId);
    void end(const QString& sessionId);
    void endOthers(const QString& userId, const QString& keptSessionId);

private:
    QString newRefreshToken(const QString& userId, const QString& sessionId, const QVariant& parentHash);
    nlohmann::ordered_json sessionJson(const QString& userId, const QString& sessionId, const QString& refreshToken);

    DbConnection& m_db;
    AuthUsers& m_users;
    const Jwt& m_jwt;
    QByteArray m_secret;
    qint64 m_accessTokenSeconds;
    QString m_publicUrl;
};

} // namespace localbase
