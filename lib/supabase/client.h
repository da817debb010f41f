#pragma once

// The Supabase client: auth(), from(table), rpc(name, params), channel(name).

#include "supabase/auth.h"
#include "supabase/errors.h"
#include "supabase/query_builder.h"
#include "supabase/realtime.h"

#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <nlohmann/json.hpp>

#include <chrono>

namespace supa {

struct ClientOptions {
    // Where the auth session is kept between runs; empty keeps it in memory only.
    QString sessionFile;
    bool autoRefreshToken = true;
    AuthFlow authFlow = AuthFlow::Implicit;
    // Used for every HTTP request when given (not owned); else the client makes its own.
    QNetworkAccessManager* networkAccessManager = nullptr;
    std::chrono::milliseconds requestTimeout{30000};
    RealtimeOptions realtime;
};

class Client : public QObject {
    Q_OBJECT
public:
    // `url` is the project address (e.g. https://xyz.supabase.co), `anonKey` its public key.
    Client(QUrl url, QString anonKey, ClientOptions options = {}, QObject* parent = nullptr);
    ~Client() override;

    Auth& auth() { return *m_auth; }
    RealtimeClient& realtime() { return *m_realtime; }

    // REST access to one table or view.
    QueryBuilder from(const QString& table);
    // POST /rest/v1/rpc/<function> with the named arguments; execute() gives the function's result
    // (null for void functions).
    FilterBuilder rpc(const QString& function, const nlohmann::ordered_json& params = nlohmann::ordered_json::object());

    // A new realtime channel for topic "realtime:" + name.
    RealtimeChannel* channel(const QString& name) { return m_realtime->channel(name); }
    QCoro::Task<void> removeChannel(RealtimeChannel* channel) { return m_realtime->removeChannel(channel); }
    QCoro::Task<void> removeAllChannels() { return m_realtime->removeAllChannels(); }

    const QUrl& url() const { return m_url; }
    const QString& anonKey() const { return m_anonKey; }
    QNetworkAccessManager* networkAccessManager() const { return m_network; }

    // Sends a request the builders made: the session's token (refreshed before it expires, and
    // once more after a 401), PostgREST errors as PostgrestException.
    QCoro::Task<nlohmann::ordered_json> executeRest(RestRequest request);

private:
    QUrl m_url;
    QString m_anonKey;
    ClientOptions m_options;
    QPointer<QNetworkAccessManager> m_network;
    Auth* m_auth = nullptr;
    RealtimeClient* m_realtime = nullptr;
};

} // namespace supa
