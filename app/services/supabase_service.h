#pragma once

#include "core/config.h"

#include "supabase/client.h"

#include <QNetworkAccessManager>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

namespace kepto {

// How SupabaseService connects; the defaults are the application's.
struct SupabaseOptions {
    // Configuration values (SUPABASE_URL, SUPABASE_ANON_KEY); none: read the ".env" file.
    std::optional<EnvFile::Values> env;
    // Where the session is kept between runs; empty: <app data folder>/session.json.
    QString sessionFile;
    // Used for every HTTP request when given (not owned).
    QNetworkAccessManager* networkAccessManager = nullptr;
    std::chrono::milliseconds requestTimeout{30000};
    supa::RealtimeOptions realtime;
};

// Owns the application's one backend client: connection from the configuration,
// the signed-in user, and the authentication operations the sign-in and settings screens use.
class SupabaseService : public QObject {
    Q_OBJECT
public:

    explicit SupabaseService(SupabaseOptions options = {}, QObject* parent = nullptr);
    ~SupabaseService() override;

    // <app data folder>/session.json
    static QString defaultSessionFile();

    // Reads the configuration (StateError "SUPABASE_URL / SUPABASE_ANON_KEY 누락. .env 파일을
    // 확인하세요." when a key is missing or blank), connects the client (PKCE, auto refresh) and
    // waits until a session saved by an earlier run is restored.
    QCoro::Task<> init();
    bool isInitialized() const { return m_client != nullptr; }

    // The connected client; StateError before init().
    supa::Client& client() const;

    // The user of the current session; none when signed out or not connected.
    std::optional<supa::User> currentUser() const;
    std::optional<QString> currentUserId() const;
    // The signed-in user's id; StateError "로그인이 필요합니다" otherwise.
    QString requireUserId() const;

    // Sends a one-time code by e-mail; an account is created for a new address.
    QCoro::Task<> requestEmailCode(QString email);
    // Verifies an e-mailed one-time code (type "email") and signs in.
    QCoro::Task<> verifyEmailCode(QString email, QString code);
    QCoro::Task<> signInWithPassword(QString email, QString password);
    // Registers; true when the backend signed the new user in at once.
    QCoro::Task<bool> signUp(QString email, QString password);
    // Ends the session on this device.
    QCoro::Task<> signOut();

Q_SIGNALS:
    // Every change of the session: signed in, signed out, token refreshed, user updated,
    // and the initial session after init().
    void authStateChanged(supa::AuthChangeEvent event);
    // A link was saved into a collection through this client (repositories report their
    // own writes), so screens that show counts and previews can refresh.
    void itemSaved(const QString& collectionId);

private:
    SupabaseOptions m_options;
    std::unique_ptr<supa::Client> m_client;
};

} // namespace kepto
