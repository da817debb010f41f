// localbase: a Supabase-compatible development server on a local PostgreSQL.
#include "auth_service.h"
#include "cluster.h"
#include "mailbox.h"
#include "maintenance.h"
#include "public_storage.h"
#include "realtime_service.h"
#include "rest_service.h"
#include "server.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <utility>
#include <sys/socket.h>
#include <unistd.h>

#ifndef KEPTO_SOURCE_DIR
// Without a build-time definition the default paths start at the working directory, so migrations
// are looked for in "./supabase/migrations".
#define KEPTO_SOURCE_DIR "."
#endif

namespace {

// Index 0 is watched by the event loop and index 1 is written by the handler. They are global
// because a signal handler receives nothing but the signal number.
int g_signalPipe[2] = {-1, -1};

void onSignal(int)
{
    // A handler can interrupt code that holds a lock or is allocating, so it may only make
    // async-signal-safe calls such as write(). The byte's value means nothing; its arrival does
    // the waking.
    const char byte = 1;
    [[maybe_unused]] auto n = ::write(g_signalPipe[1], &byte, 1);
}

// SIGTERM / SIGINT end the event loop, so that postgres is stopped on the way out.
void quitOnSignals(QCoreApplication& app)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app] {
        char byte;
        [[maybe_unused]] auto n = ::read(g_signalPipe[0], &byte, 1);
        app.quit();
    });
    // Handlers go in last, when the socket pair and its notifier exist. A signal that arrives
    // before app.exec() leaves its byte in the socket, and the notifier fires once the loop runs.
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGHUP, &action, nullptr);
}

