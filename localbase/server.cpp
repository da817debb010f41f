#include "server.h"

#include "logging.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <QWebSocket>

#include <set>

#include <sys/socket.h>

namespace localbase {

namespace {

constexpr qsizetype kMaxHeaderBytes = 64 * 1024;
// Far above any row the app writes; a body beyond it is refused before it is read.
constexpr qint64 kMaxBodyBytes = 8 * 1024 * 1024;

HttpResponse gatewayError(int status, const char* message)
{
    return HttpResponse::json(status, {{"message", message}});
}

HttpResponse invalidApiKey()
{
    return HttpResponse::json(401, {{"message", "Invalid API key"},
                                    {"hint", "Double check your Supabase `anon` or `service_role` API key."}});
}

bool hasPrefix(const QString& path, const QString& prefix)
{
    return path == prefix || path.startsWith(prefix + '/');
}

QByteArray methodName(QHttpServerRequest::Method method)
{
    switch (method) {
    case QHttpServerRequest::Method::Get: return "GET";
    case QHttpServerRequest::Method::Put: return "PUT";
    case QHttpServerRequest::Method::Delete: return "DELETE";
    case QHttpServerRequest::Method::Post: return "POST";
    case QHttpServerRequest::Method::Head: return "HEAD";
    case QHttpServerRequest::Method::Options: return "OPTIONS";
    case QHttpServerRequest::Method::Patch: return "PATCH";
    default: return "UNKNOWN";
    }
}

// Statuses the HTTP library can name; anything else would not be sent.
int sendableStatus(int status)
{
    static const std::set<int> known = {200, 201, 202, 204, 206, 301, 302, 303, 304, 307, 308, 400, 401, 403,
                                        404, 405, 406, 409, 410, 411, 413, 414, 415, 416, 422, 429, 500, 501,
                                        502, 503, 504};
    return known.count(status) ? status : (status >= 500 ? 500 : 400);
}

// The query without its apikey parameter: the gateway consumes the key, as
// the hosted one does, so that services never take it for a filter.
QByteArray withoutApiKey(const QByteArray& rawQuery)
{
    QList<QByteArray> kept;
    for (const QByteArray& item : rawQuery.split('&')) {
        const QByteArray key = item.left(item.indexOf('='));
        if (!item.isEmpty() && QByteArray::fromPercentEncoding(key) != "apikey")
            kept.append(item);
    }
    return kept.join('&');
}

// A failed request is logged under the service it was meant for.
const QLoggingCategory& categoryFor(const QString& path)
{
    if (hasPrefix(path, QStringLiteral("/auth/v1")))
        return lcAuth();
    if (hasPrefix(path, QStringLiteral("/rest/v1")))
        return lcRest();
    if (PublicStorage::routes(path))
        return lcStorage();
    return lcGateway();
}

void addHeader(HttpResponse& response, const QByteArray& name, const QByteArray& value)
{
    response.headers.append(qMakePair(name, value));
}

void addCors(HttpResponse& response)
{
    addHeader(response, "Access-Control-Allow-Origin", "*");
}

// A HEAD answer carries the length of the body it leaves out.
void writeResponse(QHttpServerResponder& responder, const HttpResponse& response, bool headOnly = false)
{
    responder.writeStatusLine(QHttpServerResponder::StatusCode(sendableStatus(response.status)));
    for (const auto& [name, value] : response.headers)
        responder.writeHeader(name, value);
    responder.writeHeader("Content-Length", QByteArray::number(response.body.size()));
    // An empty body still ends the head.
    responder.writeBody(headOnly ? QByteArray() : response.body);
}

// Minimal view of a request head, enough to decide about a websocket upgrade.
struct RequestHead {
    QByteArray target;
    QMap<QByteArray, QByteArray> headers;
};

std::optional<RequestHead> parseHead(const QByteArray& head)
{
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    if (requestLine.size() < 3)
        return std::nullopt;
    RequestHead result;
    result.target = requestLine[1];
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            result.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    return result;
}

const char* reasonPhrase(int status)
{
    switch (status) {
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 431: return "Request Header Fields Too Large";
    default: return "Bad Request";
    }
}

// Answers outside the HTTP library and closes the connection.
void refuseRaw(QTcpSocket* socket, const HttpResponse& response)
{
    QByteArray text = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    for (const auto& [name, value] : response.headers)
        text += name + ": " + value + "\r\n";
    text += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\nConnection: close\r\n\r\n";
    socket->write(text + response.body);
    socket->disconnectFromHost();
}

// Follows the byte stream of one connection, request by request, so that the
// limits on heads and bodies hold for every request of a keep-alive
// connection, not just the first. It sees the bytes before the HTTP library
// reads them; `m_buffered` counts those already looked at but still unread.
class RequestGuard : public QObject {
public:
    enum class Verdict { NeedMore, HeadComplete, Refused };

