/*
 * Answers the auth requests for sign-up, sign-in by password or mailed code, token refresh, user
 * changes and logout. handle() passes a request to route(), which picks an endpoint by path and
 * method. The endpoint checks the input, then calls on the users, codes and sessions, which share
 * one database connection. A refusal at any depth is thrown as AuthError and becomes the error
 * response in handle(). Endpoints for a signed-in user begin with requireUser(); those that sign
 * someone in end with sessions.start() or sessions.refresh().
 */
#include "auth_service.h"

#include "auth_codes.h"
#include "auth_common.h"
#include "auth_sessions.h"
#include "auth_users.h"

#include <supabase/json_limits.h>

#include <QDateTime>
#include <QRegularExpression>
#include <QUrlQuery>
#include <QUuid>

namespace localbase {

namespace {

using Json = nlohmann::json;
using OJson = nlohmann::ordered_json;

constexpr int kMinPasswordLength = 6;
constexpr int kMaxPasswordLength = 72; // bcrypt reads no further

// A missing key and a value that is not a string both come back as an empty string, so callers
// that must tell them apart look at the body themselves, as signup() does for the password.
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

} // namespace

// The HTTP side: requests checked and answered; the work goes to the users,
// the codes and the sessions, all on one connection.
struct AuthService::Impl {
    // Inside the initialisers the names jwt and options mean the parameters, not the members. The
    // options may be moved from only because that member is declared last: codes and sessions have
    // read publicUrl and accessTokenSeconds by then. Codes and sessions are given the same secret.
    Impl(DbSettings admin, const Jwt& jwt, QByteArray secret, Mailbox& mailbox, Options options)
        : connection(std::move(admin), QStringLiteral("localbase-auth"),
                     [](QSqlDatabase& db) { QSqlQuery(db).exec("set timezone = 'UTC'"); })
        , users(connection)
        , codes(connection, secret, mailbox, options.publicUrl)
        , sessions(connection, users, jwt, secret, options.accessTokenSeconds, options.publicUrl)
        , jwt(jwt)
        , options(std::move(options))
    {
    }

    // Must stay ahead of users, codes and sessions, which are built from it, and users ahead of
    // sessions for the same reason. Members are destroyed in reverse order, so the connection goes
    // last.
    DbConnection connection;
    AuthUsers users;
    AuthCodes codes;
    AuthSessions sessions;
    // Held by reference, as the mailbox is in AuthCodes, so both must outlive the service.
    const Jwt& jwt;
    Options options;

    // --- request helpers ----------------------------------------------------

    Json jsonBody(const HttpRequest& request)
    {
        // An empty body counts as an empty object, so the endpoints report the missing field
        // instead of bad JSON.
        if (request.body.trimmed().isEmpty())
            return Json::object();
        auto body = supa::parseJsonBounded<Json>(request.body.constData(), request.body.constData() + request.body.size());
        // Arrays, numbers and other valid JSON are refused too, as the endpoints look up keys in
        // the result.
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
        // The minimum counts UTF-16 units, the maximum below counts UTF-8 bytes. Forty letters "é"
        // are 80 bytes and are refused as too long.
        if (password.size() < kMinPasswordLength)
            throw AuthError{422, "weak_password", "Password should be at least 6 characters.",
                            {{"weak_password", {{"reasons", {"length"}}}}}};
        if (password.toUtf8().size() > kMaxPasswordLength)
            throw AuthError{422, "validation_failed", "Password cannot be longer than 72 characters"};
    }

    // What requireUser() learned from the token; sessionId is empty when the token has no
    // session_id claim.
    struct Caller {
        Json claims;
        QString userId;
        QString sessionId;
    };

