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
    const QByteArray request = "GET /rest/v1/profiles?select=id&id=eq." + session.userId.toUtf8()
        + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\napikey: " + env.anonKey.toUtf8()
        + "\r\nAuthorization: Bearer " + session.accessToken.toUtf8() + "\r\n\r\n";
    const QByteArray expectedBody = "[{\"id\":\"" + session.userId.toUtf8() + "\"}]";
    QUrl wsUrl(env.url);
    wsUrl.setScheme("ws");
    wsUrl.setPath("/realtime/v1/websocket");
    wsUrl.setQuery("apikey=" + env.anonKey + "&vsn=2.0.0");

    // Two bursts: memory after the second one shows whether the first leaked.
    bool allDone = true;
    int answered = 0, correct = 0, joined = 0;
    qint64 elapsed = 0;
    long rssPeak = 0, rssAfterFirst = 0;
    for (int burst = 0; burst < 2; ++burst) {
        answered = correct = joined = 0;
        QElapsedTimer clock;
        clock.start();
        // REST: every request on its own connection, all written at once. An
        // answer is complete when its body (by Content-Length) is in.
        std::vector<std::unique_ptr<QTcpSocket>> clients;
        for (int i = 0; i < requests; ++i) {
            auto socket = std::make_unique<QTcpSocket>();
            QTcpSocket* s = socket.get();
            auto received = std::make_shared<QByteArray>();
            auto finished = std::make_shared<bool>(false);
            QObject::connect(s, &QTcpSocket::connected, s, [s, &request] { s->write(request); });
            QObject::connect(s, &QTcpSocket::readyRead, s, [=, &answered, &correct, &expectedBody] {
                *received += s->readAll();
                const qsizetype headEnd = received->indexOf("\r\n\r\n");
                if (*finished || headEnd < 0)
                    return;
                const QByteArray head = received->left(headEnd).toLower();
                const qsizetype at = head.indexOf("content-length:");
                const qint64 length = at < 0 ? 0 : head.mid(at + 15, head.indexOf("\r\n", at) - at - 15).trimmed().toLongLong();
                if (received->size() < headEnd + 4 + length)
                    return;
                *finished = true;
                ++answered;
                const QByteArray body = received->mid(headEnd + 4, length);
                if (received->startsWith("HTTP/1.1 200") && QByteArray(body).replace(" ", "") == expectedBody)
                    ++correct;
            });
            s->connectToHost(base.host(), quint16(base.port()));
            clients.push_back(std::move(socket));
        }
        // Realtime: each client joins a channel and counts its join reply.
        std::vector<std::unique_ptr<QWebSocket>> webSockets;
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
        allDone = waitUntil([&] { return answered == requests && joined == sockets; }, 120000) && allDone;
        elapsed = clock.elapsed();
        rssPeak = std::max(rssPeak, serverRssKib());
        for (auto& w : webSockets)
            w->close();
        webSockets.clear();
        clients.clear();
        QTimer::singleShot(5000, &app, &QCoreApplication::quit);
        app.exec();
        if (burst == 0)
            rssAfterFirst = serverRssKib();
        std::printf("burst %d: %d REST requests: %d answered, %d correct; %d websocket clients: %d joined; %lld ms\n",
                    burst + 1, requests, answered, correct, sockets, joined, static_cast<long long>(elapsed));
    }
    const long rssAfter = serverRssKib();
    std::printf("server RSS: %ld KiB before, %ld KiB at the peak, %ld KiB 5 s after the first burst, "
                "%ld KiB 5 s after the second\n",
                rssBefore, rssPeak, rssAfterFirst, rssAfter);
    return allDone && correct == requests && joined == sockets ? 0 : 1;
}
