#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <optional>
#include <stdexcept>
#include <utility>

namespace kepto::test {

// Pages on every loopback address (127.0.0.2 is another host than 127.0.0.1 to a
// client, the same machine to us). Requests are held open until `hold` of them are
// open at once, or until none has arrived for a short while, then all answered: so the
// peak shows how many the client runs together. Counts open requests per host.
class HoldingServer {
public:
    // The whole answer to a request for `path`; none leaves it unanswered.
    using Answer = std::function<std::optional<QByteArray>(const QByteArray& path)>;

    explicit HoldingServer(int hold, Answer answer = {})
        : m_hold(hold)
        , m_answer(std::move(answer))
    {
        if (!m_server.listen(QHostAddress::AnyIPv4))
            throw std::runtime_error("cannot listen");
        m_quiet.setSingleShot(true);
        m_quiet.setInterval(300);
        QObject::connect(&m_quiet, &QTimer::timeout, [this] { answerAll(); });
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection())
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { read(socket); });
        });
    }

    QString url(int host, const QString& path) const
    {
        return QStringLiteral("http://127.0.0.%1:%2%3").arg(host).arg(m_server.serverPort()).arg(path);
    }

    int peakTotal = 0;
    int peakPerHost = 0;
    int requests = 0;

private:
    struct Open {
        QTcpSocket* socket;
        QString host;
        QByteArray path;
    };

    void read(QTcpSocket* socket)
    {
        QByteArray& buffer = m_buffers[socket];
        buffer += socket->readAll();
        if (!buffer.contains("\r\n\r\n"))
            return;
        const QByteArray path = buffer.split(' ').value(1);
        m_buffers.remove(socket);
        ++requests;
        const QString host = socket->localAddress().toString();
        m_open.append({socket, host, path});
        peakTotal = std::max<int>(peakTotal, int(m_open.size()));
        const auto sameHost = std::count_if(m_open.begin(), m_open.end(), [&](const Open& o) { return o.host == host; });
        peakPerHost = std::max<int>(peakPerHost, int(sameHost));
        if (int(m_open.size()) >= m_hold)
            answerAll();
        else
            m_quiet.start();
    }

    void answerAll()
    {
        m_quiet.stop();
        for (const Open& o : std::exchange(m_open, {})) {
            const std::optional<QByteArray> answer =
                m_answer ? m_answer(o.path)
                         : std::optional<QByteArray>("HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            if (!answer)
                continue;
            o.socket->write(*answer);
            o.socket->disconnectFromHost();
        }
    }

    QTcpServer m_server;
    QTimer m_quiet;
    int m_hold;
    Answer m_answer;
    QHash<QTcpSocket*, QByteArray> m_buffers;
    QList<Open> m_open;
};

} // namespace kepto::test
