#include "supabase/http.h"

#include "json_limits.h"

#include "supabase/errors.h"

#include <QCoroNetworkReply>
#include <QCoroTimer>
#include <QCoreApplication>
#include <QNetworkAccessManager>

#include <memory>

namespace supa::detail {

QByteArray HttpResponse::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

std::optional<nlohmann::ordered_json> HttpResponse::json() const
{
    if (body.trimmed().isEmpty())
        return std::nullopt;
    // Room above the row limit for the list around the rows.
    auto parsed = parseJsonBounded<nlohmann::ordered_json>(body.constBegin(), body.constEnd(), kMaxJsonDepth + 16);
    if (parsed.is_discarded())
        return std::nullopt;
    return parsed;
}

QCoro::Task<HttpResponse> send(QNetworkAccessManager* network, QNetworkRequest request, QByteArray verb,
                               QByteArray body, std::chrono::milliseconds timeout)
{
    request.setTransferTimeout(int(timeout.count()));
    struct Deleter {
        void operator()(QNetworkReply* reply) const { reply->deleteLater(); }
    };
    std::unique_ptr<QNetworkReply, Deleter> reply(
        body.isEmpty() && (verb == "GET" || verb == "DELETE")
            ? network->sendCustomRequest(request, verb)
            : network->sendCustomRequest(request, verb, body));
    // The request goes out now, not on the event loop's next turn: a caller
    // that keeps the thread busy (start-up building the window) would hold it.
    QCoreApplication::sendPostedEvents(reply.get(), QEvent::MetaCall);
    if (reply->isFinished()) {
        // A fast server can answer inside that kick. The caller still gets its answer on a later
        // turn of the loop, never from within its own call: code after the call runs first.
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    } else {
        co_await reply.get();
    }

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        if (reply->error() == QNetworkReply::OperationCanceledError)
            throw NetworkException(QStringLiteral("Request to %1 timed out").arg(request.url().host()));
        throw NetworkException(reply->errorString());
    }
    HttpResponse response;
    response.status = status.toInt();
    response.body = reply->readAll();
    response.headers = reply->rawHeaderPairs();
    co_return response;
}

QUrl endpoint(const QUrl& project, const QString& path, const QString& encodedQuery)
{
    QUrl url = project;
    QString base = project.path();
    while (base.endsWith(u'/'))
        base.chop(1);
    url.setPath(base + u'/' + path);
    url.setQuery(encodedQuery.isEmpty() ? QString() : encodedQuery, QUrl::StrictMode);
    url.setFragment(QString());
    return url;
}

QString firstText(const nlohmann::ordered_json& object, std::initializer_list<const char*> keys)
{
    if (!object.is_object())
        return {};
    for (const char* key : keys) {
        auto it = object.find(key);
        if (it != object.end() && it->is_string() && !it->get_ref<const std::string&>().empty())
            return toQString(it->get<std::string>());
    }
    return {};
}

QString toQString(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

std::string toStd(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    return std::string(utf8.constData(), size_t(utf8.size()));
}

} // namespace supa::detail
