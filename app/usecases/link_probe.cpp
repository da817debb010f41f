/*
 * Probes one web address and turns what comes back into a verdict. probeLink drives a loop in
 * which send makes one request at a time, HEAD first and GET once HEAD proves unreliable,
 * following redirects hop by hop. Inside send, handlers for timeout, cancellation and arriving
 * headers note what happened in a shared ReplyState before they abort, so the reason survives the
 * abort. The verdict's answered flag tells whether a server gave an HTTP status, as opposed to a
 * failure on the way there.
 */
#include "usecases/link_probe.h"

#include "core/canonical_url.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <memory>

namespace kepto {
namespace {

// The awaiting coroutine can resume from within the reply's own finished signal, where deleting it
// outright would destroy an object that is still emitting.
struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

// Applied to the given address and again to every redirect target, so a hop to another scheme,
// such as mailto:, ends the probe.
bool isWebAddress(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && !url.host().isEmpty();
}

// Other 3xx answers, such as 304, are not followed and count as the page being there.
bool isRedirect(int status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

// Answers to HEAD that many servers give while GET works.
bool headIsOdd(int status)
{
    // Statuses left out are believed straight from HEAD: a 410 means gone and a 429 is obeyed
    // without a second request.
    return status == 400 || status == 403 || status == 404 || status == 405 || status == 501 || status >= 500;
}

// How long a host that asked for a pause without saying how long is left alone.
constexpr qint64 kDefaultPauseSecs = 3600;
// Longer requests for a pause are cut to this.
constexpr qint64 kLongestPauseSecs = 24 * 3600;

// status, location and retryAfter are filled only for answered; error only for nameNotFound,
// timedOut and failed.
struct Reply {
    enum class Result { answered, nameNotFound, timedOut, failed, cancelled };
    Result result = Result::failed;
    int status = 0;
    QByteArray location;
    QByteArray retryAfter;
    QString error;
};

// Shared between send and its signal handlers, which stay connected until the reply is deleted and
// so may outlive the coroutine's frame.
struct ReplyState {
    bool timedOut = false;
    bool cancelled = false;
    bool headRead = false;
    int status = 0;
    QByteArray location;
    QByteArray retryAfter;
};

QString connectionFailure(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("연결이 거부됐어요");
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("연결이 끊겼어요");
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("보안 연결에 실패했어요");
    default:
        return QStringLiteral("연결하지 못했어요");
    }
}

// The status attribute is set only once an HTTP response has come in, so headRead separates an
// answer, even a 404, from a connection that never got one.
void readHead(QNetworkReply* reply, ReplyState& state)
{
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return;
    state.headRead = true;
    state.status = status.toInt();
    state.location = reply->rawHeader("Location");
    state.retryAfter = reply->rawHeader("Retry-After");
}

// Makes a single request and never follows a redirect. The network manager is held by reference
// and must outlive the task.
QCoro::Task<Reply> send(QNetworkAccessManager& network, QUrl url, bool head, LinkProbeOptions options,
                        QPointer<LinkProbeCancel> cancel)
{
    QNetworkRequest request(url);
    request.setRawHeader("User-Agent", options.userAgent.toUtf8());
    // Followed by hand, so each hop is seen and permanent ones are told apart.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // The manager's cookies are neither sent nor changed by a check.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    std::unique_ptr<QNetworkReply, DeleteLater> reply(head ? network.head(request) : network.get(request));
    QNetworkReply* r = reply.get();
    auto state = std::make_shared<ReplyState>();

    auto* timer = new QTimer(r);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, r, [r, state] {
        if (r->isFinished())
            return;
        state->timedOut = true;
        r->abort();
    });
    // The limit holds for each request, not the whole probe: two redirects and a final GET make
    // four requests, each with its own full timeout.
    timer->start(options.timeout);
    if (!head) {
        // The headers say all a check needs: the body is never read.
        QObject::connect(r, &QNetworkReply::metaDataChanged, r, [r, state] {
            // The headers are copied before the abort, which is queued so that the reply is not
            // torn down inside its own signal.
            readHead(r, *state);
            if (state->headRead)
                QMetaObject::invokeMethod(r, [r] { if (!r->isFinished()) r->abort(); }, Qt::QueuedConnection);
        });
    }
    if (cancel) {
        QObject::connect(cancel.data(), &LinkProbeCancel::cancelled, r, [r, state] {
            if (r->isFinished())
                return;
            state->cancelled = true;
            r->abort();
        });
    }
    if (!r->isFinished())
        co_await r;
    timer->stop();