    // The signed-in user of a request, from its Bearer access token.
    Caller requireUser(const HttpRequest& request)
    {
        const QByteArray authorization = request.header("authorization");
        // The scheme is compared in lower case, so "Bearer" and "bearer" both work. The token is
        // cut from the unchanged header after those 7 characters, since its base64url text is
        // case-sensitive.
        if (!authorization.toLower().startsWith("bearer ") || authorization.mid(7).trimmed().isEmpty())
            throw AuthError{401, "no_authorization", "This endpoint requires a valid Bearer token"};
        Json claims;
        try {
            claims = jwt.verify(authorization.mid(7).trimmed());
        } catch (const JwtError& e) {
            throw AuthError{403, "bad_jwt", QStringLiteral("invalid JWT: unable to parse or verify signature, ") + e.what()};
        }
        const QString sub = claims.contains("sub") && claims["sub"].is_string()
                                ? QString::fromStdString(claims["sub"].get<std::string>())
                                : QString();
        if (sub.isEmpty())
            throw AuthError{403, "bad_jwt", "invalid claim: missing sub claim"};
        // A valid signature is not enough: the user, and the session if one is named, must still
        // exist. This is how a deleted user or an ended session shuts out a token that has not
        // expired yet.
        if (!users.findById(sub))
            throw AuthError{403, "user_not_found", "User from sub claim in JWT does not exist"};
        QString sessionId;
        if (claims.contains("session_id") && claims["session_id"].is_string()) {
            sessionId = QString::fromStdString(claims["session_id"].get<std::string>());
            if (!sessions.exists(sessionId))
                throw AuthError{403, "session_not_found", "Session from session_id claim in JWT does not exist"};
        }
        return {claims, sub, sessionId};
    }

    // --- endpoints ----------------------------------------------------------

    HttpResponse otp(const HttpRequest& request)
    {
        const Json body = jsonBody(request);
        const QString email = emailFrom(body);
        // Only an explicit false turns sign-up off; a missing key, null or a value of another type
        // still allows a new account.
        const bool createUser = !body.contains("create_user") || body["create_user"] != false;
        const bool hasChallenge = !bodyString(body, "code_challenge").isEmpty();
        const bool hasMethod = !bodyString(body, "code_challenge_method").isEmpty();
        // Both PKCE fields must be there or both be missing.
        if (hasChallenge != hasMethod)
            throw AuthError{400, "validation_failed", "PKCE flow requires code_challenge_method and code_challenge"};

        std::optional<AuthUser> user = users.find(email);
        if (!user) {
            if (!createUser)
                throw AuthError{422, "otp_disabled", "Signups not allowed for otp"};
            // The account has to exist before the code, since the code's row and hash carry the
            // user id. It starts unconfirmed and with an empty password; verifying the code
            // confirms it.
            user = users.create(email, QString(), body.value("data", Json::object()), false);
        }
        codes.send(*user, "email", user->confirmed ? "Your sign-in code" : "Confirm your e-mail address", false);
        return HttpResponse::json(200, OJson::object());
    }

    HttpResponse verifyPost(const HttpRequest& request)
    {
        const Json body = jsonBody(request);
        const QString type = bodyString(body, "type");
        // The accepted types all take the same path from here; the type does not choose which code
        // is looked up.
        if (type != "email" && type != "signup" && type != "magiclink")
            throw AuthError{400, "validation_failed", "Verify requires a verification type of email, signup or magiclink"};

        const QString tokenHash = bodyString(body, "token_hash");
        std::optional<QString> userId;
        if (!tokenHash.isEmpty()) {
            // The value is passed on as received, because consumeLink() does the hashing. No
            // e-mail address is needed here, as the link's row names the user.
            userId = codes.consumeLink(tokenHash);
        } else {
            const QString token = bodyString(body, "token").trimmed();
            const QString email = emailFrom(body);
            // consumeCode() runs only for a known address, and a wrong guess there is counted. An
            // unknown address and a wrong code both leave userId empty and get the same 403.
            if (const auto user = users.find(email); user && codes.consumeCode(user->id, token))
                userId = user->id;
        }
        if (!userId)
            throw AuthError{403, "otp_expired", "Token has expired or is invalid"};
        // Whoever holds the code or link can read the mailbox, so the address counts as confirmed
        // before the session starts.
        users.confirm(*userId);
        return HttpResponse::json(200, sessions.start(*userId, "otp"));
    }

