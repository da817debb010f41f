/*
 * Creates the backend client from the configuration and puts the session and sign-in operations in
 * front of it. init() has to run first: it builds the client, forwards its session events as this
 * object's signal, then restores the saved session. Until then client() throws, and so do the
 * sign-in calls that go through it, while the user queries just report nobody.
 */
#include "services/supabase_service.h"

#include "core/errors.h"

#include <QPointer>
#include <QStandardPaths>

namespace kepto {

SupabaseService::SupabaseService(SupabaseOptions options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
{
}

SupabaseService::~SupabaseService() = default;

QString SupabaseService::defaultSessionFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/session.json");
}

QCoro::Task<> SupabaseService::init()
{
    // A further call keeps the existing client, so references handed out by client() stay valid.
    if (m_client)
        co_return;
    // An exception here leaves m_client empty, so init() can be called again once the
    // configuration is right.
    const BackendConfig config = m_options.env ? readBackendConfig(*m_options.env) : loadBackendConfig();

    supa::ClientOptions clientOptions;
    clientOptions.sessionFile = m_options.sessionFile.isEmpty() ? defaultSessionFile() : m_options.sessionFile;
    clientOptions.autoRefreshToken = true;
    clientOptions.authFlow = supa::AuthFlow::Pkce;
    clientOptions.networkAccessManager = m_options.networkAccessManager;
    clientOptions.requestTimeout = m_options.requestTimeout;
    clientOptions.realtime = m_options.realtime;
    m_client = std::make_unique<supa::Client>(QUrl(config.supabaseUrl), config.supabaseAnonKey, clientOptions);
    // Connected before the session is restored, so that events raised during the restore are
    // forwarded as well. The session itself is not passed on; listeners can ask currentUser().
    connect(&m_client->auth(), &supa::Auth::authStateChanged, this,
            [this](supa::AuthChangeEvent event, const std::optional<supa::Session>&) { emit authStateChanged(event); });

    // This object may be deleted while the restore is awaited. The QPointer lives in the coroutine
    // and turns null then, so the check after the wait touches no member, and the caller gets an
    // error instead of a seemingly finished init().
    QPointer<SupabaseService> self(this);
    co_await m_client->auth().restoreSession();
    if (!self)
        throw StateError(QStringLiteral("SupabaseService was destroyed during init()"));
}

supa::Client& SupabaseService::client() const
{
    if (!m_client)
        throw StateError(QStringLiteral("백엔드에 아직 연결되지 않았습니다"));
    return *m_client;
}

std::optional<supa::User> SupabaseService::currentUser() const
{
    if (!m_client)
        return std::nullopt;
    return m_client->auth().currentUser();
}

std::optional<QString> SupabaseService::currentUserId() const
{
    const std::optional<supa::User> user = currentUser();
    // A user with an empty id counts as signed out, so requireUserId() never returns an empty
    // text.
    if (!user || user->id.isEmpty())
        return std::nullopt;
    return user->id;
}

QString SupabaseService::requireUserId() const
{
    const std::optional<QString> id = currentUserId();
    if (!id)
        throw StateError(QStringLiteral("로그인이 필요합니다"));
    return *id;
}

QCoro::Task<> SupabaseService::requestEmailCode(QString email)
{
    // Before init(), client() throws inside the coroutine, so the StateError surfaces when the
    // task is awaited. The same holds for the operations below.
    co_await client().auth().signInWithOtp(std::move(email), true);
}

QCoro::Task<> SupabaseService::verifyEmailCode(QString email, QString code)
{
    co_await client().auth().verifyOtp(std::move(email), std::move(code), QStringLiteral("email"));
}

QCoro::Task<> SupabaseService::signInWithPassword(QString email, QString password)
{
    co_await client().auth().signInWithPassword(std::move(email), std::move(password));
}

QCoro::Task<bool> SupabaseService::signUp(QString email, QString password)
{
    const supa::AuthResponse response = co_await client().auth().signUp(std::move(email), std::move(password));
    // No session means the sign-up call succeeded but the user isn't signed in yet, as when the
    // address must first be confirmed; a refused sign-up isn't reported by this value.
    co_return response.session.has_value();
}

QCoro::Task<> SupabaseService::signOut()
{
    co_await client().auth().signOut();
}

} // namespace kepto