    if (!state->headRead)
        readHead(r, *state);
    Reply answer;
    // The order of these tests matters: a cancelled request is reported as such even if headers
    // came, and headers outrank a timeout or the error left by the deliberate abort of a GET.
    if (state->cancelled) {
        answer.result = Reply::Result::cancelled;
        co_return answer;
    }
    if (state->headRead) {
        answer.result = Reply::Result::answered;
        answer.status = state->status;
        answer.location = state->location;
        answer.retryAfter = state->retryAfter;
        co_return answer;
    }
    if (state->timedOut) {
        answer.result = Reply::Result::timedOut;
        answer.error = QStringLiteral("응답이 없어요 (시간 초과)");
    } else if (r->error() == QNetworkReply::HostNotFoundError) {
        answer.result = Reply::Result::nameNotFound;
        answer.error = QStringLiteral("주소를 찾을 수 없어요");
    } else {
        answer.result = Reply::Result::failed;
        answer.error = connectionFailure(r->error());
    }
    co_return answer;
}

// When a host that answered `header` may be asked again; a pause of an hour when it
// gave none it could be read from.
QDateTime pauseEnd(const QByteArray& header, const QDateTime& now)
{
    const QByteArray text = header.trimmed();
    qint64 secs = kDefaultPauseSecs;
    bool isNumber = false;
    const qint64 seconds = text.toLongLong(&isNumber);
    // "120" gives two minutes and "172800" is cut to one day. A date already past gives no pause,
    // while a negative number or unreadable text falls back to an hour.
    if (isNumber && seconds >= 0) {
        secs = seconds;
    } else if (!text.isEmpty()) {
        const QDateTime at = QDateTime::fromString(QString::fromLatin1(text), Qt::RFC2822Date);
        if (at.isValid())
            secs = now.secsTo(at);
    }
    return now.addSecs(std::clamp<qint64>(secs, 0, kLongestPauseSecs));
}

LinkProbeResult outcome(LinkCheckOutcome::Kind kind, QString error, bool answered)
{
    LinkProbeResult result;
    result.outcome.kind = kind;
    result.outcome.error = std::move(error);
    result.answered = answered;
    return result;
}

} // namespace

QCoro::Task<LinkProbeResult> probeLink(QNetworkAccessManager& network, QString address, LinkProbeOptions options,
                                       QDateTime now, QPointer<LinkProbeCancel> cancel)
{
    using Kind = LinkCheckOutcome::Kind;
    // Strict parsing makes a malformed address invalid, hence skipped, instead of letting Qt
    // repair it.
    QUrl url(address.trimmed(), QUrl::StrictMode);
    if (!isWebAddress(url))
        co_return outcome(Kind::skipped, QStringLiteral("웹 주소가 아니라 확인하지 않아요"), false);

    bool head = true;
    bool permanentSoFar = true;
    QUrl movedTo;
    // Ends in bounded steps: the switch to GET happens at most once and stays for later hops, and
    // each redirect counts towards maxRedirects.
    for (int redirects = 0;;) {
        const Reply reply = co_await send(network, url, head, options, cancel);
        switch (reply.result) {
        case Reply::Result::answered:
            break;
        case Reply::Result::cancelled:
            co_return outcome(Kind::tryLater, QStringLiteral("취소됨"), false);
        case Reply::Result::nameNotFound:
            co_return outcome(Kind::nameNotFound, reply.error, false);
        case Reply::Result::timedOut:
            co_return outcome(Kind::tryLater, reply.error, false);
        case Reply::Result::failed:
            co_return outcome(Kind::failed, reply.error, false);
        }

        const int status = reply.status;
        if (isRedirect(status)) {
            if (redirects == options.maxRedirects)
                co_return outcome(Kind::failed, QStringLiteral("다른 주소로 너무 여러 번 넘어가요"), true);
            // A relative Location is resolved against the current hop. An empty one would resolve
            // to the same address, so it is refused.
            const QUrl next = url.resolved(QUrl(QString::fromUtf8(reply.location)));
            if (reply.location.isEmpty() || !isWebAddress(next))
                co_return outcome(Kind::failed, QStringLiteral("넘어가는 주소가 잘못됐어요"), true);
            // Only the unbroken run of permanent hops from the start counts: with 301 to B, 302 to
            // C, 301 to D, movedTo stays B.
            if (permanentSoFar && (status == 301 || status == 308))
                movedTo = next;
            else
                permanentSoFar = false;
            url = next;
            ++redirects;
            continue;
        }
        if (head && headIsOdd(status)) {
            head = false;
            continue;
        }
        // A 503 gets here only from GET, and without Retry-After it falls through to a plain
        // failure.
        if (status == 429 || (status == 503 && !reply.retryAfter.isEmpty())) {
            LinkProbeResult result = outcome(Kind::tryLater, QStringLiteral("사이트가 나중에 오라고 해요 (HTTP %1)").arg(status), true);
            result.outcome.retryAfter = pauseEnd(reply.retryAfter, now);
            co_return result;
        }
        // A login or a wall against robots still shows the page exists.
        if (status >= 400 && status != 401 && status != 403) {
            const QString what = status == 404 || status == 410 ? QStringLiteral("페이지가 없어요")
                                                                : QStringLiteral("페이지를 열 수 없어요");
            co_return outcome(Kind::failed, QStringLiteral("%1 (HTTP %2)").arg(what).arg(status), true);
        }
        // A move that canonicalUrl evens out, or one that leads back to the start, counts as
        // reached.
        if (movedTo.isValid() && canonicalUrl(movedTo.toString()) != canonicalUrl(address)) {
            LinkProbeResult result = outcome(Kind::moved, {}, true);
            result.outcome.movedTo = movedTo.toString();
            co_return result;
        }
        co_return outcome(Kind::reached, {}, true);
    }
}

} // namespace kepto
