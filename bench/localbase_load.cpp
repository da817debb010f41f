// A burst against a running localbase from loopback: N concurrent REST
// requests (each on its own connection) and M websocket clients joining a
// realtime channel at once. Prints how long the burst took, whether every
// answer was right, and the server's resident memory before, right after and
// a few seconds after the burst.
//
//   LOCALBASE_DIR=.localbase build/bench/bench_localbase_load [requests] [sockets]
//
// Signs a new user in through the development mailbox first.

#include "support/localbase_env.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>

#include <cstdio>

using namespace kepto::test;

namespace {

bool waitUntil(const std::function<bool()>& done, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    return done();
}

// VmRSS of the localbase process (from its pid file), in KiB.
long serverRssKib()
{
    QFile pidFile(qEnvironmentVariable("LOCALBASE_DIR") + "/localbase.pid");
    if (!pidFile.open(QIODevice::ReadOnly))
        return -1;
    QFile status("/proc/" + QString::fromLatin1(pidFile.readAll().trimmed()) + "/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int requests = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int sockets = argc > 2 ? std::atoi(argv[2]) : 200;
    const LocalbaseEnv env = LocalbaseEnv::load();
    QNetworkAccessManager nam;
    const TestSession session = QCoro::waitFor(signInWithCode(nam, env, uniqueEmail("load")));
    const QUrl base(env.url);

    const long rssBefore = serverRssKib();
    QElapsedTimer clock;
    clock.start();

    // REST: every request on its own connection, all written at once.
    const QByteArray request = "GET /rest/v1/profiles?select=id&id=eq." + session.userId.toUtf8()
        + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\napikey: " + env.anonKey.toUtf8()
        + "\r\nAuthorization: Bearer " + session.accessToken.toUtf8() + "\r\n\r\n";
    const QByteArray expectedBody = "[{\"id\":\"" + session.userId.toUtf8() + "\"}]";
    int answered = 0, correct = 0;
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    for (int i = 0; i < requests; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        QTcpSocket* s = socket.get();
        auto received = std::make_shared<QByteArray>();
        QObject::connect(s, &QTcpSocket::connected, s, [s, &request] { s->write(request); });
        QObject::connect(s, &QTcpSocket::readyRead, s, [s, received] { *received += s->readAll(); });
        QObject::connect(s, &QTcpSocket::disconnected, s, [received, &answered, &correct, &expectedBody] {
            ++answered;
            const QByteArray body = received->mid(received->indexOf("\r\n\r\n") + 4);
            if (received->startsWith("HTTP/1.1 200") && QByteArray(body).replace(" ", "") == expectedBody)
                ++correct;
        });
        s->connectToHost(base.host(), quint16(base.port()));
        clients.push_back(std::move(socket));
    }

    // Realtime: each client joins a channel and counts the join reply.
    int joined = 0;
    std::vector<std::unique_ptr<QWebSocket>> webSockets;
    QUrl wsUrl(env.url);
    wsUrl.setScheme("ws");
    wsUrl.setPath("/realtime/v1/websocket");
    wsUrl.setQuery("apikey=" + env.anonKey + "&vsn=2.0.0");
    for (int i = 0; i < sockets; ++i) {
        auto ws = std::make_unique<QWebSocket>();
        QWebSocket* w = ws.get();
        const QString join = QStringLiteral(
                                 R"(["1","1","realtime:load-%1","phx_join",{"config":{"postgres_changes":[]},"access_token":"%2"}])")
                                 .arg(i)
                                 .arg(session.accessToken);
        QObject::connect(w, &QWebSocket::connected, w, [w, join] { w->sendTextMessage(join); });
        QObject::connect(w, &QWebSocket::textMessageReceived, w, [&joined](const QString& text) {
            if (text.contains("phx_reply") && text.contains("\"ok\""))
                ++joined;
        });
        w->open(wsUrl);
        webSockets.push_back(std::move(ws));
    }

    const bool done = waitUntil([&] { return answered == requests && joined == sockets; }, 120000);
    const qint64 elapsed = clock.elapsed();
    const long rssPeak = serverRssKib();
    for (auto& w : webSockets)
        w->close();
    webSockets.clear();
    clients.clear();
    QTimer::singleShot(5000, &app, &QCoreApplication::quit);
    app.exec();
    const long rssAfter = serverRssKib();

    std::printf("%d REST requests: %d answered, %d correct; %d websocket clients: %d joined\n", requests, answered,
                correct, sockets, joined);
    std::printf("burst took %lld ms%s\n", static_cast<long long>(elapsed), done ? "" : " (gave up waiting)");
    std::printf("server RSS: %ld KiB before, %ld KiB after the burst, %ld KiB 5 s later\n", rssBefore, rssPeak,
                rssAfter);
    return done && correct == requests && joined == sockets ? 0 : 1;
}
