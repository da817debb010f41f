#pragma once

// Supabase Auth (GoTrue) client: e-mail codes, passwords, PKCE, and a persisted,
// self-refreshing session with a signal for every change of it.

#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <QCoroTask>

#include <nlohmann/json.hpp>

#include <chrono>
#include <exception>
#include <optional>

namespace supa {

namespace detail {
struct HttpResponse;
}

// The user of a session as the auth server describes it; `raw` keeps every field.
struct User {
    QString id;
    QString email;
    QString phone;
    QString aud;
    QString role;
    QString createdAt;
    QString emailConfirmedAt;
    QString lastSignInAt;
    nlohmann::ordered_json appMetadata = nlohmann::ordered_json::object();
    nlohmann::ordered_json userMetadata = nlohmann::ordered_json::object();
    nlohmann::ordered_json raw = nlohmann::ordered_json::object();

    static User fromJson(const nlohmann::ordered_json& json);
    friend bool operator==(const User& a, const User& b) { return a.raw == b.raw; }
};

// Tokens of a signed-in user. expiresAt is in seconds since the epoch.
struct Session {
    QString accessToken;
    QString tokenType = QStringLiteral("bearer");
    QString refreshToken;
    qint64 expiresIn = 0;
    qint64 expiresAt = 0;
    User user;

    // A session only when access_token, refresh_token and expires_in are present;
    // expires_at defaults to nowSecs + expires_in.
    static std::optional<Session> fromJson(const nlohmann::ordered_json& json, qint64 nowSecs);
    nlohmann::ordered_json toJson() const;
    // Seconds before expiresAt at which the session counts as expired and is refreshed:
    // 60 s, or half the lifetime for tokens that live less than two minutes.
    qint64 expiryMargin() const;
    bool needsRefresh(qint64 nowSecs) const { return nowSecs + expiryMargin() >= expiresAt; }
    friend bool operator==(const Session& a, const Session& b)
    {
        return a.accessToken == b.accessToken && a.refreshToken == b.refreshToken && a.expiresAt == b.expiresAt
               && a.user == b.user;
    }
};

enum class AuthChangeEvent { InitialSession, SignedIn, SignedOut, TokenRefreshed, UserUpdated };

enum class AuthFlow { Implicit, Pkce };

// The answer of signUp: a session when the server signs the new user in at once
// (no e-mail confirmation required), else only the user.
struct AuthResponse {
    std::optional<User> user;
    std::optional<Session> session;
};

struct AuthOptions {
    // Where the session is kept between runs (created readable by the owner only).
    // Empty: the session lives in memory only.
    QString sessionFile;
    bool autoRefreshToken = true;
    AuthFlow flow = AuthFlow::Implicit;
    std::chrono::milliseconds requestTimeout{30000};
};

// The auth half of a Client; reach it through Client::auth().
class Auth : public QObject {
    Q_OBJECT
public:
    Auth(QUrl projectUrl, QString anonKey, AuthOptions options, QNetworkAccessManager* network,
         QObject* parent = nullptr);
    ~Auth() override;

    // Loads the saved session. An expired one is refreshed; a refresh the server refuses
    // leaves the user signed out; a network failure keeps the session and retries later.
    // Ends with one InitialSession event.
    QCoro::Task<void> restoreSession();

    // Sends a one-time code (and link) by e-mail; createUser makes an account for a new address.
    QCoro::Task<void> signInWithOtp(QString email, bool createUser = true, QString emailRedirectTo = {});
    // Checks an e-mailed code and signs in.
    QCoro::Task<Session> verifyOtp(QString email, QString token, QString type = QStringLiteral("email"));
    QCoro::Task<Session> signInWithPassword(QString email, QString password);
    // Registers; the response holds a session only when the server signs in at once.
    QCoro::Task<AuthResponse> signUp(QString email, QString password,
                                     nlohmann::ordered_json data = nlohmann::ordered_json::object());
    // Ends the session on this device in every case; the server's 401/403/404 (session already
    // gone) are ignored, other failures are raised after the local sign-out.
    QCoro::Task<void> signOut(QString scope = QStringLiteral("global"));
    // Finishes a PKCE redirect flow with the code from the redirect and the stored verifier.
    QCoro::Task<Session> exchangeCodeForSession(QString authCode);
    // Exchanges the refresh token now. Concurrent calls share one request.
    QCoro::Task<Session> refreshSession();
    // The user as the server has it now (GET /user).
    QCoro::Task<User> getUser();
    // Changes the user's attributes (e-mail, password, data); emits UserUpdated.
    QCoro::Task<User> updateUser(nlohmann::ordered_json attributes);

    std::optional<Session> currentSession() const { return m_session; }
    std::optional<User> currentUser() const;

    // For the other parts of the client: the bearer token of the next request (refreshed first
    // when it is about to expire; the anon key when signed out).
    QCoro::Task<QString> bearerToken();
    // For the other parts of the client: after a 401 for `rejectedToken`, refreshes once.
    // True when a newer token is there to retry with.
    QCoro::Task<bool> recoverFromUnauthorized(QString rejectedToken);

    // Start or stop the timer that refreshes the session before it expires.
    void startAutoRefresh();
    void stopAutoRefresh();

Q_SIGNALS:
    void authStateChanged(supa::AuthChangeEvent event, std::optional<supa::Session> session);
    // Internal: a shared refresh request has finished.
    void refreshSettled();

private:
    QCoro::Task<nlohmann::ordered_json> call(QByteArray method, QString path,
                                             QList<std::pair<QString, QString>> query,
                                             std::optional<nlohmann::ordered_json> body, QString bearer);
    QCoro::Task<void> refreshOnce(std::optional<AuthChangeEvent> successEvent, bool announceSignOut);
    QCoro::Task<void> autoRefresh();
    // A refresh whose network or server trouble is retried later (a refusal is not).
    QCoro::Task<void> refreshOrRetry(std::optional<AuthChangeEvent> successEvent, bool announceSignOut);
    Session sessionFrom(const nlohmann::ordered_json& json) const;
    void adoptSession(const Session& session, std::optional<AuthChangeEvent> event);
    void dropSession(std::optional<AuthChangeEvent> event);
    void scheduleRefresh();
    void scheduleRetry();
    std::optional<Session> loadSession() const;
    void saveSession() const;
    QString verifierFile() const;
    void storeVerifier(const QString& verifier);
    QString takeVerifier();
    nlohmann::ordered_json pkceFields();

    QUrl m_url;
    QString m_anonKey;
    AuthOptions m_options;
    QPointer<QNetworkAccessManager> m_network;
    std::optional<Session> m_session;
    quint64 m_generation = 0;
    bool m_refreshing = false;
    std::exception_ptr m_refreshError;
    int m_retryAttempt = 0;
    bool m_autoRefresh = false;
    QTimer m_refreshTimer;
    QString m_verifier;
};

// Writes `data` to `path` atomically; the file is readable and writable by its owner only,
// from its creation on.
void writePrivateFile(const QString& path, const QByteArray& data);

} // namespace supa