    explicit RequestGuard(QTcpSocket* socket)
        : QObject(socket)
        , m_socket(socket)
    {
    }

    // Looks at the bytes that arrived since the last call.
    Verdict inspect()
    {
        if (m_refused) {
            m_socket->read(m_socket->bytesAvailable());
            return Verdict::Refused;
        }
        const qsizetype available = m_socket->bytesAvailable();
        const QByteArray fresh = m_socket->peek(available).mid(m_buffered);
        m_buffered = available;
        Verdict verdict = Verdict::NeedMore;
        qsizetype pos = 0;
        while (pos < fresh.size()) {
            if (m_bodyLeft > 0) {
                const qsizetype take = qMin<qint64>(m_bodyLeft, fresh.size() - pos);
                m_bodyLeft -= take;
                pos += take;
                continue;
            }
            const qsizetype searchFrom = qMax<qsizetype>(0, m_head.size() - 3);
            const qsizetype before = m_head.size();
            const qsizetype take = qMin<qsizetype>(fresh.size() - pos, kMaxHeaderBytes + 4 - before);
            m_head += fresh.mid(pos, take);
            const qsizetype end = m_head.indexOf("\r\n\r\n", searchFrom);
            if (end < 0) {
                if (m_head.size() > kMaxHeaderBytes)
                    return refuse(m_head.contains("\r\n") ? 431 : 414, "Request header is too large");
                pos += take;
                continue;
            }
            pos += end + 4 - before;
            m_lastHead = m_head.left(end);
            m_head.clear();
            if (auto refusal = checkHead())
                return *refusal;
            verdict = Verdict::HeadComplete;
        }
        return verdict;
    }

    // Called once the HTTP library has read what it was given.
    void drained() { m_buffered = m_socket->bytesAvailable(); }

    const QByteArray& lastHead() const { return m_lastHead; }

private:
    std::optional<Verdict> checkHead()
    {
        const auto head = parseHead(m_lastHead);
        if (!head)
            return std::nullopt; // the HTTP library answers malformed requests itself
        if (head->headers.value("transfer-encoding").toLower().contains("chunked"))
            return refuse(411, "A Content-Length is required");
        const QByteArray lengthText = head->headers.value("content-length");
        if (lengthText.isEmpty())
            return std::nullopt;
        bool ok = false;
        const qint64 length = lengthText.toLongLong(&ok);
        if (!ok || length < 0)
            return refuse(400, "Invalid Content-Length");
        if (length > kMaxBodyBytes)
            return refuse(413, "Request body is too large");
        m_bodyLeft = length;
        return std::nullopt;
    }

    // Answers and stops sending, but keeps reading (and dropping) what the
    // client still sends for a while: closing with unread data would reset
    // the connection and the client might never see the answer.
    Verdict refuse(int status, const char* message)
    {
        m_refused = true;
        const HttpResponse response = gatewayError(status, message);
        QByteArray text = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
        for (const auto& [name, value] : response.headers)
            text += name + ": " + value + "\r\n";
        text += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\nConnection: close\r\n\r\n";
        m_socket->read(m_socket->bytesAvailable());
        m_buffered = 0;
        m_socket->write(text + response.body);
        QTcpSocket* socket = m_socket;
        auto closeSending = [socket] {
            if (socket->bytesToWrite() == 0 && socket->socketDescriptor() != -1)
                ::shutdown(int(socket->socketDescriptor()), SHUT_WR);
        };
        connect(socket, &QTcpSocket::bytesWritten, this, closeSending);
        socket->flush();
        closeSending();
        QTimer::singleShot(5000, socket, &QTcpSocket::abort);
        return Verdict::Refused;
    }

