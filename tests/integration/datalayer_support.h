#pragma once

// Shared set-up of the data-layer tests: signed-in SupabaseService instances on
// the localbase fixture, each with its own session file, and a local page server.

#include "core/config.h"
#include "services/supabase_service.h"

#include "support/await.h"
#include "support/localbase_env.h"
#include "support/test_http_server.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QThread>

#include <functional>
#include <memory>
#include <stdexcept>

namespace kepto::test {

inline EnvFile::Values backendValues(const LocalbaseEnv& env)
{
    EnvFile::Values values;
    values.insert(QStringLiteral("SUPABASE_URL"), env.url);
    values.insert(QStringLiteral("SUPABASE_ANON_KEY"), env.anonKey);
    return values;
}

// One installation of the app: its own session file and backend service.
struct Installation {
    std::unique_ptr<QTemporaryDir> dir = std::make_unique<QTemporaryDir>();
    std::unique_ptr<SupabaseService> supabase;
    QString email;

    QString sessionFile() const { return dir->filePath(QStringLiteral("session.json")); }
    QString userId() const { return supabase->requireUserId(); }
    supa::Client& client() const { return supabase->client(); }
};

// A connected, signed-out installation.
inline std::unique_ptr<Installation> connectedInstallation(const LocalbaseEnv& env)
{
    auto installation = std::make_unique<Installation>();
    SupabaseOptions options;
    options.env = backendValues(env);
    options.sessionFile = installation->sessionFile();
    installation->supabase = std::make_unique<SupabaseService>(options);
    await(installation->supabase->init());
    return installation;
}

// The newest code mailed to `email`.
inline QString mailedCode(const LocalbaseEnv& env, const QString& email)
{
    QNetworkAccessManager nam;
    const QString code = await(latestCode(nam, env, email));
    if (code.isEmpty())
        throw std::runtime_error("no code mailed to " + email.toStdString());
    return code;
}

// Signs a new user in on `installation` through the service with an e-mailed code.
inline void signInNewUser(Installation& installation, const LocalbaseEnv& env,
                          const QString& prefix = QStringLiteral("user"))
{
    installation.email = uniqueEmail(prefix);
    await(installation.supabase->requestEmailCode(installation.email));
    await(installation.supabase->verifyEmailCode(installation.email, mailedCode(env, installation.email)));
}

// A new user, signed in through the service with an e-mailed code.
inline std::unique_ptr<Installation> signedInInstallation(const LocalbaseEnv& env,
                                                          const QString& prefix = QStringLiteral("user"))
{
    auto installation = connectedInstallation(env);
    signInNewUser(*installation, env, prefix);
    return installation;
}

// Serves the event loop until `done` holds; false when `limit` passed first.
inline bool waitUntil(const std::function<bool()>& done, int limitMs = 30000)
{
    QDeadlineTimer deadline(limitMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

// A page with Open Graph metadata, served at `path`.
inline void servePage(TestHttpServer& server, const QByteArray& path, const QByteArray& title,
                      const QByteArray& description = "A description", const QByteArray& image = "https://img.example/p.png",
                      const QByteArray& site = "Example Site")
{
    QByteArray head;
    if (!title.isNull())
        head += "<meta property=\"og:title\" content=\"" + title + "\">";
    head += "<meta property=\"og:description\" content=\"" + description + "\">";
    head += "<meta property=\"og:image\" content=\"" + image + "\">";
    head += "<meta property=\"og:site_name\" content=\"" + site + "\">";
    server.serve(path, 200, "text/html; charset=utf-8", "<!doctype html><html><head>" + head + "</head><body></body></html>");
}

} // namespace kepto::test
