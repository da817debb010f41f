/*
 * Sends one HTTP request per call and blocks until the reply is complete. The table helpers only
 * shape the query, headers and body; they all end in send(), which runs the private coroutine and
 * returns status, body and headers as plain copies. A test user is signed in first, and the access
 * token from that session is handed to a client that keeps it for its whole life. Waiting runs a
 * Qt event loop, so a QCoreApplication must exist before any call.
 */
#pragma once

// A small synchronous /rest/v1 client for the REST and schema tests: raw
// query strings (each key and value percent-encoded here), raw bodies, and
// the answer as status, headers and JSON.

#include "support/localbase_env.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <QCoroNetworkReply>
#include <QCoroTask>

#include <initializer_list>
#include <memory>
#include <utility>

namespace kepto::test {

struct RestAnswer {
    // Stays 0 when no HTTP status was received, for example when the connection fails.
    int status = 0;
    QByteArray body;
    QList<QNetworkReply::RawHeaderPair> headers;

    // Parses the body anew on each call. An empty or malformed body gives a null document, so
    // rows() and object() are then empty; they are also empty when the body is of the other kind,
    // as with rows() on a single object.
    QJsonDocument json() const { return QJsonDocument::fromJson(body); }
    QJsonArray rows() const { return json().array(); }
    QJsonObject object() const { return json().object(); }
    QString code() const { return object().value("code").toString(); }
    // Header names are matched without regard to case. The first match wins, and a missing header
    // gives an empty array.
    QByteArray header(const QByteArray& name) const
    {
        for (const auto& [k, v] : headers)
            if (k.compare(name, Qt::CaseInsensitive) == 0)
                return v;
        return {};
    }
    // Values of `column` in the returned rows, in order.
    QStringList column(const QString& column) const
    {
        QStringList out;
        // A value that is not a string, such as a number or null, becomes an empty string, so this
        // suits text columns and uuids only.
        for (const auto& row : rows())
            out << row.toObject().value(column).toString();
        return out;
    }
};

using Params = std::initializer_list<std::pair<QString, QString>>;

// Builds "k=v&k=v" with every byte outside the unreserved set percent-encoded.
inline QByteArray encodeQuery(Params params)
{
    // Pairs keep their order and may repeat a key. For example, {"title", "eq.a&b"} becomes
    // title=eq.a%26b, so text in a value cannot start a new parameter.
    QByteArrayList parts;
    for (const auto& [k, v] : params)
        parts << QUrl::toPercentEncoding(k) + '=' + QUrl::toPercentEncoding(v);
    return parts.join('&');
}

class RestClient {
public:
    // `token` is a user's access token; empty means signed out (anon key as Bearer).
    RestClient(LocalbaseEnv env, QString token = {})
        : m_env(std::move(env))
        , m_token(token.isEmpty() ? m_env.anonKey : std::move(token))
    {
    }

    // The path is plain text and gets encoded later, but rawQuery must already be percent-encoded.
    // Tests use this directly when they need a query or body that the helpers would not produce.
    RestAnswer send(const QByteArray& method, const QString& path, const QByteArray& rawQuery = {},
                    const QByteArray& body = {}, const QList<std::pair<QByteArray, QByteArray>>& headers = {})
    {
        return QCoro::waitFor(sendAsync(method, path, rawQuery, body, headers));
    }

    // Params only refers to the caller's braced list, so it is encoded at once and must not be
    // stored.
    RestAnswer get(const QString& table, Params params, const QList<std::pair<QByteArray, QByteArray>>& headers = {})
    {
        return send("GET", "/" + table, encodeQuery(params), {}, headers);
    }
    // Asks for a bare object in place of a one-element array, so read the answer with object() and
    // not rows().
    RestAnswer single(const QString& table, Params params) { return get(table, params, {objectAccept()}); }
    // The body may be one object or an array of them for a bulk insert. With representation off,
    // no Prefer header asks for the written rows.
    RestAnswer insert(const QString& table, const QJsonValue& body, bool representation = true, Params params = {})
    {
        QList<std::pair<QByteArray, QByteArray>> headers = {{"Content-Type", "application/json"}};
        if (representation)
            headers << std::pair<QByteArray, QByteArray>{"Prefer", "return=representation"};
        return send("POST", "/" + table, encodeQuery(params), toJson(body), headers);
    }
    RestAnswer insertSingle(const QString& table, const QJsonObject& body)
    {
        return send("POST", "/" + table, "select=*", toJson(body),
                    {{"Content-Type", "application/json"}, {"Prefer", "return=representation"}, objectAccept()});
    }
    RestAnswer update(const QString& table, Params filters, const QJsonObject& body, bool representation = false)
    {
        QList<std::pair<QByteArray, QByteArray>> headers = {{"Content-Type", "application/json"}};
        if (representation)
            headers << std::pair<QByteArray, QByteArray>{"Prefer", "return=representation"};
        return send("PATCH", "/" + table, encodeQuery(filters), toJson(body), headers);
    }
    RestAnswer remove(const QString& table, Params filters)
    {
        return send("DELETE", "/" + table, encodeQuery(filters));
    }
    RestAnswer rpc(const QString& fn, const QJsonObject& args = {})
    {
        return send("POST", "/rpc/" + fn, {}, toJson(args), {{"Content-Type", "application/json"}});
    }

