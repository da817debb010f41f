#include "auth_service.h"

#include <supabase/json_limits.h>

#include <QDateTime>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrlQuery>
#include <QUuid>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <cmath>
#include <stdexcept>

namespace localbase {

namespace {

using Json = nlohmann::json;
using OJson = nlohmann::ordered_json;

constexpr qint64 kCodeLifetimeSeconds = 3600;
constexpr qint64 kMailIntervalSeconds = 60;
constexpr int kMaxCodeAttempts = 5;
constexpr int kMinPasswordLength = 6;
constexpr int kMaxPasswordLength = 72; // bcrypt reads no further

// An answer that ends the request: thrown from deep inside, caught in handle().
struct AuthError {
    int status;
    QString code;
    QString message;
    OJson extra = OJson::object();
};

QByteArray randomBytes(int count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), count) != 1)
        throw std::runtime_error("no secure random source");
    return bytes;
}

QString randomDigits()
{
    // Rejection sampling keeps the six digits uniform.
    for (;;) {
        const QByteArray bytes = randomBytes(4);
        quint32 value;
        std::memcpy(&value, bytes.constData(), sizeof value);
        if (value < 4294000000u)
            return QString("%1").arg(value % 1000000u, 6, 10, QChar('0'));
    }
}

bool sameBytes(const QByteArray& a, const QByteArray& b)
{
    return a.size() == b.size() && CRYPTO_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

QString bodyString(const Json& body, const char* key)
{
    auto it = body.find(key);
    return it != body.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

bool validEmail(const QString& email)
{
    static const QRegularExpression pattern(R"(^[^@\s]+@[^@\s]+\.[^@\s]+$)");
    return email.size() <= 255 && pattern.match(email).hasMatch();
}

QString normalisedEmail(const QString& email) { return email.trimmed().toLower(); }

Json parseJson(const QString& text)
{
    const std::string utf8 = text.toStdString();
    auto value = supa::parseJsonBounded<Json>(utf8.data(), utf8.data() + utf8.size());
    return value.is_discarded() ? Json::object() : value;
}

} // namespace

struct AuthService::Impl {
    Impl(DbSettings admin, const Jwt& jwt, QByteArray secret, Mailbox& mailbox, Options options)
        : connection(std::move(admin), QStringLiteral("localbase-auth"),
                     [](QSqlDatabase& db) { QSqlQuery(db).exec("set timezone = 'UTC'"); })
        , jwt(jwt)
        , secret(std::move(secret))
        , mailbox(mailbox)
        , options(std::move(options))
    {
    }

    DbConnection connection;
    const Jwt& jwt;
    QByteArray secret;
    Mailbox& mailbox;
    Options options;

    // --- database -------------------------------------------------------

    QSqlQuery exec(const QString& sql, const QVariantList& values = {}) { return connection.exec(sql, values); }

    template <typename F>
    auto inTransaction(F work)
    {
        return connection.inTransaction(std::move(work));
    }

    QString keyedHash(const QString& purpose, const QString& value) const
    {
        const QByteArray data = (purpose + ':' + value).toUtf8();
        unsigned char out[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        HMAC(EVP_sha256(), secret.constData(), int(secret.size()), reinterpret_cast<const unsigned char*>(data.constData()),
             size_t(data.size()), out, &length);
        return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(out), int(length)).toHex());
    }

    // --- users ----------------------------------------------------------

    struct User {
        QString id;
        QString email;
        bool confirmed = false;
        bool hasPassword = false;
    };

    std::optional<User> findUser(const QString& email)
    {
        QSqlQuery q = exec("select id::text, email, email_confirmed_at is not null, encrypted_password is not null "
                           "from auth.users where email = ? and deleted_at is null",
                           {email});
        if (!q.next())
            return std::nullopt;
        return User{q.value(0).toString(), q.value(1).toString(), q.value(2).toBool(), q.value(3).toBool()};
    }

    std::optional<User> findUserById(const QString& id)
    {
        if (QUuid::fromString(id).isNull())
            return std::nullopt;
        QSqlQuery q = exec("select id::text, email, email_confirmed_at is not null, encrypted_password is not null "
                           "from auth.users where id = cast(? as uuid) and deleted_at is null",
                           {id});
        if (!q.next())
            return std::nullopt;
        return User{q.value(0).toString(), q.value(1).toString(), q.value(2).toBool(), q.value(3).toBool()};
    }

    User createUser(const QString& email, const QString& password, const Json& metadata, bool confirmed)
    {
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QVariant pw = password.isNull() ? QVariant(QMetaType::fromType<QString>()) : QVariant(password);
        exec("insert into auth.users (instance_id, id, aud, role, email, encrypted_password, email_confirmed_at, "
             "raw_app_meta_data, raw_user_meta_data, created_at, updated_at, is_anonymous) "
             "values ('00000000-0000-0000-0000-000000000000', cast(? as uuid), 'authenticated', 'authenticated', ?, "
             "case when cast(? as text) is null then null else extensions.crypt(cast(? as text), extensions.gen_salt('bf', 10)) end, "
             "case when cast(? as boolean) then now() end, '{\"provider\":\"email\",\"providers\":[\"email\"]}', cast(? as jsonb), "
             "now(), now(), false)",
             {id, email, pw, pw, confirmed, QString::fromStdString(metadata.is_object() ? metadata.dump() : "{}")});
        return User{id, email, confirmed, !password.isNull()};
    }

    void setPassword(const QString& userId, const QString& password)
    {
        exec("update auth.users set encrypted_password = extensions.crypt(?, extensions.gen_salt('bf', 10)), "
             "updated_at = now() where id = cast(? as uuid)",
             {password, userId});
    }

    bool passwordMatches(const QString& userId, const QString& password)
    {
        QSqlQuery q = exec("select encrypted_password is not null and "
                           "encrypted_password = extensions.crypt(?, encrypted_password) "
                           "from auth.users where id = cast(? as uuid)",
                           {password, userId});
        return q.next() && q.value(0).toBool();
    }

    OJson userJson(const QString& userId)
    {
        QSqlQuery q = exec(
            "select json_build_object("
            " 'id', u.id, 'aud', 'authenticated', 'role', 'authenticated', 'email', u.email,"
            " 'email_confirmed_at', u.email_confirmed_at, 'phone', coalesce(u.phone, ''),"
            " 'confirmation_sent_at', u.confirmation_sent_at, 'confirmed_at', u.confirmed_at,"
            " 'last_sign_in_at', u.last_sign_in_at,"
            " 'app_metadata', coalesce(u.raw_app_meta_data, '{}'), 'user_metadata', coalesce(u.raw_user_meta_data, '{}'),"
            " 'identities', json_build_array(json_build_object("
            "   'identity_id', u.id, 'id', u.id, 'user_id', u.id,"
            "   'identity_data', json_build_object('email', u.email, 'email_verified', u.email_confirmed_at is not null,"
            "     'phone_verified', false, 'sub', u.id),"
            "   'provider', 'email', 'last_sign_in_at', u.last_sign_in_at, 'created_at', u.created_at,"
            "   'updated_at', u.updated_at, 'email', u.email)),"
            " 'created_at', u.created_at, 'updated_at', u.updated_at, 'is_anonymous', u.is_anonymous)::text "
            "from auth.users u where u.id = cast(? as uuid)",
            {userId});
        if (!q.next())
            throw AuthError{404, "user_not_found", "User not found"};
        OJson user = OJson::parse(q.value(0).toString().toStdString());
        for (const char* key : {"email_confirmed_at", "confirmation_sent_at", "confirmed_at", "last_sign_in_at"})
            if (user[key].is_null())
                user.erase(key);
        return user;
    }

    // --- mails and codes --------------------------------------------------

    // At most one mail per address per interval, like the hosted service.
    void checkMailInterval(const QString& userId)
    {
        QSqlQuery q = exec("select extract(epoch from now() - max(created_at))::float8 "
                           "from auth.one_time_codes where user_id = cast(? as uuid)",
                           {userId});
        if (q.next() && !q.value(0).isNull()) {
            const double elapsed = q.value(0).toDouble();
            if (elapsed < kMailIntervalSeconds) {
                const int wait = int(std::ceil(kMailIntervalSeconds - elapsed));
                throw AuthError{429, "over_email_send_rate_limit",
                                QString("For security purposes, you can only request this after %1 seconds.").arg(wait)};
            }
        }
    }

    // Issues a new code (voiding the earlier ones) and mails it.
    void sendCode(const User& user, const QString& kind, const QString& subject, bool withLink)
    {
        checkMailInterval(user.id);
        const QString code = randomDigits();
        QString link;
        QVariant linkHash(QMetaType::fromType<QString>());
        if (withLink) {
            const QString token = QString::fromLatin1(randomBytes(24).toHex());
            link = options.publicUrl + "/auth/v1/verify?token=" + token + "&type=signup";
            linkHash = keyedHash("link", token);
        }
        inTransaction([&] {
            exec("update auth.one_time_codes set used_at = now() where user_id = cast(? as uuid) and used_at is null",
                 {user.id});
            exec("insert into auth.one_time_codes (user_id, kind, code_hash, link_hash, expires_at) "
                 "values (cast(? as uuid), ?, ?, ?, now() + make_interval(secs => ?))",
                 {user.id, kind, keyedHash("code", user.id + ':' + code), linkHash, kCodeLifetimeSeconds});
            exec("update auth.users set confirmation_sent_at = case when email_confirmed_at is null then now() "
                 "else confirmation_sent_at end where id = cast(? as uuid)",
                 {user.id});
            return 0;
        });
        mailbox.deliver({user.email, subject, code, link, {}});
    }

    // True when `code` is the user's live code; counts a wrong guess, and a
    // code that was guessed wrong too often is void.
    bool consumeCode(const QString& userId, const QString& code)
    {
        return inTransaction([&] {
            QSqlQuery q = exec("select id, code_hash from auth.one_time_codes where user_id = cast(? as uuid) "
                               "and used_at is null and expires_at > now() and failed_attempts < ? for update",
                               {userId, kMaxCodeAttempts});
            const QByteArray given = keyedHash("code", userId + ':' + code).toLatin1();
            qint64 matched = -1;
            while (q.next())
                if (sameBytes(q.value(1).toString().toLatin1(), given))
                    matched = q.value(0).toLongLong();
            if (matched < 0) {
                exec("update auth.one_time_codes set failed_attempts = failed_attempts + 1 "
                     "where user_id = cast(? as uuid) and used_at is null",
                     {userId});
                return false;
            }
            exec("update auth.one_time_codes set used_at = now() where user_id = cast(? as uuid) and used_at is null",
                 {userId});
            return true;
        });
    }

    // The user whose live confirmation link carries `token`, consuming it.
    std::optional<QString> consumeLink(const QString& token)
    {
        if (token.isEmpty())
            return std::nullopt;
        return inTransaction([&]() -> std::optional<QString> {
            QSqlQuery q = exec("update auth.one_time_codes set used_at = now() where link_hash = ? "
                               "and used_at is null and expires_at > now() returning user_id::text",
                               {keyedHash("link", token)});
            if (!q.next())
                return std::nullopt;
            const QString userId = q.value(0).toString();
            exec("update auth.one_time_codes set used_at = now() where user_id = cast(? as uuid) and used_at is null",
                 {userId});
            return userId;
        });
    }

    void confirm(const QString& userId)
    {
        exec("update auth.users set email_confirmed_at = coalesce(email_confirmed_at, now()), updated_at = now() "
             "where id = cast(? as uuid)",
             {userId});
    }

    // --- sessions ---------------------------------------------------------

    QString newRefreshToken(const QString& userId, const QString& sessionId, const QVariant& parentHash)
    {
        const QString token = QString::fromLatin1(
            randomBytes(24).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
        exec("insert into auth.refresh_tokens (token_hash, user_id, session_id, parent_hash) "
             "values (?, cast(? as uuid), cast(? as uuid), ?)",
             {keyedHash("refresh", token), userId, sessionId, parentHash});
        return token;
    }

    OJson sessionJson(const QString& userId, const QString& sessionId, const QString& refreshToken)
    {
        OJson user = userJson(userId);
        QSqlQuery q = exec("select amr::text from auth.sessions where id = cast(? as uuid)", {sessionId});
        const Json amr = q.next() ? parseJson(q.value(0).toString()) : Json::array();
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        const qint64 exp = now + options.accessTokenSeconds;
        const Json claims = {
            {"iss", (options.publicUrl + "/auth/v1").toStdString()},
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
            {"access_token", jwt.sign(claims).toStdString()},
            {"token_type", "bearer"},
            {"expires_in", options.accessTokenSeconds},
            {"expires_at", exp},
            {"refresh_token", refreshToken.toStdString()},
            {"user", std::move(user)},
        };
    }

    OJson startSession(const QString& userId, const char* method)
    {
        const QString sessionId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const Json amr = Json::array({{{"method", method}, {"timestamp", QDateTime::currentSecsSinceEpoch()}}});
        const QString refresh = inTransaction([&] {
            exec("insert into auth.sessions (id, user_id, amr) values (cast(? as uuid), cast(? as uuid), cast(? as jsonb))",
                 {sessionId, userId, QString::fromStdString(amr.dump())});
            exec("update auth.users set last_sign_in_at = now(), updated_at = now() where id = cast(? as uuid)",
                 {userId});
            return newRefreshToken(userId, sessionId, QVariant(QMetaType::fromType<QString>()));
        });
        return sessionJson(userId, sessionId, refresh);
    }

    // --- request helpers ----------------------------------------------------

    Json jsonBody(const HttpRequest& request)
    {
        if (request.body.trimmed().isEmpty())
            return Json::object();
        auto body = supa::parseJsonBounded<Json>(request.body.constData(), request.body.constData() + request.body.size());
        if (body.is_discarded() || !body.is_object())
            throw AuthError{400, "bad_json", "Could not parse request body as JSON"};
        return body;
    }

    QString emailFrom(const Json& body)
    {
        const QString email = normalisedEmail(bodyString(body, "email"));
        if (email.isEmpty())
            throw AuthError{400, "validation_failed", "An email address is required"};
        if (!validEmail(email))
            throw AuthError{400, "validation_failed", "Unable to validate email address: invalid format"};
        return email;
    }

    void checkPasswordStrength(const QString& password)
    {
        if (password.size() < kMinPasswordLength)
            throw AuthError{422, "weak_password", "Password should be at least 6 characters.",
                            {{"weak_password", {{"reasons", {"length"}}}}}};
        if (password.toUtf8().size() > kMaxPasswordLength)
            throw AuthError{422, "validation_failed", "Password cannot be longer than 72 characters"};
    }

    struct Caller {
        Json claims;
        QString userId;
        QString sessionId;
    };

    // The signed-in user of a request, from its Bearer access token.
    Caller requireUser(const HttpRequest& request)
    {
        const QByteArray authorization = request.header("authorization");
        if (!authorization.toLower().startsWith("bearer ") || authorization.mid(7).trimmed().isEmpty())
            throw AuthError{401, "no_authorization", "This endpoint requires a valid Bearer token"};
        Json claims;
        try {
            claims = jwt.verify(authorization.mid(7).trimmed());
        } catch (const JwtError& e) {
            throw AuthError{403, "bad_jwt", QString("invalid JWT: unable to parse or verify signature, ") + e.what()};
        }
        const QString sub = claims.contains("sub") && claims["sub"].is_string()
                                ? QString::fromStdString(claims["sub"].get<std::string>())
                                : QString();
        if (sub.isEmpty())
            throw AuthError{403, "bad_jwt", "invalid claim: missing sub claim"};
        if (!findUserById(sub))
            throw AuthError{403, "user_not_found", "User from sub claim in JWT does not exist"};
        QString sessionId;
        if (claims.contains("session_id") && claims["session_id"].is_string()) {
            sessionId = QString::fromStdString(claims["session_id"].get<std::string>());
            if (QUuid::fromString(sessionId).isNull()
                || !exec("select 1 from auth.sessions where id = cast(? as uuid)", {sessionId}).next())
                throw AuthError{403, "session_not_found", "Session from session_id claim in JWT does not exist"};
        }
        return {claims, sub, sessionId};
    }

    // --- endpoints ----------------------------------------------------------

    HttpResponse otp(const HttpRequest& request)
    {
        const Json body = jsonBody(request);
        const QString email = emailFrom(body);
        const bool createUser = !body.contains("create_user") || body["create_user"] != false;
        const bool hasChallenge = !bodyString(body, "code_challenge").isEmpty();
        const bool hasMethod = !bodyString(body, "code_challenge_method").isEmpty();
        if (hasChallenge != hasMethod)
            throw AuthError{400, "validation_failed", "PKCE flow requires code_challenge_method and code_challenge"};

        std::optional<User> user = findUser(email);
        if (!user) {
            if (!createUser)
                throw AuthError{422, "otp_disabled", "Signups not allowed for otp"};
            user = this->createUser(email, QString(), body.value("data", Json::object()), false);
        }
        sendCode(*user, "email", user->confirmed ? "Your sign-in code" : "Confirm your e-mail address", false);
        return HttpResponse::json(200, OJson::object());
    }

    HttpResponse verifyPost(const HttpRequest& request)
    {
        const Json body = jsonBody(request);
        const QString type = bodyString(body, "type");
        if (type != "email" && type != "signup" && type != "magiclink")
            throw AuthError{400, "validation_failed", "Verify requires a verification type of email, signup or magiclink"};

        const QString tokenHash = bodyString(body, "token_hash");
        std::optional<QString> userId;
        if (!tokenHash.isEmpty()) {
            userId = consumeLink(tokenHash);
        } else {
            const QString token = bodyString(body, "token").trimmed();
            const QString email = emailFrom(body);
            if (const auto user = findUser(email); user && consumeCode(user->id, token))
                userId = user->id;
        }
        if (!userId)
            throw AuthError{403, "otp_expired", "Token has expired or is invalid"};
        confirm(*userId);
        return HttpResponse::json(200, startSession(*userId, "otp"));
    }

    // The confirmation link of a sign-up mail, opened in a browser.
    HttpResponse verifyLink(const HttpRequest& request)
    {
        const QUrlQuery query(QString::fromUtf8(request.rawQuery));
        const QString token = query.queryItemValue("token", QUrl::FullyDecoded);
        HttpResponse response;
        response.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/html; charset=utf-8")));
        if (const auto userId = consumeLink(token)) {
            confirm(*userId);
            response.status = 200;
            response.body = "<!doctype html><title>Confirmed</title>"
                            "<p>Your e-mail address is confirmed. You can close this page and sign in.</p>\n";
        } else {
            response.status = 403;
            response.body = "<!doctype html><title>Link expired</title>"
                            "<p>This confirmation link has expired or was already used.</p>\n";
        }
        return response;
    }

    HttpResponse token(const HttpRequest& request)
    {
        const QString grant = QUrlQuery(QString::fromUtf8(request.rawQuery)).queryItemValue("grant_type");
        const Json body = jsonBody(request);
        if (grant == "password") {
            const QString email = normalisedEmail(bodyString(body, "email"));
            const QString password = bodyString(body, "password");
            if (email.isEmpty() || password.isEmpty())
                throw AuthError{400, "validation_failed", "Missing email or phone"};
            const auto user = findUser(email);
            if (!user || !passwordMatches(user->id, password))
                throw AuthError{400, "invalid_credentials", "Invalid login credentials"};
            if (!user->confirmed)
                throw AuthError{400, "email_not_confirmed", "Email not confirmed"};
            return HttpResponse::json(200, startSession(user->id, "password"));
        }
        if (grant == "refresh_token")
            return refresh(bodyString(body, "refresh_token"));
        if (grant == "pkce")
            throw AuthError{404, "flow_state_not_found", "invalid flow state, no valid flow state found"};
        throw AuthError{400, "unsupported_grant_type", "unsupported_grant_type"};
    }

    // Rotation: each refresh token works once; showing a used one again ends
    // the whole session, since it may have been stolen.
    HttpResponse refresh(const QString& token)
    {
        if (token.isEmpty())
            throw AuthError{400, "validation_failed", "refresh_token required"};
        const QString hash = keyedHash("refresh", token);
        struct Outcome {
            QString userId, sessionId, refresh;
            bool reused = false;
        };
        const Outcome outcome = inTransaction([&] {
            QSqlQuery q = exec("select user_id::text, session_id::text, revoked from auth.refresh_tokens "
                               "where token_hash = ? for update",
                               {hash});
            if (!q.next())
                throw AuthError{400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found"};
            Outcome o{q.value(0).toString(), q.value(1).toString(), {}, q.value(2).toBool()};
            if (o.reused) {
                exec("update auth.refresh_tokens set revoked = true, updated_at = now() "
                     "where session_id = cast(? as uuid)",
                     {o.sessionId});
                return o;
            }
            exec("update auth.refresh_tokens set revoked = true, updated_at = now() where token_hash = ?", {hash});
            exec("update auth.sessions set updated_at = now() where id = cast(? as uuid)", {o.sessionId});
            o.refresh = newRefreshToken(o.userId, o.sessionId, hash);
            return o;
        });
        if (outcome.reused)
            throw AuthError{400, "refresh_token_already_used", "Invalid Refresh Token: Already Used"};
        return HttpResponse::json(200, sessionJson(outcome.userId, outcome.sessionId, outcome.refresh));
    }

    HttpResponse signup(const HttpRequest& request)
    {
        const Json body = jsonBody(request);
        const QString email = emailFrom(body);
        if (!body.contains("password") || !body["password"].is_string())
            throw AuthError{422, "validation_failed", "Signup requires a valid password"};
        const QString password = bodyString(body, "password");
        checkPasswordStrength(password);
        const Json data = body.value("data", Json::object());

        std::optional<User> user = findUser(email);
        if (user && user->confirmed) {
            if (options.autoConfirm)
                throw AuthError{422, "user_already_exists", "User already registered"};
            // Answer as for a new address, so that sign-up does not reveal
            // which addresses have accounts.
            const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
            return HttpResponse::json(
                200, OJson{{"id", QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString()},
                           {"aud", "authenticated"},
                           {"role", "authenticated"},
                           {"email", email.toStdString()},
                           {"phone", ""},
                           {"confirmation_sent_at", now.toStdString()},
                           {"app_metadata", {{"provider", "email"}, {"providers", {"email"}}}},
                           {"user_metadata", data.is_object() ? data : Json::object()},
                           {"identities", OJson::array()},
                           {"created_at", now.toStdString()},
                           {"updated_at", now.toStdString()},
                           {"is_anonymous", false}});
        }
        if (user) {
            // Not confirmed yet: the account stays as it is (whoever asks now
            // may not own the address); the confirmation mail goes out again.
            // Without confirmation mails there is no proof of the address at all.
            if (options.autoConfirm)
                throw AuthError{422, "user_already_exists", "User already registered"};
            checkMailInterval(user->id);
        } else {
            user = createUser(email, password, data, options.autoConfirm);
        }
        if (options.autoConfirm) {
            confirm(user->id);
            return HttpResponse::json(200, startSession(user->id, "password"));
        }
        sendCode(*user, "signup", "Confirm your sign-up", true);
        return HttpResponse::json(200, userJson(user->id));
    }

    // Sends the sign-up confirmation again; known and unknown addresses get
    // the same answer.
    HttpResponse resend(const HttpRequest& request)
    {
        const Json body = jsonBody(request);
        if (bodyString(body, "type") != "signup")
            throw AuthError{400, "validation_failed", "Missing one of these types: signup, email_change, sms, phone_change"};
        const QString email = emailFrom(body);
        if (const auto user = findUser(email); user && !user->confirmed)
            sendCode(*user, "signup", "Confirm your sign-up", true);
        return HttpResponse::json(200, OJson::object());
    }

    HttpResponse logout(const HttpRequest& request)
    {
        const Caller caller = requireUser(request);
        const QString scope = QUrlQuery(QString::fromUtf8(request.rawQuery)).queryItemValue("scope");
        if (scope.isEmpty() || scope == "global") {
            exec("delete from auth.sessions where user_id = cast(? as uuid)", {caller.userId});
        } else if (scope == "local") {
            exec("delete from auth.sessions where id = cast(? as uuid)", {caller.sessionId});
        } else if (scope == "others") {
            exec("delete from auth.sessions where user_id = cast(? as uuid) and id <> cast(? as uuid)",
                 {caller.userId, caller.sessionId});
        } else {
            throw AuthError{400, "validation_failed", "Unsupported logout scope"};
        }
        return HttpResponse::empty(204);
    }

    HttpResponse updateUser(const HttpRequest& request)
    {
        const Caller caller = requireUser(request);
        const Json body = jsonBody(request);
        if (body.contains("email") && normalisedEmail(bodyString(body, "email")).toStdString() != userJson(caller.userId).value("email", ""))
            throw AuthError{422, "validation_failed", "Changing the e-mail address is not available"};
        if (body.contains("password")) {
            const QString password = bodyString(body, "password");
            checkPasswordStrength(password);
            setPassword(caller.userId, password);
        }
        if (body.contains("data") && body["data"].is_object())
            exec("update auth.users set raw_user_meta_data = coalesce(raw_user_meta_data, '{}') || cast(? as jsonb), "
                 "updated_at = now() where id = cast(? as uuid)",
                 {QString::fromStdString(body["data"].dump()), caller.userId});
        return HttpResponse::json(200, userJson(caller.userId));
    }

    HttpResponse route(const HttpRequest& request)
    {
        const QString& path = request.path;
        const QByteArray& method = request.method;
        if (path == "/otp" && method == "POST")
            return otp(request);
        if (path == "/verify" && method == "POST")
            return verifyPost(request);
        if (path == "/verify" && method == "GET")
            return verifyLink(request);
        if (path == "/token" && method == "POST")
            return token(request);
        if (path == "/signup" && method == "POST")
            return signup(request);
        if (path == "/resend" && method == "POST")
            return resend(request);
        if (path == "/logout" && method == "POST")
            return logout(request);
        if (path == "/user" && method == "GET")
            return HttpResponse::json(200, userJson(requireUser(request).userId));
        if (path == "/user" && method == "PUT")
            return updateUser(request);
        if (path == "/health" && method == "GET")
            return HttpResponse::json(200, {{"version", "localbase"}, {"name", "GoTrue"},
                                            {"description", "Local stand-in for the Supabase auth service"}});
        if (path == "/settings" && method == "GET")
            return HttpResponse::json(200, {{"external", {{"email", true}, {"phone", false}}},
                                            {"disable_signup", false},
                                            {"mailer_autoconfirm", options.autoConfirm},
                                            {"phone_autoconfirm", false}});
        throw AuthError{404, "not_found", "Not Found"};
    }
};

AuthService::AuthService(DbSettings admin, const Jwt& jwt, QByteArray secret, Mailbox& mailbox, Options options)
    : d(new Impl(std::move(admin), jwt, std::move(secret), mailbox, std::move(options)))
{
}

AuthService::~AuthService() = default;

HttpResponse AuthService::handle(const HttpRequest& request)
{
    try {
        return d->route(request);
    } catch (const AuthError& error) {
        // Newer clients send an API version and get {code, message}; older
        // ones get the legacy {code: status, error_code, msg}.
        const QByteArray version = request.header("x-supabase-api-version");
        OJson body = version.isEmpty()
                         ? OJson{{"code", error.status}, {"error_code", error.code.toStdString()},
                                 {"msg", error.message.toStdString()}}
                         : OJson{{"code", error.code.toStdString()}, {"message", error.message.toStdString()}};
        for (const auto& [key, value] : error.extra.items())
            body[key] = value;
        HttpResponse response = HttpResponse::json(error.status, body);
        response.headers.append(qMakePair(QByteArray("x-sb-error-code"), error.code.toUtf8()));
        if (!version.isEmpty())
            response.headers.append(qMakePair(QByteArray("X-Supabase-Api-Version"), QByteArray("2024-01-01")));
        return response;
    }
}

void AuthService::ensureUser(const QString& email, const QString& password)
{
    const QString address = normalisedEmail(email);
    if (const auto user = d->findUser(address)) {
        if (!d->passwordMatches(user->id, password))
            d->setPassword(user->id, password);
        d->confirm(user->id);
    } else {
        d->createUser(address, password, Json::object(), true);
    }
}

} // namespace localbase
