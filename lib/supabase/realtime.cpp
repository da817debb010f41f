/*
 * Speaks the Phoenix channel protocol over one WebSocket and hands database changes to callbacks.
 * RealtimeClient holds the socket, the timers and the list of channels; push() writes the frames,
 * and onText() routes incoming ones by topic to RealtimeChannel::handle(). Each channel is a state
 * machine: subscribe() leads to a join, the reply ties its bindings to server ids, and deliver()
 * picks callbacks by those ids. Bindings therefore have to be registered before subscribe(). When
 * the socket drops, the channels are told, the client reconnects after a delay, and onConnected()
 * sends the joins again.
 */
#include "supabase/realtime.h"

#include "json_limits.h"

#include "supabase/http.h"

#include <QCoroSignal>
#include <QNetworkRequest>
#include <QUrlQuery>

namespace supa {

using detail::toQString;
using detail::toStd;
using json = nlohmann::ordered_json;

namespace {

// Refs may arrive as strings or integers; null and other types read as empty. The index must
// exist, which onText() ensures by checking the size first.
QString textAt(const json& array, size_t index)
{
    const json& v = array[index];
    if (v.is_string())
        return toQString(v.get<std::string>());
    if (v.is_number_integer())
        return QString::number(v.get<qint64>());
    return {};
}

// A missing key, a non-string value and a non-object all read as empty, so callers can compare the
// result without checking the shape first.
QString field(const json& object, const char* key)
{
    if (!object.is_object())
        return {};
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? toQString(it->get<std::string>()) : QString();
}

// Gives callbacks an object to read even when a change carries just one of the two records.
json orEmptyObject(const json& data, const char* key)
{
    auto it = data.find(key);
    return it != data.end() && it->is_object() ? *it : json::object();
}

} // namespace

// ---- RealtimeChannel ----

RealtimeChannel::RealtimeChannel(RealtimeClient* client, QString name)
    : QObject(client)
    , m_client(client)
    , m_name(std::move(name))
{
    m_joinTimer.setSingleShot(true);
    m_rejoinTimer.setSingleShot(true);
    connect(&m_joinTimer, &QTimer::timeout, this, [this] {
        // The reply may have been handled, or the channel left, before this timeout was delivered.
        if (m_state != State::Joining)
            return;
        // Tell the server to forget the join it may still answer, then try again later.
        if (m_client)
            m_client->push(topic(), QStringLiteral("phx_leave"), json::object(), m_joinRef);
        m_state = State::Errored;
        report(ChannelStatus::TimedOut);
        scheduleRejoin();
    });
    connect(&m_rejoinTimer, &QTimer::timeout, this, [this] {
        // A timer left running on a channel that has since been closed finds another state here
        // and does nothing. While the socket is down, joining is left to onConnected().
        if (m_state == State::Errored && m_client && m_client->isConnected())
            sendJoin();
    });
}

RealtimeChannel& RealtimeChannel::onPostgresChanges(const QString& event, const QString& schema, const QString& table,
                                                    const QString& filter, ChangeCallback callback)
{
    // The id stays empty until a join reply fills it in, and deliver() skips bindings without one.
    // A binding added while a join is pending makes the counts in the reply differ, which closes
    // the channel.
    m_bindings.append(Binding{event, schema, table, filter, std::move(callback), std::nullopt});
    return *this;
}

RealtimeChannel& RealtimeChannel::subscribe(StatusCallback callback)
{
    if (callback)
        m_statusCallback = std::move(callback);
    // On a channel that is not closed, a repeated call replaces the status callback at most; it
    // sends no second join.
    if (m_state != State::Closed || !m_client)
        return *this;
    m_state = State::Joining;
    m_rejoinAttempt = 0;
    if (m_client->isConnected())
        sendJoin();
    else
        m_client->connectSocket(); // joins once the socket is open
    return *this;
}

void RealtimeChannel::sendJoin()
{
    // The order matters: handleJoinReply() pairs the server's entries with m_bindings by position.
    json changes = json::array();
    for (const Binding& b : m_bindings) {
        json binding{{"event", toStd(b.event)}, {"schema", toStd(b.schema)}, {"table", toStd(b.table)}};
        if (!b.filter.isEmpty())
            binding["filter"] = toStd(b.filter);
        changes.push_back(std::move(binding));
    }
    const json payload{{"config",
                        {{"broadcast", {{"ack", false}, {"self", false}}},
                         {"presence", {{"key", ""}, {"enabled", false}}},
                         {"postgres_changes", changes},
                         {"private", false}}},
                       {"access_token", toStd(m_client->accessToken())}};
    m_state = State::Joining;
    // A fresh ref for each join lets handle() drop late messages that belong to an earlier one.
    m_joinRef = m_client->makeRef();
    // A join's own ref is its join_ref: the reply is matched by it.
    m_client->push(topic(), QStringLiteral("phx_join"), payload, m_joinRef, m_joinRef);
    m_joinTimer.start(m_client->m_options.timeout);
}

void RealtimeChannel::handle(const QString& joinRef, const QString& ref, const QString& event, const json& payload)
{
    // Messages of an earlier join of this topic (this channel's or a removed one's) are not ours.
    if (!joinRef.isEmpty() && joinRef != m_joinRef)
        return;
    if (event == u"phx_reply") {
        // The state check keeps a late join reply from reviving a channel that has timed out or is
        // leaving.
        if (ref == m_joinRef && m_state == State::Joining)
            handleJoinReply(payload);
        else if (!m_leaveRef.isEmpty() && ref == m_leaveRef)
            finishLeave();
    } else if (event == u"postgres_changes") {
        if (m_state == State::Joined)
            deliver(payload);
    } else if (event == u"phx_close") {
        // While leaving, a close from the server counts as the answer to the leave, whichever of
        // the two arrives first.
        if (m_state == State::Leaving) {
            finishLeave();
        } else if (m_state == State::Joined || m_state == State::Joining) {
            m_joinTimer.stop();
            // Closed by the server: unlike phx_error below, this schedules no rejoin.
            m_state = State::Closed;
            report(ChannelStatus::Closed);
        }
    } else if (event == u"phx_error") {
        if (m_state == State::Joined || m_state == State::Joining) {
            m_joinTimer.stop();
            m_state = State::Errored;
            report(ChannelStatus::ChannelError, QStringLiteral("channel error"));
            scheduleRejoin();
        }
    } else if (event == u"system") {
        // Reported without a change of state; the channel carries on as it was.
        if (field(payload, "status") == u"error")
            report(ChannelStatus::ChannelError, field(payload, "message"));
    }
}

void RealtimeChannel::handleJoinReply(const json& payload)
{
    // Any reply ends the wait, a refusal included; otherwise the timeout would report the same
    // join a second time.
    m_joinTimer.stop();
    if (field(payload, "status") != u"ok") {
        m_state = State::Errored;
        const json response = payload.is_object() ? payload.value("response", json::object()) : json::object();
        QString reason = field(response, "reason");
        report(ChannelStatus::ChannelError, reason.isEmpty() ? QStringLiteral("join refused") : reason);
        scheduleRejoin();
        return;
    }
    // No object check is needed here: a status of "ok" can only have been read from an object.
    const json response = payload.value("response", json::object());
    const json changes = response.is_object() ? response.value("postgres_changes", json::array()) : json::array();
    // The server must echo the bindings in the order sent, each with an id. If it answers two
    // bindings with ids 11 and 12, the first gets 11 and the second 12; a different count or one
    // differing field fails the whole join.
    bool matches = changes.is_array() && changes.size() == size_t(m_bindings.size());
    for (qsizetype i = 0; matches && i < m_bindings.size(); ++i) {
        const json& server = changes[size_t(i)];
        const Binding& b = m_bindings[i];
        // field() reads an absent filter as empty, which equals a binding that was made without
        // one.
        matches = server.is_object() && field(server, "event") == b.event && field(server, "schema") == b.schema
                  && field(server, "table") == b.table && field(server, "filter") == b.filter
                  && server.contains("id") && server["id"].is_number_integer();
        if (matches)
            m_bindings[i].id = server["id"].get<qint64>();
    }
    if (!matches) {
        // Events could not be told apart: give up on this channel rather than misdeliver.
        m_client->push(topic(), QStringLiteral("phx_leave"), json::object(), m_joinRef);
        // Unlike a refused join, a mismatch schedules no retry.
        m_state = State::Closed;
        report(ChannelStatus::ChannelError,
               QStringLiteral("mismatch between server and client bindings for postgres changes"));
        return;
    }
    m_state = State::Joined;
    // The next failure starts again from the first delay.
    m_rejoinAttempt = 0;
    report(ChannelStatus::Subscribed);
}

void RealtimeChannel::deliver(const json& payload)
{
    if (!payload.is_object())
        return;
    const json ids = payload.value("ids", json::array());
    const json data = payload.value("data", json::object());
    if (!ids.is_array() || !data.is_object())
        return;
    const QString type = field(data, "type");
    // Renames the server's fields for the callbacks: type becomes eventType, record becomes new
    // and old_record becomes old. Other missing fields become null.
    json change{{"schema", data.value("schema", json())},
                {"table", data.value("table", json())},
                {"commit_timestamp", data.value("commit_timestamp", json())},
                {"eventType", data.value("type", json())},
                {"new", orEmptyObject(data, "record")},
                {"old", orEmptyObject(data, "old_record")},
                {"errors", data.value("errors", json())}};
    QPointer<RealtimeChannel> self(this);
    const QList<Binding> bindings = m_bindings; // a callback may change or drop the channel
    for (const Binding& b : bindings) {
        if (!b.id || !b.callback)
            continue;
        // One change can list several ids and so run several callbacks: ids [11, 12] reach the
        // bindings holding 11 and 12.
        bool listed = false;
        for (const json& id : ids)
            listed = listed || (id.is_number_integer() && id.get<qint64>() == *b.id);
        // The binding's event is upper-cased to match the server's type, so "insert" accepts
        // INSERT; "*" accepts any type.
        if (!listed || (b.event != u"*" && b.event.toUpper() != type))
            continue;
        b.callback(change);
        // The callback may have deleted or left the channel. self must be tested first, because
        // m_state cannot be read once the object is gone.
        if (!self || m_state != State::Joined)
            return;
    }
}

void RealtimeChannel::socketLost()
{
    m_joinTimer.stop();
    m_rejoinTimer.stop();
    // No answer can arrive on a lost socket, so the leave counts as done and unsubscribe() need
    // not wait for its timeout.
    if (m_state == State::Leaving) {
        finishLeave();
    } else if (m_state == State::Joined || m_state == State::Joining) {
        // A channel that was still joining moves to Errored without a report, as its subscriber
        // was never told it was subscribed on this attempt.
        const bool wasJoined = m_state == State::Joined;
        m_state = State::Errored; // rejoined when the socket is back
        if (wasJoined)
            report(ChannelStatus::ChannelError, QStringLiteral("connection lost"));
    }
}

void RealtimeChannel::finishLeave()
{
    m_leaveRef.clear();
    if (m_state == State::Leaving)
        m_state = State::Closed;
    // Wakes unsubscribe(), which reports the closing.
    emit leaveFinished();
}

void RealtimeChannel::scheduleRejoin()
{
    if (!m_client)
        return;
    // The counter rises after use, so the first retry takes the first delay and later ones move
    // along the list.
    m_rejoinTimer.start(m_client->backoff(m_rejoinAttempt++));
}

void RealtimeChannel::report(ChannelStatus status, const QString& error)
{
    // The callback may delete the channel, and emitting from a deleted object would be undefined.
    QPointer<RealtimeChannel> self(this);
    if (m_statusCallback)
        m_statusCallback(status, error);
    if (self)
        emit statusChanged(status, error);
}

QCoro::Task<void> RealtimeChannel::unsubscribe()
{
    QPointer<RealtimeChannel> self(this);
    m_rejoinTimer.stop();
    m_joinTimer.stop();
    // Already closed: nothing is sent and no second Closed is reported.
    if (m_state == State::Closed)
        co_return;
    if (m_state != State::Leaving) {
        // A leave is worth sending only if the server may know of the join. An errored channel, or
        // one waiting for the socket, is closed on this side at once.
        const bool joinSent = (m_state == State::Joined || m_state == State::Joining) && m_client
                              && m_client->isConnected();
        if (!joinSent) {
            m_state = State::Closed;
            report(ChannelStatus::Closed);
            co_return;
        }
        m_state = State::Leaving;
        // handle() recognises the reply by this ref. A second unsubscribe() during the wait skips
        // this block and waits for the same signal.
        m_leaveRef = m_client->push(topic(), QStringLiteral("phx_leave"), json::object(), m_joinRef);
    }
    const auto timeout = m_client ? m_client->m_options.timeout : std::chrono::milliseconds(0);
    co_await qCoro(this, &RealtimeChannel::leaveFinished, timeout);
    // The channel may have been destroyed during the wait, so no member may be touched before this
    // check.
    if (!self)
        co_return;
    if (m_state == State::Leaving) {
        // No answer in time: the channel is closed on this side regardless.
        m_leaveRef.clear();
        m_state = State::Closed;
    }
    // Checked again because the channel may have been subscribed anew in the meantime.
    if (m_state == State::Closed)
        report(ChannelStatus::Closed);
}

// ---- RealtimeClient ----

RealtimeClient::RealtimeClient(QUrl projectUrl, QString apiKey, RealtimeOptions options, QObject* parent)
    : QObject(parent)
    , m_apiKey(std::move(apiKey))
    , m_token(m_apiKey)
    , m_options(std::move(options))
{
    // backoff() indexes up to size - 1, so the list must hold at least one delay.
    if (m_options.reconnectDelays.isEmpty())
        m_options.reconnectDelays = {std::chrono::milliseconds(1000)};
    QUrl url = projectUrl;
    url.setScheme(projectUrl.scheme() == u"https" ? QStringLiteral("wss") : QStringLiteral("ws"));
    QString base = url.path();
    // Without this, a project URL ending in "/" would give a path starting with "//realtime".
    while (base.endsWith(u'/'))
        base.chop(1);
    url.setPath(base + QStringLiteral("/realtime/v1/websocket"));
    // vsn=2.0.0 selects the Phoenix format in which a message is a five-element array, as push()
    // writes and onText() expects.
    url.setQuery(QStringLiteral("apikey=") + QString::fromLatin1(QUrl::toPercentEncoding(m_apiKey))
                     + QStringLiteral("&vsn=2.0.0"),
                 QUrl::StrictMode);
    m_endpoint = url;

    m_heartbeatTimer.setInterval(m_options.heartbeatInterval);
    m_reconnectTimer.setSingleShot(true);
    m_connectTimer.setSingleShot(true);
    connect(&m_heartbeatTimer, &QTimer::timeout, this, &RealtimeClient::heartbeat);
    connect(&m_reconnectTimer, &QTimer::timeout, this, &RealtimeClient::connectSocket);
    // Aborting brings the socket to the unconnected state, so a stalled attempt goes through
    // onStateChanged() and is retried like a lost connection.
    connect(&m_connectTimer, &QTimer::timeout, this, [this] {
        if (!m_open && m_socket)
            m_socket->abort();
    });
}

RealtimeClient::~RealtimeClient()
{
    m_manualClose = true;
    if (m_socket) {
        // Disconnected before the abort; otherwise the state change would run onStateChanged(),
        // and with it channel callbacks, in the middle of destruction.
        m_socket->disconnect(this);
        m_socket->abort();
    }
}

QWebSocket& RealtimeClient::socket()
{
    if (!m_socket) {
        m_socket = std::make_unique<QWebSocket>();
        connect(m_socket.get(), &QWebSocket::connected, this, &RealtimeClient::onConnected);
        connect(m_socket.get(), &QWebSocket::stateChanged, this, &RealtimeClient::onStateChanged);
        connect(m_socket.get(), &QWebSocket::textMessageReceived, this, &RealtimeClient::onText);
    }
    return *m_socket;
}

RealtimeChannel* RealtimeClient::channel(const QString& name)
{
    // The client becomes the parent. Each call makes a new channel, even for a name already in
    // use.
    auto* ch = new RealtimeChannel(this, name);
    m_channels.append(ch);
    return ch;
}

QList<RealtimeChannel*> RealtimeClient::channels() const { return m_channels; }

QCoro::Task<void> RealtimeClient::removeChannel(RealtimeChannel* channel)
{
    QPointer<RealtimeClient> self(this);
    QPointer<RealtimeChannel> ch(channel);
    if (!ch)
        co_return;
    co_await ch->unsubscribe();
    if (!self)
        co_return;
    // Compares the pointer value without following it, so this also works if the channel was
    // deleted during the wait.
    m_channels.removeAll(channel);
    if (ch)
        ch->deleteLater();
    if (m_channels.isEmpty())
        disconnectSocket();
}

QCoro::Task<void> RealtimeClient::removeAllChannels()
{
    // A copy, since removeChannel() takes entries out of m_channels while this loop runs.
    const QList<RealtimeChannel*> all = m_channels;
    for (RealtimeChannel* ch : all)
        co_await removeChannel(ch);
}

void RealtimeClient::connectSocket()
{
    m_manualClose = false;
    m_reconnectTimer.stop();
    // A socket still closing is left alone too; as m_manualClose is now false, onStateChanged()
    // schedules the reconnect once it has closed.
    if (socket().state() != QAbstractSocket::UnconnectedState)
        return;
    m_socket->open(QNetworkRequest(m_endpoint));
    m_connectTimer.start(m_options.timeout);
}

void RealtimeClient::disconnectSocket()
{
    // Set before closing, because onStateChanged() reads it to decide whether to reconnect.
    m_manualClose = true;
    m_reconnectTimer.stop();
    if (m_socket && m_socket->state() != QAbstractSocket::UnconnectedState)
        m_socket->close();
}

void RealtimeClient::setAuth(const QString& accessToken)
{
    const QString token = accessToken.isEmpty() ? m_apiKey : accessToken;
    if (token == m_token)
        return;
    m_token = token;
    // Joined channels get the new token at once; the others send the current one with their next
    // join.
    for (RealtimeChannel* ch : std::as_const(m_channels)) {
        if (ch->m_state == RealtimeChannel::State::Joined)
            push(ch->topic(), QStringLiteral("access_token"), json{{"access_token", toStd(m_token)}}, ch->m_joinRef);
    }
}

QString RealtimeClient::makeRef() { return QString::number(++m_ref); }

QString RealtimeClient::push(const QString& topic, const QString& event, const json& payload, const QString& joinRef,
                             QString ref)
{
    if (ref.isEmpty())
        ref = makeRef();
    // The ref is returned even though nothing was sent, so callers that wait for an answer need a
    // connection check or a timeout of their own.
    if (!m_open)
        return ref;
    // The order is join ref, ref, topic, event, payload; a heartbeat looks like
    // [null,"7","phoenix","heartbeat",{}].
    const json message{joinRef.isEmpty() ? json() : json(toStd(joinRef)), toStd(ref), toStd(topic), toStd(event),
                       payload};
    m_socket->sendTextMessage(toQString(message.dump()));
    return ref;
}

std::chrono::milliseconds RealtimeClient::backoff(int attempt) const
{
    // The last delay repeats: with 1, 2 and 5 seconds, attempts 0 to 3 wait 1, 2, 5 and 5.
    return m_options.reconnectDelays[std::min<qsizetype>(attempt, m_options.reconnectDelays.size() - 1)];
}

void RealtimeClient::onConnected()
{
    m_connectTimer.stop();
    // Must be set before the joins below, as push() drops messages while it is false.
    m_open = true;
    m_reconnectAttempt = 0;
    m_pendingHeartbeat.clear();
    m_heartbeatTimer.start();
    emit connected();
    const QList<RealtimeChannel*> all = m_channels;
    for (RealtimeChannel* ch : all) {
        if (ch->wantsJoin())
            ch->sendJoin();
    }
}

void RealtimeClient::onStateChanged(QAbstractSocket::SocketState state)
{
    if (state != QAbstractSocket::UnconnectedState)
        return;
    m_connectTimer.stop();
    m_heartbeatTimer.stop();
    m_pendingHeartbeat.clear();
    const bool wasOpen = m_open;
    // Cleared before the channels are told, so a push() from one of their callbacks does not write
    // to the dead socket.
    m_open = false;
    // Status callbacks may add or remove channels, so the loop runs over a copy.
    const QList<RealtimeChannel*> all = m_channels;
    for (RealtimeChannel* ch : all)
        ch->socketLost();
    // A failed attempt to connect also ends up here, but emits no disconnected().
    if (wasOpen)
        emit disconnected();
    if (!m_manualClose)
        scheduleReconnect();
}

void RealtimeClient::scheduleReconnect()
{
    // Keeps a wait already under way, and does not count it as another attempt.
    if (m_reconnectTimer.isActive())
        return;
    m_reconnectTimer.start(backoff(m_reconnectAttempt++));
}

void RealtimeClient::heartbeat()
{
    if (!m_pendingHeartbeat.isEmpty()) {
        // The last heartbeat went unanswered: the connection is dead even if TCP has not noticed.
        m_pendingHeartbeat.clear();
        if (m_socket)
            m_socket->abort();
        return;
    }
    // The answer has until the next tick of the timer to clear this ref.
    m_pendingHeartbeat = push(QStringLiteral("phoenix"), QStringLiteral("heartbeat"), json::object(), QString());
}

void RealtimeClient::onText(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    // Room above the row limit for the message envelope around a record.
    const json message = parseJsonBounded<json>(utf8.constBegin(), utf8.constEnd(), kMaxJsonDepth + 16);
    // Text that is not JSON or nests deeper than 528 levels comes back discarded, which is not an
    // array and so is dropped here.
    if (!message.is_array() || message.size() != 5 || !message[2].is_string() || !message[3].is_string())
        return;
    const QString joinRef = textAt(message, 0);
    const QString ref = textAt(message, 1);
    const QString topic = textAt(message, 2);
    const QString event = textAt(message, 3);
    const json& payload = message[4];
    // This topic belongs to the connection itself, so its messages are not passed to channels.
    if (topic == u"phoenix") {
        if (event == u"phx_reply" && ref == m_pendingHeartbeat)
            m_pendingHeartbeat.clear();
        return;
    }
    // Several channels may share a topic, and handling a message in one may delete another; the
    // QPointers turn null in that case.
    QList<QPointer<RealtimeChannel>> targets;
    for (RealtimeChannel* ch : std::as_const(m_channels)) {
        if (ch->topic() == topic)
            targets.append(ch);
    }
    for (const auto& ch : targets) {
        if (ch)
            ch->handle(joinRef, ref, event, payload);
    }
}

} // namespace supa
