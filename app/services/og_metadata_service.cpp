#include "services/og_metadata_service.h"

#include "core/build_settings.h"

#include <QCoroFuture>
#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>

namespace kepto {
namespace {

OgMetadataService::Options g_options;

// The client lives as long as the process: destroying it after the
// application object is gone would crash, and nothing needs it closed.
QNetworkAccessManager& client()
{
    // A network access manager may only be used from the thread that made it.
    thread_local QNetworkAccessManager* manager = new QNetworkAccessManager;
    return *manager;
}

struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

bool isHttpScheme(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

bool isJsonContentType(const QByteArray& header)
{
    const QByteArray mime = header.split(';').first().trimmed().toLower();
    return mime == "application/json" || mime == "text/json" || mime.endsWith("+json");
}

constexpr int kMaxRedirects = 5;

bool isRedirectStatus(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// What one request (without following redirects) gave.
struct Answer {
    bool received = false; // a complete response, or one cut at the size cap
    QString failure;       // why not, when not received
    int status = 0;
    QByteArray contentType;
    QByteArray location;
    QByteArray body;
};

struct ReadState {
    QByteArray body;
    bool capped = false;
    bool timedOut = false;
};

QString failedBecause(const QString& reason)
{
    return QStringLiteral("페이지를 불러오지 못했어요 (%1)").arg(reason);
}

// The user-facing reason of a transfer that ended in an error.
QString transferFailure(QNetworkReply::NetworkError error, int status)
{
    if (status >= 400)
        return failedBecause(QStringLiteral("HTTP %1").arg(status));
    switch (error) {
    case QNetworkReply::HostNotFoundError:
        return failedBecause(QStringLiteral("주소를 찾을 수 없음"));
    case QNetworkReply::ConnectionRefusedError:
        return failedBecause(QStringLiteral("연결 거부"));
    case QNetworkReply::RemoteHostClosedError:
        return failedBecause(QStringLiteral("연결 끊김"));
    case QNetworkReply::TimeoutError:
        return failedBecause(QStringLiteral("시간 초과"));
    case QNetworkReply::SslHandshakeFailedError:
        return failedBecause(QStringLiteral("보안 연결 실패"));
    default:
        return failedBecause(QStringLiteral("연결 실패"));
    }
}

QCoro::Task<Answer> getOnce(QUrl url, OgMetadataService::Options limits)
{
    QNetworkRequest request(url);
    request.setRawHeader("User-Agent", OgMetadataService::userAgent().toUtf8());
    // Redirects are followed one request at a time by the caller: Qt 6.4's own
    // following sometimes sends a request twice on a kept-alive connection and
    // would refuse https to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Fetches share the client but nothing else: no cookies carry over.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);

    std::unique_ptr<QNetworkReply, DeleteLater> reply(client().get(request));
    QNetworkReply* r = reply.get();
    auto state = std::make_shared<ReadState>();

    // One timer serves both limits: the connect limit while a connection is being
    // made, then the receive limit, restarted whenever the server shows signs of life.
    auto* timer = new QTimer(r);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, r, [r, state] {
        state->timedOut = true;
        r->abort();
    });
    const auto connecting = [timer, ms = limits.connectTimeoutMs] { timer->start(ms); };
    const auto receiving = [timer, ms = limits.receiveTimeoutMs] { timer->start(ms); };
    QObject::connect(r, &QNetworkReply::socketStartedConnecting, timer, connecting);
    QObject::connect(r, &QNetworkReply::requestSent, timer, receiving);
    QObject::connect(r, &QNetworkReply::metaDataChanged, timer, receiving);
    QObject::connect(r, &QNetworkReply::downloadProgress, timer, receiving);
    QObject::connect(r, &QNetworkReply::readyRead, r, [r, state, receiving, cap = limits.maxBodyBytes] {
        receiving();
        if (state->capped) {
            r->readAll();
            return;
        }
        state->body += r->read(cap - state->body.size());
        if (state->body.size() >= cap) {
            // Aborting from inside readyRead would finish the reply under our feet.
            state->capped = true;
            QMetaObject::invokeMethod(r, &QNetworkReply::abort, Qt::QueuedConnection);
        }
    });
    connecting();

    co_await r;
    timer->stop();

    Answer answer;
    const QVariant status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!state->capped) {
        // Error statuses (400 and up) count as errors here as well.
        if (r->error() != QNetworkReply::NoError) {
            answer.failure = state->timedOut ? failedBecause(QStringLiteral("시간 초과"))
                                             : transferFailure(r->error(), status.isValid() ? status.toInt() : 0);
            co_return answer;
        }
        state->body += r->read(limits.maxBodyBytes - state->body.size());
    }
    if (!status.isValid()) {
        answer.failure = failedBecause(QStringLiteral("응답 없음"));
        co_return answer;
    }
    answer.received = true;
    answer.status = status.toInt();
    answer.contentType = r->rawHeader("Content-Type");
    answer.location = r->rawHeader("Location");
    answer.body = std::move(state->body);
    co_return answer;
}

// The page body; none with the reason when the download failed in any way. A
// download that worked but gave nothing to read (no body, JSON) has neither.
struct Download {
    std::optional<QByteArray> body;
    QString failure;
};

QCoro::Task<Download> download(QString address)
{
    const QString unusable = QStringLiteral("열 수 없는 주소예요");
    QUrl url(address);
    if (!url.isValid() || !isHttpScheme(url) || url.host().isEmpty())
        co_return Download{std::nullopt, unusable};
    const OgMetadataService::Options limits = g_options;

    for (int redirects = 0;; ++redirects) {
        Answer answer = co_await getOnce(url, limits);
        if (!answer.received)
            co_return Download{std::nullopt, answer.failure};
        if (isRedirectStatus(answer.status)) {
            if (answer.location.isEmpty() || redirects == kMaxRedirects)
                co_return Download{std::nullopt, failedBecause(QStringLiteral("전달이 너무 많음"))};
            url = url.resolved(QUrl(QString::fromUtf8(answer.location)));
            if (!url.isValid() || !isHttpScheme(url) || url.host().isEmpty())
                co_return Download{std::nullopt, failedBecause(QStringLiteral("잘못된 전달 주소"))};
            continue;
        }
        if (answer.status >= 400)
            co_return Download{std::nullopt, failedBecause(QStringLiteral("HTTP %1").arg(answer.status))};
        if (isJsonContentType(answer.contentType) || answer.body.isEmpty())
            co_return Download{};
        co_return Download{std::move(answer.body), {}};
    }
}

} // namespace

QCoro::Task<OgMetadata> OgMetadataService::fetch(QString url)
{
    OgFetched fetched = co_await fetchReporting(std::move(url));
    co_return std::move(fetched.metadata);
}

QCoro::Task<OgFetched> OgMetadataService::fetchReporting(QString url)
{
    OgFetched result;
    result.metadata.siteName = hostOf(url);
    // Plain statements around each co_await: g++ 12 mishandles temporaries of
    // co_await expressions nested in conditions and co_return.
    Download downloaded;
    try {
        downloaded = co_await download(url);
    } catch (...) {
        downloaded = Download{std::nullopt, failedBecause(QStringLiteral("연결 실패"))};
    }
    if (!downloaded.failure.isEmpty()) {
        result.ok = false;
        result.reason = downloaded.failure;
    }
    if (!downloaded.body)
        co_return result;
    // Parsing a large or deeply nested page takes a while: keep it off the event loop.
    QFuture<OgMetadata> parsed = QtConcurrent::run(&OgMetadataService::parseHtml, std::move(*downloaded.body), url);
    try {
        result.metadata = co_await parsed;
    } catch (...) {
    }
    co_return result;
}

QString OgMetadataService::userAgent()
{
    return QStringLiteral("Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 "
                          "KeptoBot/1.0 (+")
        + settings::crawlerHomeUrl() + QLatin1Char(')');
}

OgMetadataService::Options OgMetadataService::options() { return g_options; }

void OgMetadataService::setOptionsForTesting(const Options& options) { g_options = options; }

} // namespace kepto