void writeEnvFile(const QString& path, const QList<QPair<QString, QString>>& values)
{
    // Removing the old file makes open() create a new one, so neither its permissions nor a
    // symbolic link at this path is carried over.
    QFile::remove(path);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write " + path.toStdString());
    // The mode is narrowed while the file is still empty, before any key is written.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    for (const auto& [key, value] : values)
        file.write((key + "=" + value + "\n").toUtf8());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("localbase");

    QCommandLineParser parser;
    parser.setApplicationDescription("Supabase-compatible development server on a local PostgreSQL cluster");
    parser.addHelpOption();
    const QString sourceDir = QStringLiteral(KEPTO_SOURCE_DIR);
    QCommandLineOption dataDirOption("data-dir", "Data folder (cluster, secrets).", "DIR", sourceDir + "/.localbase");
    QCommandLineOption portOption("port", "HTTP port on 127.0.0.1.", "N", "54321");
    QCommandLineOption pgPortOption("pg-port", "PostgreSQL port on 127.0.0.1.", "N", "54322");
    QCommandLineOption jwtExpOption("jwt-exp", "Access token lifetime in seconds.", "SECONDS", "3600");
    QCommandLineOption autoConfirmOption("auto-confirm", "Sign-up signs the user in without a confirmation mail.");
    QCommandLineOption migrationsOption("migrations", "Folder of the migrations to apply.", "DIR",
                                        sourceDir + "/supabase/migrations");
    QCommandLineOption purgeIntervalOption("purge-interval", "Seconds between two runs of the 30-day account purge.",
                                           "SECONDS", "3600");
    QCommandLineOption storageOption("storage", "Folder of the public storage buckets, one sub-folder each.", "DIR",
                                     sourceDir + "/localbase/storage");
    parser.addOptions({dataDirOption, portOption, pgPortOption, jwtExpOption, autoConfirmOption, migrationsOption,
                       purgeIntervalOption, storageOption});
    parser.process(app);

    // Each conversion overwrites ok, so it runs only while the earlier ones succeeded. With --port
    // abc, ok turns false, pgPort and the two durations become 0, and the valid numbers after it
    // cannot hide the error.
    bool ok = true;
    const int port = parser.value(portOption).toInt(&ok);
    const int pgPort = ok ? parser.value(pgPortOption).toInt(&ok) : 0;
    const qint64 jwtExp = ok ? parser.value(jwtExpOption).toLongLong(&ok) : 0;
    const qint64 purgeInterval = ok ? parser.value(purgeIntervalOption).toLongLong(&ok) : 0;
    // The port is later cast to quint16, where 65536 would wrap to 0, hence the upper bound. Exit
    // code 2 marks bad options and 1 a failure at start-up or while serving.
    if (!ok || port <= 0 || port > 65535 || pgPort <= 0 || pgPort > 65535 || jwtExp <= 0 || purgeInterval <= 0
        || purgeInterval > 24 * 3600) {
        std::fprintf(stderr, "localbase: bad --port, --pg-port, --jwt-exp or --purge-interval\n");
        return 2;
    }

    quitOnSignals(app);
    localbase::Cluster cluster(QDir(parser.value(dataDirOption)).absolutePath(), pgPort);
    try {
        cluster.start();
        cluster.bootstrap(sourceDir + "/localbase/bootstrap.sql");
        cluster.applyMigrations(parser.value(migrationsOption));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "localbase: %s\n", e.what());
        cluster.stop();
        return 1;
    }

    // The services live in the block below, so they and their database connections are gone before
    // cluster.stop() runs.
    int result = 0;
    {
        const QString url = QStringLiteral("http://127.0.0.1:%1").arg(port);
        localbase::Jwt jwt(cluster.jwtSecret());
        // Both keys take iat and exp from the cluster's value and not from the clock, so a later
        // start with the same value gives the same claims.
        const qint64 issuedAt = cluster.keysIssuedAt();
        const qint64 tenYears = 10LL * 365 * 24 * 3600;
        const QByteArray anonKey = jwt.sign({{"iss", "supabase"}, {"ref", "localbase"}, {"role", "anon"},
                                             {"iat", issuedAt}, {"exp", issuedAt + tenYears}});
        const QByteArray serviceKey = jwt.sign({{"iss", "supabase"}, {"ref", "localbase"}, {"role", "service_role"},
                                                {"iat", issuedAt}, {"exp", issuedAt + tenYears}});

        localbase::Mailbox mailbox;
        try {
            // Objects here are destroyed in reverse order: the server goes first, while the
            // services and the storage it was given still exist.
            localbase::RestService rest(cluster.authenticator(), jwt);
            localbase::RealtimeService realtime(cluster.admin(), cluster.authenticator(), jwt);
            localbase::AuthService auth(cluster.admin(), jwt, cluster.jwtSecret(), mailbox,
                                        {jwtExp, parser.isSet(autoConfirmOption), url});
            // The demo account and the friend its shared collection is offered to.
            const std::pair<const char*, const char*> demoUsers[] = {{"DEMO_EMAIL", "DEMO_PASSWORD"},
                                                                     {"DEMO_FRIEND_EMAIL", "DEMO_FRIEND_PASSWORD"}};
            for (const auto& [emailKey, passwordKey] : demoUsers) {
                // Only the address is trimmed; the password counts exactly as set, spaces
                // included. An account is skipped unless both variables are non-empty.
                const QString email = qEnvironmentVariable(emailKey).trimmed();
                const QString password = qEnvironmentVariable(passwordKey);
                if (!email.isEmpty() && !password.isEmpty())
                    auth.ensureUser(email, password);
            }

            localbase::Maintenance maintenance(cluster.admin(), std::chrono::seconds(purgeInterval));
            // The first purge runs inside this call, before the server listens. purge() turns a
            // database error into -1, so it does not stop the start-up.
            maintenance.start();

            localbase::PublicStorage storage(QDir(parser.value(storageOption)).absolutePath(), url);
            localbase::Server server(jwt, auth, rest, realtime, mailbox);
            server.setPublicStorage(&storage);
            if (!server.listenOnLoopback(quint16(port)))
                throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port)
                                         + " (is another localbase running?)");
            // Written once the port is bound, so a start that fails to listen never writes its
            // keys and address here.
            writeEnvFile(cluster.dataDir() + "/localbase.env",
                         {{"SUPABASE_URL", url},
                          {"SUPABASE_ANON_KEY", QString::fromLatin1(anonKey)},
                          {"SUPABASE_SERVICE_ROLE_KEY", QString::fromLatin1(serviceKey)},
                          {"MAILBOX_URL", url + "/mailbox"}});
            std::fprintf(stdout, "localbase: serving %s (PostgreSQL on 127.0.0.1:%d)\n", qPrintable(url), pgPort);
            // Output to a pipe is block-buffered, so without the flush a waiting parent would not
            // see the line.
            std::fflush(stdout);
            result = app.exec();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "localbase: %s\n", e.what());
            result = 1;
        }
        QFile::remove(cluster.dataDir() + "/localbase.env");
    }
    cluster.stop();
    return result;
}