    QTcpSocket* m_socket;
    QByteArray m_head;
    QByteArray m_lastHead;
    qsizetype m_buffered = 0;
    qint64 m_bodyLeft = 0;
    bool m_refused = false;
};

} // namespace

// Looks at the head of each new connection before the HTTP library sees it:
// websocket upgrades are checked here (so a bad apikey is refused at the
// handshake with 401) and handed to the realtime service; everything else
// goes on to QAbstractHttpServer.
class GatewaySocketServer : public QTcpServer {
public:
    GatewaySocketServer(Server* gateway)
        : QTcpServer(gateway)
        , m_gateway(gateway)
    {
    }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto* socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        // Answers go out in several writes (head, then body); without this the
        // kernel holds the last one back until the client's delayed ACK, 40 ms.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        auto* timer = new QTimer(socket);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, socket, &QTcpSocket::abort);
        timer->start(30000);
        auto* guard = new RequestGuard(socket);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, timer, guard] { inspect(socket, timer, guard); });
    }

private:
    // Before the first head is complete the connection is ours: it becomes a
    // websocket or goes on to the HTTP library, with the guard still in front.
    void inspect(QTcpSocket* socket, QTimer* timer, RequestGuard* guard)
    {
        if (!socket->isOpen())
            return;
        const RequestGuard::Verdict verdict = guard->inspect();
        if (verdict == RequestGuard::Verdict::Refused) {
            timer->stop();
            return;
        }
        if (verdict == RequestGuard::Verdict::NeedMore)
            return;
        timer->stop();
        timer->deleteLater();
        socket->disconnect(this);
        disconnect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);

        const auto head = parseHead(guard->lastHead());
        if (head && head->headers.value("upgrade").toLower() == "websocket") {
            guard->deleteLater();
            upgrade(socket, *head);
            return;
        }
        // Connected before the HTTP library's own handler, so it runs first.
        connect(socket, &QTcpSocket::readyRead, guard, [guard] { guard->inspect(); });
        addPendingConnection(socket);
        connect(socket, &QTcpSocket::readyRead, guard, [guard] { guard->drained(); });
        QMetaObject::invokeMethod(
            socket, [socket] { emit socket->readyRead(); }, Qt::QueuedConnection);
    }

    void upgrade(QTcpSocket* socket, const RequestHead& head)
    {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        const QUrl url = QUrl::fromEncoded(head.target);
        if (url.path() != "/realtime/v1/websocket") {
            refuseRaw(socket, gatewayError(404, "no Route matched with those values"));
            return;
        }
        QByteArray apikey = head.headers.value("apikey");
        if (apikey.isEmpty())
            apikey = QUrlQuery(url).queryItemValue("apikey", QUrl::FullyDecoded).toUtf8();
        if (auto refusal = m_gateway->checkApiKey(apikey)) {
            refuseRaw(socket, *refusal);
            return;
        }
        disconnect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        socket->setParent(nullptr);
        m_gateway->m_webSockets.handleConnection(socket);
        emit socket->readyRead();
    }

    Server* m_gateway;
};

Server::Server(const Jwt& jwt, AuthService& auth, RestService& rest, RealtimeService& realtime, Mailbox& mailbox,
               QObject* parent)
    : QAbstractHttpServer(parent)
    , m_jwt(jwt)
    , m_auth(auth)
    , m_rest(rest)
    , m_realtime(realtime)
    , m_mailbox(mailbox)
    , m_webSockets(QStringLiteral("localbase"), QWebSocketServer::NonSecureMode)
{
    connect(&m_webSockets, &QWebSocketServer::newConnection, this, &Server::acceptWebSocket);
}

Server::~Server() = default;