    // The confirmation link of a sign-up mail, opened in a browser.
    HttpResponse verifyLink(const HttpRequest& request)
    {
        const QUrlQuery query(QString::fromUtf8(request.rawQuery));
        const QString token = query.queryItemValue("token", QUrl::FullyDecoded);
        HttpResponse response;
        response.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/html; charset=utf-8")));
        // A missing token arrives as an empty string, which consumeLink() turns down, so it gets
        // the expired page as well. Opening the link confirms the address but starts no session;
        // the user still signs in afterwards.
        if (const auto userId = codes.consumeLink(token)) {
            users.confirm(*userId);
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
        // The body is parsed before the grant type is looked at, so malformed JSON answers
        // bad_json whatever the grant.
        const Json body = jsonBody(request);
        if (grant == "password") {
            const QString email = normalisedEmail(bodyString(body, "email"));
            const QString password = bodyString(body, "password");
            if (email.isEmpty() || password.isEmpty())
                throw AuthError{400, "validation_failed", "Missing email or phone"};
            const auto user = users.find(email);
            // An unknown address and a wrong password give the same error, so the answer does not
            // tell which of them was wrong.
            if (!user || !users.passwordMatches(user->id, password))
                throw AuthError{400, "invalid_credentials", "Invalid login credentials"};
            // Tested after the password, so only someone who knows it learns that the address is
            // unconfirmed.
            if (!user->confirmed)
                throw AuthError{400, "email_not_confirmed", "Email not confirmed"};
            return HttpResponse::json(200, sessions.start(user->id, "password"));
        }
        if (grant == "refresh_token")
            return HttpResponse::json(200, sessions.refresh(bodyString(body, "refresh_token")));
        // No flow state is kept here, so a PKCE exchange has nothing to find and always ends in
        // this error.
        if (grant == "pkce")
            throw AuthError{404, "flow_state_not_found", "invalid flow state, no valid flow state found"};
        throw AuthError{400, "unsupported_grant_type", "unsupported_grant_type"};
    }

    HttpResponse signup(const HttpRequest& request)
    {
        const Json body = jsonBody(request);
        const QString email = emailFrom(body);
        // Tested on the body itself because bodyString() would hide a wrong type. An empty string
        // gets past this and is then refused as too short.
        if (!body.contains("password") || !body["password"].is_string())
            throw AuthError{422, "validation_failed", "Signup requires a valid password"};
        const QString password = bodyString(body, "password");
        checkPasswordStrength(password);
        const Json data = body.value("data", Json::object());

        std::optional<AuthUser> user = users.find(email);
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
            codes.checkMailInterval(user->id);
        } else {
            user = users.create(email, password, data, options.autoConfirm);
        }
        // With autoConfirm only an account created just above gets here, since both branches for
        // an existing user have thrown. A session is therefore not handed to someone who merely
        // names another person's address.
        if (options.autoConfirm) {
            users.confirm(user->id);
            return HttpResponse::json(200, sessions.start(user->id, "password"));
        }
        codes.send(*user, "signup", "Confirm your sign-up", true);
        return HttpResponse::json(200, users.toJson(user->id));
    }

    // Sends the sign-up confirmation again; known and unknown addresses get
    // the same answer.
    HttpResponse resend(const HttpRequest& request)
    {
        const Json body = jsonBody(request);
        if (bodyString(body, "type") != "signup")
            throw AuthError{400, "validation_failed", "Missing one of these types: signup, email_change, sms, phone_change"};
        const QString email = emailFrom(body);
        // Mail goes out only for an account that exists and is unconfirmed; otherwise the request
        // falls through to the empty answer.
        if (const auto user = users.find(email); user && !user->confirmed)
            codes.send(*user, "signup", "Confirm your sign-up", true);
        return HttpResponse::json(200, OJson::object());
    }

