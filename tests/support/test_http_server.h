#pragma once

// A small HTTP/1.1 server on 127.0.0.1 for tests: routes by path, records the
// requests it received, and lets a handler answer however it likes (whole
// responses, redirects, stalls, slow or endless bodies). Header-only so any
// test file can include it.

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <functional>
#include <memory>
#include <stdexcept>

namespace kepto::test {

struct HttpRequest {
    QByteArray method;
    QByteArray path; // with the query, as sent
    QMap<QByteArray, QByteArray> headers; // names lower-cased
    QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
};

class TestHttpServer {
public:
    // Answers one request on `socket`. Connections are kept alive, so the socket
    // stays open until the handler or the client closes it, or the server goes.
    using Handler = std::function<void(const HttpRequest&, QTcpSocket*)>;

    TestHttpServer()
    {
        if (!m_server.listen(QHostAddress::LocalHost))
            throw std::runtime_error("test HTTP server cannot listen");
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] { acceptAll(); });
    }

    quint16 port() const { return m_server.serverPort(); }
    QString url(const QString& path, const QString& host = QStringLiteral("127.0.0.1")) const
    {
        return QStringLiteral("http://%1:%2%3").arg(host).arg(port()).arg(path);
    }

    void route(const QByteArray& path, Handler handler) { m_routes.insert(path, std::move(handler)); }

    // Shorthand for a route that always gives the same whole response.
    void serve(const QByteArray& path, int status, const QByteArray& contentType, const QByteArray& body,
               const QList<QPair<QByteArray, QByteArray>>& extraHeaders = {})
    {
        route(path, [=](const HttpRequest&, QTcpSocket* socket) {
            QList<QPair<QByteArray, QByteArray>> headers = extraHeaders;
            if (!contentType.isEmpty())
                headers.append({"Content-Type", contentType});
            respond(socket, status, headers, body);
        });
    }

    const QList<HttpRequest>& requests() const { return m_requests; }

    // Writes a complete response; the connection stays open for the next request.
    static void respond(QTcpSocket* socket, int status, const QList<QPair<QByteArray, QByteArray>>& headers,
                        const QByteArray& body)
    {
        QList<QPair<QByteArray, QByteArray>> all = headers;
        all.append({"Content-Length", QByteArray::number(body.size())});
        writeHead(socket, status, all);
        socket->write(body);
    }

    // Writes the status line and headers; the body (if any) is up to the caller.
    // Without Content-Length the body ends when the caller closes the connection.
    static void writeHead(QTcpSocket* socket, int status, const QList<QPair<QByteArray, QByteArray>>& headers)
    {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + " " + reason(status) + "\r\n";
        bool sized = false;
        for (const auto& [name, value] : headers) {
            head += name + ": " + value + "\r\n";
            sized = sized || name.compare("Content-Length", Qt::CaseInsensitive) == 0;
        }
        if (!sized)
            head += "Connection: close\r\n";
        socket->write(head + "\r\n");
    }

    static void closeWhenSent(QTcpSocket* socket)
    {
        if (socket->bytesToWrite() == 0) {
            socket->disconnectFromHost();
            return;
        }
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [socket] {
            if (socket->bytesToWrite() == 0)
                socket->disconnectFromHost();
        });
    }

    // A port on 127.0.0.1 that nothing listens on (freed just before use).
    static quint16 closedPort()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        const quint16 port = probe.serverPort();
        probe.close();
        return port;
    }

private:
    static QByteArray reason(int status)
    {
        switch (status) {
        case 200: return "OK";
        case 204: return "No Content";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 404: return "Not Found";
        case 500: return "Internal Server Error";
        default: return "Status";
        }
    }

    void acceptAll()
    {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                *buffer += socket->readAll();
                // Requests on a kept-alive connection, one after the other.
                for (;;) {
                    const qsizetype end = buffer->indexOf("\r\n\r\n");
                    if (end < 0)
                        return;
                    const HttpRequest request = parse(buffer->left(end));
                    const qsizetype length = end + 4 + request.header("Content-Length").toLongLong();
                    if (buffer->size() < length)
                        return;
                    buffer->remove(0, length);
                    dispatch(request, socket);
                }
            });
        }
    }

    static HttpRequest parse(const QByteArray& head)
    {
        HttpRequest request;
        const QList<QByteArray> lines = head.split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        request.method = requestLine.value(0);
        request.path = requestLine.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        return request;
    }

    void dispatch(const HttpRequest& request, QTcpSocket* socket)
    {
        m_requests.append(request);
        const QByteArray path = request.path.split('?').first();
        const auto it = m_routes.constFind(path);
        if (it == m_routes.constEnd()) {
            respond(socket, 404, {{"Content-Type", "text/plain"}}, "no such route");
            return;
        }
        (*it)(request, socket);
    }

    QTcpServer m_server;
    QMap<QByteArray, Handler> m_routes;
    QList<HttpRequest> m_requests;
};

} // namespace kepto::test