bool Server::listenOnLoopback(quint16 port)
{
    m_tcp = new GatewaySocketServer(this);
    // The default backlog (50) drops connections of a burst, which then wait
    // for the client's SYN retries (seconds, growing) before being served.
    m_tcp->setListenBacklogSize(4096);
    if (!m_tcp->listen(QHostAddress::LocalHost, port))
        return false;
    bind(m_tcp);
    return true;
}

void Server::acceptWebSocket()
{
    while (QWebSocket* socket = m_webSockets.nextPendingConnection()) {
        m_realtime.accept(socket, QUrlQuery(socket->requestUrl()));
    }
}

std::optional<HttpResponse> Server::checkApiKey(const QByteArray& apikey) const
{
    if (apikey.isEmpty())
        return gatewayError(401, "No API key found in request");
    try {
        const auto claims = m_jwt.verify(apikey);
        const std::string role = claims.value("role", "");
        if (role == "anon" || role == "service_role")
            return std::nullopt;
    } catch (const JwtError&) {
    }
    return invalidApiKey();
}

HttpResponse Server::dispatch(const HttpRequest& request)
{
    const QString& path = request.path;
    if (request.method == "OPTIONS") {
        HttpResponse preflight = HttpResponse::empty(204);
        const QByteArray asked = request.header("access-control-request-headers");
        addHeader(preflight, "Access-Control-Allow-Methods", "GET, POST, PUT, PATCH, DELETE, OPTIONS");
        addHeader(preflight, "Access-Control-Allow-Headers", asked.isEmpty() ? QByteArray("*") : asked);
        addHeader(preflight, "Access-Control-Max-Age", "3600");
        return preflight;
    }
    if (path == "/mailbox")
        return m_mailbox.handle(request);
    if (m_storage && PublicStorage::routes(path))
        return m_storage->handle(request);

    // Routes the hosted gateway leaves open: the confirmation link of a mail.
    if (path == "/auth/v1/verify" && request.method == "GET") {
        HttpRequest inner = request;
        inner.path = "/verify";
        return m_auth.handle(inner);
    }

    static const QString services[] = {"/auth/v1", "/rest/v1", "/realtime/v1"};
    for (const QString& prefix : services) {
        if (!hasPrefix(path, prefix))
            continue;
        QByteArray apikey = request.header("apikey");
        if (apikey.isEmpty())
            apikey = QUrlQuery(QString::fromUtf8(request.rawQuery)).queryItemValue("apikey", QUrl::FullyDecoded).toUtf8();
        if (auto refusal = checkApiKey(apikey))
            return *refusal;
        HttpRequest inner = request;
        inner.rawQuery = withoutApiKey(request.rawQuery);
        inner.path = path.mid(prefix.size());
        if (inner.path.isEmpty())
            inner.path = "/";
        if (prefix == "/auth/v1")
            return m_auth.handle(inner);
        if (prefix == "/rest/v1")
            return m_rest.handle(inner);
        return gatewayError(404, "no Route matched with those values");
    }
    return gatewayError(404, "no Route matched with those values");
}

bool Server::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket)
{
    HttpRequest req;
    req.method = methodName(request.method());
    req.path = request.url().path(QUrl::FullyDecoded);
    req.rawPath = request.url().path(QUrl::FullyEncoded).toUtf8();
    req.rawQuery = request.url().query(QUrl::FullyEncoded).toUtf8();
    for (const auto& [name, value] : request.headers())
        req.headers.insert(name.toLower(), value);
    req.body = request.body();
    req.peer = request.remoteAddress();

    HttpResponse response;
    try {
        response = dispatch(req);
    } catch (const std::exception& e) {
        qCWarning(categoryFor(req.path), "%s %s failed: %s", req.method.constData(), qPrintable(req.path), e.what());
        response = gatewayError(500, "An unexpected error occurred");
    } catch (...) {
        response = gatewayError(500, "An unexpected error occurred");
    }
    addCors(response);
    auto responder = makeResponder(request, socket);
    writeResponse(responder, response, req.method == "HEAD");
    return true;
}

void Server::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket)
{
    auto responder = makeResponder(request, socket);
    writeResponse(responder, gatewayError(404, "no Route matched with those values"));
}

} // namespace localbase
