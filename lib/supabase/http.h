#pragma once

// Internal: one HTTP exchange on a QNetworkAccessManager, awaited as a coroutine.

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>

class QNetworkAccessManager;

namespace supa::detail {

// What came back: any HTTP status (2xx or not) is a response; only a failure
// to get one at all is a NetworkException.
struct HttpResponse {
    int status = 0;
    QByteArray body;
    QList<QNetworkReply::RawHeaderPair> headers;

    QByteArray header(const QByteArray& name) const;
    bool ok() const { return status >= 200 && status < 300; }
    // The body as JSON, or nullopt when it is empty or not JSON.
    std::optional<nlohmann::ordered_json> json() const;
};

// Sends `body` with `verb` and waits for the whole answer; throws NetworkException
// when the server cannot be reached, the connection breaks or `timeout` passes.
QCoro::Task<HttpResponse> send(QNetworkAccessManager* network, QNetworkRequest request, QByteArray verb,
                               QByteArray body, std::chrono::milliseconds timeout);

// `project` + "/" + path, with an already percent-encoded query (kept byte for byte).
QUrl endpoint(const QUrl& project, const QString& path, const QString& encodedQuery = {});

// The first non-empty text among `keys` of a JSON object ("" when none).
QString firstText(const nlohmann::ordered_json& object, std::initializer_list<const char*> keys);

QString toQString(const std::string& text);
std::string toStd(const QString& text);

} // namespace supa::detail
