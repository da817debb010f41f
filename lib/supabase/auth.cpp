/*
 * Keeps one user signed in to a Supabase auth server. Requests go through call(), which turns
 * error answers into exceptions; an answer with tokens ends in adoptSession(), which stores,
 * saves, schedules the next refresh and announces the change, while dropSession() undoes all that.
 * The timer, bearerToken() and recoverFromUnauthorized() share refreshOnce(), so one refresh at a
 * time is out. Both state changes raise m_generation, by which a late refresh answer is
 * recognised. The object may be destroyed while a coroutine waits, hence the QPointer checks after
 * co_await.
 */
#include "supabase/auth.h"

#include "supabase/errors.h"
#include "supabase/http.h"
#include "supabase/json_limits.h"
#include "supabase/pkce.h"

#include <QCoroSignal>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <array>

namespace supa {

using detail::firstText;
using detail::toQString;
using detail::toStd;
using json = nlohmann::ordered_json;

namespace {

constexpr auto kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
// Waits between refresh attempts that failed for network or server trouble.
constexpr std::array<int, 5> kRetrySeconds{2, 5, 10, 30, 60};

qint64 nowSecs() { return QDateTime::currentSecsSinceEpoch(); }

// A missing key, a null and a value of another type all give an empty string; numbers are not
// converted.
QString text(const json& object, const char* key)
{
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? toQString(it->get<std::string>()) : QString();
}

using Query = QList<std::pair<QString, QString>>;

Query grantType(const QString& type) { return Query{{QStringLiteral("grant_type"), type}}; }

// Tells a server that said no (400, 403) from one in trouble (503). Only a refusal ends the
// session during a refresh; anything else leads to a retry.
bool isRefusal(const AuthException& e) { return e.status() >= 400 && e.status() < 500; }

} // namespace

// Anything but a JSON object gives a blank user, and fields that are missing stay empty. The whole
// object is kept in raw as well, and Session::toJson() writes that back, so fields not read here
// survive saving and loading.
User User::fromJson(const json& object)
{
    User u;
    if (!object.is_object())
        return u;
    u.raw = object;
    u.id = text(object, "id");
    u.email = text(object, "email");
    u.phone = text(object, "phone");
    u.aud = text(object, "aud");
    u.role = text(object, "role");
    u.createdAt = text(object, "created_at");
    u.emailConfirmedAt = text(object, "email_confirmed_at");
    u.lastSignInAt = text(object, "last_sign_in_at");
    if (auto it = object.find("app_metadata"); it != object.end() && it->is_object())
        u.appMetadata = *it;
    if (auto it = object.find("user_metadata"); it != object.end() && it->is_object())
        u.userMetadata = *it;
    return u;
}

// Reads both server answers and the saved file. Both tokens and expires_in are required; without
// them the result is nullopt, which signUp() uses to recognise an answer that holds only a user.
std::optional<Session> Session::fromJson(const json& object, qint64 now)
{
    if (!object.is_object())
        return std::nullopt;
    auto access = object.find("access_token");
    auto refresh = object.find("refresh_token");
    auto expiresIn = object.find("expires_in");
    if (access == object.end() || !access->is_string() || refresh == object.end() || !refresh->is_string()
        || expiresIn == object.end() || !expiresIn->is_number())
        return std::nullopt;
    Session s;
    s.accessToken = toQString(access->get<std::string>());
    s.refreshToken = toQString(refresh->get<std::string>());
    s.expiresIn = expiresIn->get<qint64>();
    if (const QString type = text(object, "token_type"); !type.isEmpty())
        s.tokenType = type;
    auto expiresAt = object.find("expires_at");
    // The absolute time wins if present. Otherwise it is counted from now: 1000 plus 3600 gives
    // 4600. As toJson() saves expires_at, a session loaded later keeps its real expiry instead of
    // starting a new term.
    s.expiresAt = expiresAt != object.end() && expiresAt->is_number() ? expiresAt->get<qint64>() : now + s.expiresIn;
    if (auto user = object.find("user"); user != object.end())
        s.user = User::fromJson(*user);
    return s;
}

json Session::toJson() const
{
    return json{{"access_token", toStd(accessToken)}, {"token_type", toStd(tokenType)},
                {"expires_in", expiresIn},            {"expires_at", expiresAt},
                {"refresh_token", toStd(refreshToken)}, {"user", user.raw}};
}

// Seconds before expiry at which a token counts as due: half its life, held between 1 and 60. A
// life of 3600 gives 60, 40 gives 20, and 1 gives 1, so a short-lived token is not due the moment
// it arrives.
qint64 Session::expiryMargin() const { return std::clamp<qint64>(expiresIn / 2, 1, 60); }

// Replaces the file in one step: the data goes to a temporary file that commit() renames over the
// target, so a crash leaves the old content or the new, not a half. Throws Exception if any step
// fails.
void writePrivateFile(const QString& path, const QByteArray& data)
{
    const QFileInfo info(path);
    QDir().mkpath(info.absolutePath());
    // QSaveFile gives its temporary file the permissions of an existing target (and 0600 until
    // then), but a new target would get the umask's. So the target is first created empty with
    // owner-only permissions; the secret is never in a file others could open.
    if (!info.exists()) {
        // NewOnly refuses to open a file that has appeared since the check above; finding it there
        // is no error, and the permissions are set next in either case.
        QFile create(path);
        if (!create.open(QIODevice::WriteOnly | QIODevice::NewOnly, kOwnerOnly) && !QFile::exists(path))
            throw Exception(QStringLiteral("Cannot create %1: %2").arg(path, create.errorString()));
    }
    // Narrows a file that already existed with wider permissions, before QSaveFile takes them over
    // for its temporary file.
    QFile::setPermissions(path, kOwnerOnly);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw Exception(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
    file.setPermissions(kOwnerOnly);
    file.write(data);
    // QSaveFile remembers a failed write and makes commit() return false, so this check covers
    // write() too.
    if (!file.commit())
        throw Exception(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
}

Auth::Auth(QUrl projectUrl, QString anonKey, AuthOptions options, QNetworkAccessManager* network, QObject* parent)
    : QObject(parent)
    , m_url(std::move(projectUrl))
    , m_anonKey(std::move(anonKey))
    , m_options(std::move(options))
    , m_network(network)
{
    // Single shot, because each outcome sets its own next wait: adoptSession() the regular one,
    // scheduleRetry() a short one. Nothing is started here, as there is no session yet.
    m_refreshTimer.setSingleShot(true);
    m_refreshTimer.setTimerType(Qt::VeryCoarseTimer);
    connect(&m_refreshTimer, &QTimer::timeout, this, [this] { autoRefresh(); });
    m_autoRefresh = m_options.autoRefreshToken;
}

Auth::~Auth() = default;

std::optional<User> Auth::currentUser() const
{
    if (!m_session)
        return std::nullopt;
    return m_session->user;
}

// Sends one request and returns the parsed answer, or a JSON null if a successful answer has no
// readable JSON. Error statuses become AuthException. Arguments are taken by value because the
// coroutine can outlive the caller's variables, and no member is used after the co_await, so the
// object may go away during the request.
QCoro::Task<json> Auth::call(QByteArray method, QString path, QList<std::pair<QString, QString>> query,
                             std::optional<json> body, QString bearer)
{
    QStringList parts;
    // Key and value are both encoded, so a redirect address with its own & or = stays one
    // parameter: a&b becomes a%26b.
    for (const auto& [k, v] : query)
        parts << QString::fromLatin1(QUrl::toPercentEncoding(k) + '=' + QUrl::toPercentEncoding(v));
    const QUrl url = detail::endpoint(m_url, QStringLiteral("auth/v1/") + path, parts.join(u'&'));
    QNetworkRequest request(url);
    request.setRawHeader("apikey", m_anonKey.toUtf8());
    request.setRawHeader("Authorization", "Bearer " + bearer.toUtf8());
    request.setRawHeader("Content-Type", "application/json;charset=UTF-8");
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("X-Supabase-Api-Version", "2024-01-01");
    const QByteArray payload = body ? QByteArray::fromStdString(body->dump()) : QByteArray();

    if (!m_network)
        throw NetworkException(QStringLiteral("No network access manager"));
    const detail::HttpResponse response =
        co_await detail::send(m_network, request, method, payload, m_options.requestTimeout);
    const std::optional<json> answer = response.json();
    if (!response.ok()) {
        // An error page that is not JSON counts as an empty object, so the message falls back to
        // the first 500 bytes of the body, or to "HTTP 502" and the like when there is no body.
        const json error = answer.value_or(json::object());
        QString message = firstText(error, {"msg", "message", "error_description", "error"});
        if (message.isEmpty())
            message = response.body.isEmpty() ? QStringLiteral("HTTP %1").arg(response.status)
                                               : QString::fromUtf8(response.body.left(500));
        QString code = firstText(error, {"code", "error_code"});
        if (code.isEmpty())
            code = QString::fromUtf8(response.header("x-sb-error-code"));
        throw AuthException(message, response.status, code);
    }
    co_return answer.value_or(json());
}

// The status 500 matters: isRefusal() is false for it, so a refresh answered with success but no
// usable session keeps the current session and is retried instead of signing the user out.
Session Auth::sessionFrom(const json& answer) const
{
    auto session = Session::fromJson(answer, nowSecs());
    if (!session)
        throw AuthException(QStringLiteral("The auth server answered without a session"), 500, QStringLiteral("unexpected_response"));
    return *session;
}

// The one way to a new or changed session after a server answer. State, file and timer are settled
// before the signal goes out, so a listener already sees the new session. Without an event it
// stays silent, for restoreSession(), which announces the result itself.
void Auth::adoptSession(const Session& session, std::optional<AuthChangeEvent> event)
{
    ++m_generation;
    m_session = session;
    // The next failure starts again from the shortest wait.
    m_retryAttempt = 0;
    try {
        saveSession();
    } catch (const Exception&) {
        // The disk refused the copy (full, read-only): the session still holds for this
        // run, and the next start asks to sign in again.
    }
    scheduleRefresh();
    if (event)
        emit authStateChanged(*event, m_session);
}

// Removes the saved file as well, or the next start would restore a session that has ended. The
// raised generation makes a refresh still under way discard its answer.
void Auth::dropSession(std::optional<AuthChangeEvent> event)
{
    ++m_generation;
    m_session.reset();
    m_refreshTimer.stop();
    if (!m_options.sessionFile.isEmpty())
        QFile::remove(m_options.sessionFile);
    if (event)
        emit authStateChanged(*event, std::nullopt);
}

void Auth::startAutoRefresh()
{
    m_autoRefresh = true;
    scheduleRefresh();
}

// Stops the timer only. A refresh already sent runs on, and bearerToken() still refreshes when a
// request needs it.
void Auth::stopAutoRefresh()
{
    m_autoRefresh = false;
    m_refreshTimer.stop();
}

// Replaces any earlier wait. A token that expires at 4600 with a margin of 60, seen at 1000, gives
// 3540 seconds; one already overdue gives a negative number, which is raised to 0 and fires at
// once.
void Auth::scheduleRefresh()
{
    m_refreshTimer.stop();
    if (!m_autoRefresh || !m_session)
        return;
    const qint64 due = m_session->expiresAt - m_session->expiryMargin() - nowSecs();
    // QTimer takes an int of milliseconds; a day is far enough ahead to look again.
    m_refreshTimer.start(int(std::clamp<qint64>(due, 0, 86400) * 1000));
}

// Waits 2, 5, 10, 30 and 60 seconds in turn, then 60 each time, because the index stops at the
// last entry. The count goes back to 0 in adoptSession().
void Auth::scheduleRetry()
{
    if (!m_autoRefresh || !m_session)
        return;
    const int seconds = kRetrySeconds[size_t(std::min<int>(m_retryAttempt, int(kRetrySeconds.size()) - 1))];
    ++m_retryAttempt;
    m_refreshTimer.start(seconds * 1000);
}

// The timer's handler does not await this task, so no exception may leave it; refreshOrRetry()
// catches them all.
QCoro::Task<void> Auth::autoRefresh()
{
    co_await refreshOrRetry(AuthChangeEvent::TokenRefreshed, true);
}

// Refreshes without reporting failure to the caller. After a refusal there is nothing to retry, as
// refreshOnce() has dealt with the session; every other failure keeps it and sets the retry timer.
QCoro::Task<void> Auth::refreshOrRetry(std::optional<AuthChangeEvent> successEvent, bool announceSignOut)
{
    QPointer<Auth> self(this);
    try {
        co_await refreshOnce(successEvent, announceSignOut);
    } catch (const AuthException& e) {
        if (self && !isRefusal(e))
            self->scheduleRetry();
    } catch (...) {
        // Network trouble: keep the session and try again a little later.
        if (self)
            self->scheduleRetry();
    }
}

// Lets one refresh run at a time, because Supabase replaces the refresh token on use and a second
// request with the old one could be refused. Callers that come meanwhile wait for the signal and
// share the result, including its exception; the event arguments of the first caller apply, not
// theirs. Returning normally does not promise a session, since a sign-out may have come in
// between.
QCoro::Task<void> Auth::refreshOnce(std::optional<AuthChangeEvent> successEvent, bool announceSignOut)
{
    QPointer<Auth> self(this);
    if (m_refreshing) {
        co_await qCoro(this, &Auth::refreshSettled);
        if (self && self->m_refreshError)
            std::rethrow_exception(self->m_refreshError);
        co_return;
    }
    // Status 400 makes this count as a refusal, so refreshOrRetry() sets no timer for a session
    // that does not exist.
    if (!m_session)
        throw AuthException(QStringLiteral("Auth session missing!"), 400, QStringLiteral("session_missing"));

    m_refreshing = true;
    m_refreshError = nullptr;
    // Remembered to notice a change during the request: if it was 7 and a sign-out made it 8, the
    // answer is neither adopted nor allowed to end the newer state.
    const quint64 generation = m_generation;
    const QString refreshToken = m_session->refreshToken;
    std::exception_ptr error;
    try {
        json body{{"refresh_token", toStd(refreshToken)}};
        const json answer =
            co_await call("POST", QStringLiteral("token"), grantType(QStringLiteral("refresh_token")), body, m_anonKey);
        if (!self)
            co_return;
        const Session session = sessionFrom(answer);
        // A sign-out or a new sign-in while the request was out wins over its answer.
        if (generation == m_generation)
            adoptSession(session, successEvent);
    } catch (const AuthException& e) {
        // Kept instead of rethrown here, so that the flag is cleared and the waiting callers are
        // released first.
        error = std::current_exception();
        // The server refused the refresh token (used, revoked, unknown): the session is over.
        if (self && isRefusal(e) && generation == m_generation)
            dropSession(announceSignOut ? std::optional(AuthChangeEvent::SignedOut) : std::nullopt);
    } catch (...) {
        error = std::current_exception();
    }
    if (!self)
        co_return;
    // The flag and the error must be set before the signal, as waiting callers read the error when
    // they resume and may start another refresh. What follows the signal uses the local copy of
    // the error, because a listener may have changed or destroyed this object.
    m_refreshing = false;
    m_refreshError = error;
    emit refreshSettled();
    if (error)
        std::rethrow_exception(error);
}

// Loads the saved session and announces InitialSession once, after any refresh that was due. If
// the server refuses, the event carries no session; if it cannot be reached, it carries the old
// one and a retry is set.
QCoro::Task<void> Auth::restoreSession()
{
    QPointer<Auth> self(this);
    std::optional<Session> saved = loadSession();
    if (!saved) {
        emit authStateChanged(AuthChangeEvent::InitialSession, std::nullopt);
        co_return;
    }
    ++m_generation;
    m_session = saved;
    if (m_session->needsRefresh(nowSecs())) {
        // No success event and no SignedOut, so listeners get the single InitialSession below
        // instead of two signals.
        co_await refreshOrRetry(std::nullopt, false);
        if (!self)
            co_return;
    } else {
        scheduleRefresh();
    }
    emit authStateChanged(AuthChangeEvent::InitialSession, m_session);
}

// Only asks the server to send the mail; the session comes later from verifyOtp() or
// exchangeCodeForSession(). With PKCE, each call replaces the stored verifier, so only the latest
// mail's link can be exchanged.
QCoro::Task<void> Auth::signInWithOtp(QString email, bool createUser, QString emailRedirectTo)
{
    json body{{"email", toStd(email)}, {"data", json::object()}, {"create_user", createUser}};
    body.update(pkceFields());
    QList<std::pair<QString, QString>> query;
    if (!emailRedirectTo.isEmpty())
        query.append({QStringLiteral("redirect_to"), emailRedirectTo});
    co_await call("POST", QStringLiteral("otp"), query, body, m_anonKey);
}

// Listeners hear SignedIn before the caller gets the session. If this object is gone by then, the
// session is still returned but not stored.
QCoro::Task<Session> Auth::verifyOtp(QString email, QString token, QString type)
{
    QPointer<Auth> self(this);
    json body{{"type", toStd(type)}, {"email", toStd(email)}, {"token", toStd(token)}};
    const json answer = co_await call("POST", QStringLiteral("verify"), {}, body, m_anonKey);
    const Session session = sessionFrom(answer);
    if (self)
        adoptSession(session, AuthChangeEvent::SignedIn);
    co_return session;
}

QCoro::Task<Session> Auth::signInWithPassword(QString email, QString password)
{
    QPointer<Auth> self(this);
    json body{{"email", toStd(email)}, {"password", toStd(password)}};
    const json answer =
        co_await call("POST", QStringLiteral("token"), grantType(QStringLiteral("password")), body, m_anonKey);
    const Session session = sessionFrom(answer);
    if (self)
        adoptSession(session, AuthChangeEvent::SignedIn);
    co_return session;
}

// Has two good outcomes: a session, which is adopted at once, or only a user who must confirm
// first, in which case response.session stays empty and no event is sent.
QCoro::Task<AuthResponse> Auth::signUp(QString email, QString password, json data)
{
    QPointer<Auth> self(this);
    json body{{"email", toStd(email)}, {"password", toStd(password)}, {"data", data}};
    body.update(pkceFields());
    const json answer = co_await call("POST", QStringLiteral("signup"), {}, body, m_anonKey);
    AuthResponse response;
    response.session = Session::fromJson(answer, nowSecs());
    if (response.session) {
        response.user = response.session->user;
        if (self)
            adoptSession(*response.session, AuthChangeEvent::SignedIn);
    } else if (answer.is_object()) {
        // Confirmation required: the answer is the user itself (or wraps it).
        auto user = answer.find("user");
        response.user = User::fromJson(user != answer.end() ? *user : answer);
    }
    co_return response;
}

// Signs out locally even if the server cannot be reached, and only then passes the error on.
// Without a session it returns at once and sends no event.
QCoro::Task<void> Auth::signOut(QString scope)
{
    QPointer<Auth> self(this);
    if (!m_session)
        co_return;
    const QString token = m_session->accessToken;
    std::exception_ptr error;
    try {
        const Query query{{QStringLiteral("scope"), scope}};
        co_await call("POST", QStringLiteral("logout"), query, std::nullopt, token);
    } catch (const AuthException& e) {
        // The session is already gone on the server.
        if (e.status() != 401 && e.status() != 403 && e.status() != 404)
            error = std::current_exception();
    } catch (...) {
        error = std::current_exception();
    }
    if (self) {
        // Called for its side effect: a sign-in begun but not finished loses its verifier, in
        // memory and on disk.
        takeVerifier();
        dropSession(AuthChangeEvent::SignedOut);
    }
    if (error)
        std::rethrow_exception(error);
}

// The verifier is taken out of storage before the request, so it serves one attempt; after a
// failure the sign-in has to start over.
QCoro::Task<Session> Auth::exchangeCodeForSession(QString authCode)
{
    QPointer<Auth> self(this);
    const QString verifier = takeVerifier();
    if (verifier.isEmpty())
        throw AuthException(QStringLiteral("PKCE code verifier not found in storage"), 400,
                            QStringLiteral("pkce_verifier_missing"));
    json body{{"auth_code", toStd(authCode)}, {"code_verifier", toStd(verifier)}};
    const json answer = co_await call("POST", QStringLiteral("token"), grantType(QStringLiteral("pkce")), body, m_anonKey);
    const Session session = sessionFrom(answer);
    if (self)
        adoptSession(session, AuthChangeEvent::SignedIn);
    co_return session;
}

QCoro::Task<Session> Auth::refreshSession()
{
    QPointer<Auth> self(this);
    co_await refreshOnce(AuthChangeEvent::TokenRefreshed, true);
    // A refresh can end without error and still leave no session, when a sign-out overtook it.
    if (!self || !m_session)
        throw AuthException(QStringLiteral("Auth session missing!"), 400, QStringLiteral("session_missing"));
    // QCoro 0.8 moves from an lvalue handed to co_return: return a copy, not the member.
    co_return Session(*m_session);
}

QCoro::Task<User> Auth::getUser()
{
    const QString token = co_await bearerToken();
    if (!m_session)
        throw AuthException(QStringLiteral("Auth session missing!"), 400, QStringLiteral("session_missing"));
    const json answer = co_await call("GET", QStringLiteral("user"), {}, std::nullopt, token);
    co_return User::fromJson(answer);
}

QCoro::Task<User> Auth::updateUser(json attributes)
{
    QPointer<Auth> self(this);
    const QString token = co_await bearerToken();
    if (!m_session)
        throw AuthException(QStringLiteral("Auth session missing!"), 400, QStringLiteral("session_missing"));
    const json answer = co_await call("PUT", QStringLiteral("user"), {}, attributes, token);
    const User user = User::fromJson(answer);
    // The answer is merged only if the session still has the token the request was sent with;
    // after a new sign-in it could describe another user. The copy keeps tokens and expiry and
    // changes just the user.
    if (self && m_session && m_session->accessToken == token) {
        Session updated = *m_session;
        updated.user = user;
        adoptSession(updated, AuthChangeEvent::UserUpdated);
    }
    co_return user;
}

// Gives the token for the next request, refreshed first if it is due, or the anon key when nobody
// is signed in. A failed refresh does not throw.
QCoro::Task<QString> Auth::bearerToken()
{
    QPointer<Auth> self(this);
    if (m_session && m_session->needsRefresh(nowSecs())) {
        try {
            co_await refreshOnce(AuthChangeEvent::TokenRefreshed, true);
        } catch (...) {
            // Refused: signed out now, so the anon key goes. Unreachable: the old token goes,
            // and the request reports the network trouble itself.
        }
        if (!self)
            co_return QString();
    }
    co_return QString(m_session ? m_session->accessToken : m_anonKey);
}

// Tells whether a request rejected with this token is worth repeating. If two requests sent with
// token A are both rejected, the first refreshes to B; the second finds B in place and gets true
// without another refresh.
QCoro::Task<bool> Auth::recoverFromUnauthorized(QString rejectedToken)
{
    QPointer<Auth> self(this);
    if (!m_session)
        co_return false;
    if (m_session->accessToken != rejectedToken)
        co_return true;
    try {
        co_await refreshOnce(AuthChangeEvent::TokenRefreshed, true);
    } catch (...) {
        co_return false;
    }
    co_return self && m_session && m_session->accessToken != rejectedToken;
}

// Gives nullopt when no file is configured, which keeps sessions in memory only, and when the
// stored object lacks a required field. It does not check expiry; restoreSession() does.
std::optional<Session> Auth::loadSession() const
{
    if (m_options.sessionFile.isEmpty())
        return std::nullopt;
    // A damaged file is no session: the user signs in again.
    const json stored = readStoredJson<json>(m_options.sessionFile);
    if (stored.is_discarded())
        return std::nullopt;
    return Session::fromJson(stored, nowSecs());
}

void Auth::saveSession() const
{
    if (m_options.sessionFile.isEmpty() || !m_session)
        return;
    writePrivateFile(m_options.sessionFile, QByteArray::fromStdString(m_session->toJson().dump()));
}

// Placed beside the session file: session.json gives session.json-code-verifier. An empty path
// means the verifier lives in memory only.
QString Auth::verifierFile() const
{
    return m_options.sessionFile.isEmpty() ? QString() : m_options.sessionFile + QStringLiteral("-code-verifier");
}

// Unlike a failed save of the session, a failed write here reaches the caller, so the sign-in
// stops before its request is sent.
void Auth::storeVerifier(const QString& verifier)
{
    m_verifier = verifier;
    // Kept on disk too: the redirect may come back to a restarted app.
    if (const QString path = verifierFile(); !path.isEmpty())
        writePrivateFile(path, verifier.toUtf8());
}

// Returns the verifier and forgets it everywhere, so a second call gives an empty string. The copy
// in memory wins; the file is read only if there is none, as after a restart.
QString Auth::takeVerifier()
{
    QString verifier = m_verifier;
    m_verifier.clear();
    if (const QString path = verifierFile(); !path.isEmpty()) {
        QFile file(path);
        if (verifier.isEmpty() && file.open(QIODevice::ReadOnly))
            verifier = QString::fromUtf8(file.readAll()).trimmed();
        // Closed before removal, since Windows does not delete a file that is open.
        file.close();
        QFile::remove(path);
    }
    return verifier;
}

// Has a side effect with PKCE: it makes and stores a new verifier, replacing the one before, so it
// is called once for each request. Only the SHA-256 challenge is sent now; the verifier follows in
// exchangeCodeForSession(). Other flows send nulls and store nothing.
json Auth::pkceFields()
{
    if (m_options.flow != AuthFlow::Pkce)
        return json{{"code_challenge", nullptr}, {"code_challenge_method", nullptr}};
    const QString verifier = pkce::generateCodeVerifier();
    storeVerifier(verifier);
    return json{{"code_challenge", toStd(pkce::codeChallengeS256(verifier))}, {"code_challenge_method", "s256"}};
}

} // namespace supa
