/*
 * Opens, rotates and ends sign-in sessions, answering each sign-in with a signed access token and
 * a refresh token. start() and refresh() do their writes in one transaction, where
 * newRefreshToken() adds the token row, and sessionJson() then builds the answer from what the
 * database holds. The table gets a keyed hash of the refresh token, so the plain text goes out
 * only in the answer. A used token keeps its row, marked revoked, which tells a second use from an
 * unknown token.
 */
#include "auth_sessions.h"

#include "auth_common.h"

#include <supabase/json_limits.h>

#include <QDateTime>
#include <QUuid>

namespace localbase {

namespace {

using Json = nlohmann::json;
using OJson = nlohmann::ordered_json;

// Text the bounded parser rejects becomes an empty object, so callers never get a discarded value.
Json parseJson(const QString& text)
{
    const std::string utf8 = text.toStdString();
    auto value = supa::parseJsonBounded<Json>(utf8.data(), utf8.data() + utf8.size());
    return value.is_discarded() ? Json::object() : value;
}

} // namespace

AuthSessions::AuthSessions(DbConnection& db, AuthUsers& users, const Jwt& jwt, QByteArray secret,
                           qint64 accessTokenSeconds, QString publicUrl)
    : m_db(db)
    , m_users(users)
    , m_jwt(jwt)
    , m_secret(std::move(secret))
    , m_accessTokenSeconds(accessTokenSeconds)
    , m_publicUrl(std::move(publicUrl))
{
}

QString AuthSessions::newRefreshToken(const QString& userId, const QString& sessionId, const QVariant& parentHash)
{
    // 24 random bytes encode to exactly 32 base64url characters, which need no escaping in a URL.
    const QString token = QString::fromLatin1(
        auth::randomBytes(24).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    m_db.exec("insert into auth.refresh_tokens (token_hash, user_id, session_id, parent_hash) "
              "values (?, cast(? as uuid), cast(? as uuid), ?)",
              {auth::keyedHash(m_secret, "refresh", token), userId, sessionId, parentHash});
    return token;
}

OJson AuthSessions::sessionJson(const QString& userId, const QString& sessionId, const QString& refreshToken)
{
    // This throws AuthError 404 when the user row is gone, before any token is signed.
    OJson user = m_users.toJson(userId);
    QSqlQuery q = m_db.exec("select amr::text from auth.sessions where id = cast(? as uuid)", {sessionId});
    const Json amr = q.next() ? parseJson(q.value(0).toString()) : Json::array();
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // With a lifetime of 3600, an iat of 1000 gives an exp of 4600. The same number goes out as
    // expires_at, so client and token agree.
    const qint64 exp = now + m_accessTokenSeconds;
    const Json claims = {
        {"iss", (m_publicUrl + "/auth/v1").toStdString()},
        {"sub", userId.toStdString()},
        {"aud", "authenticated"},
        {"exp", exp},
        {"iat", now},
        {"email", user.value("email", "")},
        {"phone", user.value("phone", "")},
        {"app_metadata", user["app_metadata"]},
        {"user_metadata", user["user_metadata"]},
        {"role", "authenticated"},
        {"aal", "aal1"},
        {"amr", amr},
        {"session_id", sessionId.toStdString()},
        {"is_anonymous", user.value("is_anonymous", false)},
    };
    return OJson{
        {"access_token", m_jwt.sign(claims).toStdString()},
        {"token_type", "bearer"},
        {"expires_in", m_accessTokenSeconds},
        {"expires_at", exp},
        {"refresh_token", refreshToken.toStdString()},
        {"user", std::move(user)},
    };
}

OJson AuthSessions::start(const QString& userId, const char* method)
{
    const QString sessionId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The nested braces make an array holding one object, such as
    // [{"method":"password","timestamp":1000}].
    const Json amr = Json::array({{{"method", method}, {"timestamp", QDateTime::currentSecsSinceEpoch()}}});
    const QString refresh = m_db.inTransaction([&] {
        m_db.exec("insert into auth.sessions (id, user_id, amr) values (cast(? as uuid), cast(? as uuid), cast(? as jsonb))",
                  {sessionId, userId, QString::fromStdString(amr.dump())});
        m_db.exec("update auth.users set last_sign_in_at = now(), updated_at = now() where id = cast(? as uuid)",
                  {userId});
        // A typed null binds as SQL NULL: the first token of a session has no parent.
        return newRefreshToken(userId, sessionId, QVariant(QMetaType::fromType<QString>()));
    });
    return sessionJson(userId, sessionId, refresh);
}

OJson AuthSessions::refresh(const QString& token)
{
    if (token.isEmpty())
        throw AuthError{400, "validation_failed", "refresh_token required"};
    // The "refresh" label and the secret must match those in newRefreshToken(), or no stored token
    // would be found.
    const QString hash = auth::keyedHash(m_secret, "refresh", token);
    struct Outcome {
        QString userId, sessionId, refresh;
        bool reused = false;
    };
    const Outcome outcome = m_db.inTransaction([&] {
        // The row lock makes two requests with the same token take turns. At PostgreSQL's default
        // isolation the second waits, then reads revoked as true and lands in the reuse branch.
        QSqlQuery q = m_db.exec("select user_id::text, session_id::text, revoked from auth.refresh_tokens "
                                "where token_hash = ? for update",
                                {hash});
        if (!q.next())
            throw AuthError{400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found"};
        Outcome o{q.value(0).toString(), q.value(1).toString(), {}, q.value(2).toBool()};
        // Reuse revokes every token of the session, including the newest. The flag is returned
        // instead of throwing here, so that the error comes after the transaction and doesn't
        // interrupt the revocation.
        if (o.reused) {
            m_db.exec("update auth.refresh_tokens set revoked = true, updated_at = now() "
                      "where session_id = cast(? as uuid)",
                      {o.sessionId});
            return o;
        }
        m_db.exec("update auth.refresh_tokens set revoked = true, updated_at = now() where token_hash = ?", {hash});
        m_db.exec("update auth.sessions set updated_at = now() where id = cast(? as uuid)", {o.sessionId});
        // The old hash becomes the parent, so rotating A into B and B into C leaves a chain from C
        // back to A.
        o.refresh = newRefreshToken(o.userId, o.sessionId, hash);
        return o;
    });
    if (outcome.reused)
        throw AuthError{400, "refresh_token_already_used", "Invalid Refresh Token: Already Used"};
    return sessionJson(outcome.userId, outcome.sessionId, outcome.refresh);
}

bool AuthSessions::exists(const QString& sessionId)
{
    // Malformed text parses to a null UUID and stops here, since the cast in the query would raise
    // an SQL error on it.
    return !QUuid::fromString(sessionId).isNull()
        && m_db.exec("select 1 from auth.sessions where id = cast(? as uuid)", {sessionId}).next();
}

void AuthSessions::endAll(const QString& userId)
{
    m_db.exec("delete from auth.sessions where user_id = cast(? as uuid)", {userId});
}

void AuthSessions::end(const QString& sessionId)
{
    m_db.exec("delete from auth.sessions where id = cast(? as uuid)", {sessionId});
}

void AuthSessions::endOthers(const QString& userId, const QString& keptSessionId)
{
    // If the kept id is not one of this user's sessions, all of the user's sessions go.
    m_db.exec("delete from auth.sessions where user_id = cast(? as uuid) and id <> cast(? as uuid)",
              {userId, keptSessionId});
}

} // namespace localbase