    static std::pair<QByteArray, QByteArray> objectAccept() { return {"Accept", "application/vnd.pgrst.object+json"}; }
    // A scalar or null turns into {}, because toObject() gives an empty object for it. To send a
    // body such as 42, pass the bytes to send().
    static QByteArray toJson(const QJsonValue& v)
    {
        if (v.isArray())
            return QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact);
        return QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact);
    }

private:
    // Parameters are taken by value because the coroutine is suspended while the request runs and
    // must own what it uses.
    QCoro::Task<RestAnswer> sendAsync(QByteArray method, QString path, QByteArray rawQuery, QByteArray body,
                                      QList<std::pair<QByteArray, QByteArray>> headers)
    {
        // Only the slash is left unencoded, so a "?" or "#" in a table name stays in the path:
        // /a?b is sent as /a%3Fb.
        QUrl url = QUrl::fromEncoded(m_env.url.toUtf8() + "/rest/v1" + QUrl::toPercentEncoding(path, "/"));
        if (!rawQuery.isEmpty())
            url.setQuery(QString::fromLatin1(rawQuery), QUrl::StrictMode);
        QNetworkRequest request(url);
        request.setRawHeader("apikey", m_env.anonKey.toUtf8());
        request.setRawHeader("Authorization", "Bearer " + m_token.toUtf8());
        // These come last, and setRawHeader() replaces an earlier value, so a caller can override
        // the two headers above.
        for (const auto& [k, v] : headers)
            request.setRawHeader(k, v);
        // The request reads its body from this device, so it has to outlive the reply. Being
        // declared first, it is destroyed after it.
        auto buffer = std::make_unique<QBuffer>();
        buffer->setData(body);
        buffer->open(QIODevice::ReadOnly);
        // Resumes when the reply has finished, also for 4xx and 5xx statuses, which come back as
        // ordinary answers and not as exceptions.
        std::unique_ptr<QNetworkReply> reply(co_await m_nam.sendCustomRequest(request, method, buffer.get()));
        RestAnswer answer;
        answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        answer.body = reply->readAll();
        answer.headers = reply->rawHeaderPairs();
        co_return answer;
    }

    // Must stay declared before m_token, whose initialiser reads m_env.anonKey.
    LocalbaseEnv m_env;
    QString m_token;
    QNetworkAccessManager m_nam;
};

// Signs a new user in by one-time code and gives a client acting as them.
struct TestUser {
    TestSession session;
    // Held by pointer because the client owns a QNetworkAccessManager and so cannot be copied or
    // moved, while TestUser is returned and moved.
    std::unique_ptr<RestClient> rest;

    // Throws std::runtime_error when the server refuses the sign-in.
    static TestUser create(const LocalbaseEnv& env, const QString& prefix)
    {
        QNetworkAccessManager nam;
        // An empty error text means success. The manager above serves only this sign-in; the
        // client made below has its own.
        auto [session, error] = QCoro::waitFor(signIn(nam, env, uniqueEmail(prefix)));
        if (!error.empty())
            throw std::runtime_error(error);
        TestUser user;
        user.session = session;
        user.rest = std::make_unique<RestClient>(env, user.session.accessToken);
        return user;
    }

private:
    // waitFor() of a task that throws never returns, so the failure travels as a value.
    static QCoro::Task<std::pair<TestSession, std::string>> signIn(QNetworkAccessManager& nam, LocalbaseEnv env, QString email)
    {
        try {
            co_return std::pair{co_await signInWithCode(nam, env, email), std::string()};
        } catch (const std::exception& e) {
            co_return std::pair{TestSession{}, std::string(e.what())};
        }
    }

public:
    const QString& id() const { return session.userId; }
};

} // namespace kepto::test