    HttpResponse logout(const HttpRequest& request)
    {
        const Caller caller = requireUser(request);
        const QString scope = QUrlQuery(QString::fromUtf8(request.rawQuery)).queryItemValue("scope");
        // Without a scope all of the user's sessions end, the same as "global".
        if (scope.isEmpty() || scope == "global") {
            sessions.endAll(caller.userId);
        } else if (scope == "local") {
            sessions.end(caller.sessionId);
        } else if (scope == "others") {
            sessions.endOthers(caller.userId, caller.sessionId);
        } else {
            throw AuthError{400, "validation_failed", "Unsupported logout scope"};
        }
        return HttpResponse::empty(204);
    }

    HttpResponse updateUser(const HttpRequest& request)
    {
        const Caller caller = requireUser(request);
        const Json body = jsonBody(request);
        // Clients may send the address along as long as it equals the stored one after trimming
        // and lower-casing. A value that is not a string reads as empty and so counts as a change.
        if (body.contains("email") && normalisedEmail(bodyString(body, "email")).toStdString() != users.toJson(caller.userId).value("email", ""))
            throw AuthError{422, "validation_failed", "Changing the e-mail address is not available"};
        if (body.contains("password")) {
            const QString password = bodyString(body, "password");
            // This check and the e-mail check both throw before the first write, so a request
            // refused by them changes nothing. A password that is not a string reads as empty and
            // is too short.
            checkPasswordStrength(password);
            users.setPassword(caller.userId, password);
        }
        // Anything but an object under "data" is skipped without an error.
        if (body.contains("data") && body["data"].is_object())
            users.mergeMetadata(caller.userId, body["data"]);
        return HttpResponse::json(200, users.toJson(caller.userId));
    }

    // Paths are compared whole and without the /auth/v1 prefix that the mailed links carry, so the
    // caller must have removed it. A known path with another method falls through to the 404 as
    // well. /health and /settings answer without a token.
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
            return HttpResponse::json(200, users.toJson(requireUser(request).userId));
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

AuthService::~AuthService()
{
    // Impl is complete only in this file, so the delete has to be here and not in the header.
    delete d;
}

HttpResponse AuthService::handle(const HttpRequest& request)
{
    // Only AuthError is turned into a response. Other exceptions, such as the runtime_error from
    // randomBytes(), pass on to the caller.
    try {
        return d->route(request);
    } catch (const AuthError& error) {
        // Newer clients send an API version and get {code, message}; older
        // ones get the legacy {code: status, error_code, msg}.
        const QByteArray version = request.header("x-supabase-api-version");
        // Any non-empty version header selects the newer form; its value is not compared. "code"
        // changes its type between the two: the HTTP status as a number in the old form, the error
        // name as a string in the new one.
        OJson body = version.isEmpty()
                         ? OJson{{"code", error.status}, {"error_code", error.code.toStdString()},
                                 {"msg", error.message.toStdString()}}
                         : OJson{{"code", error.code.toStdString()}, {"message", error.message.toStdString()}};
        // Extra fields go to the top level beside the code and message, in both forms; one with
        // the same name would replace the standard field.
        for (const auto& [key, value] : error.extra.items())
            body[key] = value;
        HttpResponse response = HttpResponse::json(error.status, body);
        response.headers.append(qMakePair(QByteArray("x-sb-error-code"), error.code.toUtf8()));
        if (!version.isEmpty())
            response.headers.append(qMakePair(QByteArray("X-Supabase-Api-Version"), QByteArray("2024-01-01")));
        return response;
    }
}

// Can be called again with the same values: the password is written only when the stored one does
// not match, and an existing account is confirmed. The length rules of checkPasswordStrength() are
// not applied here, and an AuthError would reach the caller, as handle() is not involved.
void AuthService::ensureUser(const QString& email, const QString& password)
{
    const QString address = normalisedEmail(email);
    if (const auto user = d->users.find(address)) {
        if (!d->users.passwordMatches(user->id, password))
            d->users.setPassword(user->id, password);
        d->users.confirm(user->id);
    } else {
        d->users.create(address, password, Json::object(), true);
    }
}

} // namespace localbase
