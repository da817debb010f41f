#pragma once

// Supabase Realtime over one Phoenix websocket (protocol vsn 2.0.0): channels by topic,
// postgres_changes listeners, heartbeats, reconnect with back-off and rejoin.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

#include <memory>

#include <QCoroTask>

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <optional>

namespace supa {

class RealtimeClient;

enum class ChannelStatus { Subscribed, TimedOut, Closed, ChannelError };

struct RealtimeOptions {
    std::chrono::milliseconds heartbeatInterval{25000};
    // How long a connect, join or leave may wait for its answer.
    std::chrono::milliseconds timeout{10000};
    // Waits before reconnect (and rejoin) attempts; the last one repeats. Capped
    // at 5 s so that a restarted server has its subscribers back within 10 s.
    QList<std::chrono::milliseconds> reconnectDelays{std::chrono::milliseconds(1000), std::chrono::milliseconds(2000),
                                                     std::chrono::milliseconds(5000)};
};

// One topic on the realtime socket. Made by RealtimeClient::channel (or Client::channel).
class RealtimeChannel : public QObject {
    Q_OBJECT
public:
    // A change as {"schema","table","commit_timestamp","eventType","new","old","errors"};
    // "new" / "old" are {} where the event has no such row.
    using ChangeCallback = std::function<void(const nlohmann::ordered_json& change)>;
    using StatusCallback = std::function<void(ChannelStatus status, const QString& error)>;

    const QString& name() const { return m_name; }
    QString topic() const { return QStringLiteral("realtime:") + m_name; }
    bool isJoined() const { return m_state == State::Joined; }

    // Listens to row changes: event "INSERT", "UPDATE", "DELETE" or "*"; filter like
    // "collection_id=eq.abc" or empty. Add listeners before subscribe().
    RealtimeChannel& onPostgresChanges(const QString& event, const QString& schema, const QString& table,
                                       const QString& filter, ChangeCallback callback);
    // Joins the topic (connecting the socket first when needed); the callback hears every status.
    RealtimeChannel& subscribe(StatusCallback callback = {});
    // Leaves the topic and waits for the server's answer (or the timeout).
    QCoro::Task<void> unsubscribe();

Q_SIGNALS:
    void statusChanged(supa::ChannelStatus status, QString error);
    // Internal: the leave of this channel is over.
    void leaveFinished();

private:
    friend class RealtimeClient;
    enum class State { Closed, Joining, Joined, Leaving, Errored };
    struct Binding {
        QString event;
        QString schema;
        QString table;
        QString filter;
        ChangeCallback callback;
        std::optional<qint64> id;
    };

    RealtimeChannel(RealtimeClient* client, QString name);
    bool wantsJoin() const { return m_state == State::Joining || m_state == State::Joined || m_state == State::Errored; }
    void sendJoin();
    void handle(const QString& joinRef, const QString& ref, const QString& event, const nlohmann::ordered_json& payload);
    void handleJoinReply(const nlohmann::ordered_json& payload);
    void deliver(const nlohmann::ordered_json& payload);
    void socketLost();
    void finishLeave();
    void scheduleRejoin();
    void report(ChannelStatus status, const QString& error = {});

    QPointer<RealtimeClient> m_client;
    QString m_name;
    State m_state = State::Closed;
    QList<Binding> m_bindings;
    StatusCallback m_statusCallback;
    QString m_joinRef;
    QString m_leaveRef;
    QTimer m_joinTimer;
    QTimer m_rejoinTimer;
    int m_rejoinAttempt = 0;
};

// The realtime socket of a Client and its channels.
class RealtimeClient : public QObject {
    Q_OBJECT
public:
    RealtimeClient(QUrl projectUrl, QString apiKey, RealtimeOptions options = {}, QObject* parent = nullptr);
    ~RealtimeClient() override;

    // A new channel for topic "realtime:" + name (not joined yet).
    RealtimeChannel* channel(const QString& name);
    // Leaves the channel and drops it; the socket closes when no channel is left.
    QCoro::Task<void> removeChannel(RealtimeChannel* channel);
    QCoro::Task<void> removeAllChannels();
    QList<RealtimeChannel*> channels() const;

    void connectSocket();
    void disconnectSocket();
    bool isConnected() const { return m_open; }
    // The token joins carry; sent at once to every joined channel when it changes.
    void setAuth(const QString& accessToken);
    const QString& accessToken() const { return m_token; }
    QUrl endpoint() const { return m_endpoint; }

Q_SIGNALS:
    void connected();
    void disconnected();

private:
    friend class RealtimeChannel;
    QString makeRef();
    // Sends one message; returns its ref (a new one unless `ref` is given).
    QString push(const QString& topic, const QString& event, const nlohmann::ordered_json& payload,
                 const QString& joinRef, QString ref = {});
    std::chrono::milliseconds backoff(int attempt) const;
    void onConnected();
    void onStateChanged(QAbstractSocket::SocketState state);
    void onText(const QString& text);
    void heartbeat();
    void scheduleReconnect();
    QWebSocket& socket();

    QUrl m_endpoint;
    QString m_apiKey;
    QString m_token;
    RealtimeOptions m_options;
    // Made on the first connect: a socket's construction loads the TLS backend and
    // its certificates, which a client that never subscribes should not pay for.
    std::unique_ptr<QWebSocket> m_socket;
    QList<RealtimeChannel*> m_channels;
    bool m_open = false;
    bool m_manualClose = true;
    quint64 m_ref = 0;
    QString m_pendingHeartbeat;
    int m_reconnectAttempt = 0;
    QTimer m_heartbeatTimer;
    QTimer m_reconnectTimer;
    QTimer m_connectTimer;
};

} // namespace supa
