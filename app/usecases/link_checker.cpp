#include "usecases/link_checker.h"

#include "core/build_settings.h"
#include "repositories/link_health_repository.h"
#include "services/og_metadata_service.h"

#include <QCoroTimer>
#include <QLoggingCategory>
#include <QSet>

#include <deque>
#include <exception>

namespace kepto {

Q_LOGGING_CATEGORY(lcLinkCheck, "kepto.linkcheck", QtCriticalMsg)

LinkCheckStore LinkCheckStore::over(const LinkHealthRepository& repository)
{
    const LinkHealthRepository* r = &repository;
    return LinkCheckStore{
        [r](QDateTime checkedBefore, int limit) { return r->due(std::move(checkedBefore), limit); },
        [r](QString itemId, QDateTime expected, LinkHealth next) {
            return r->record(std::move(itemId), std::move(expected), std::move(next));
        },
    };
}

// One item's check, before it is stored.
struct LinkChecker::Checked {
    LinkToCheck link;
    QString host;
    LinkProbeResult result;
    QDateTime at;
};

namespace {

// Items of one run by host, each host's in the order they came (the longest unchecked first).
class HostQueues {
public:
    explicit HostQueues(const QList<LinkToCheck>& links)
    {
        for (const LinkToCheck& link : links) {
            const QString host = OgMetadataService::hostOf(link.url).value_or(QString());
            if (!m_queues.contains(host))
                m_order.push_back(host);
            m_queues[host].push_back(link);
        }
    }

    bool empty() const { return m_order.empty(); }

    // Up to `count` items of different hosts, hosts taken in turn.
    QList<QPair<QString, LinkToCheck>> takeRound(int count)
    {
        QList<QPair<QString, LinkToCheck>> round;
        std::deque<QString> rest;
        while (!m_order.empty()) {
            const QString host = m_order.front();
            m_order.pop_front();
            if (round.size() == count) {
                rest.push_back(host);
                continue;
            }
            std::deque<LinkToCheck>& queue = m_queues[host];
            round.append({host, queue.front()});
            queue.pop_front();
            if (queue.empty())
                m_queues.remove(host);
            else
                rest.push_back(host);
        }
        m_order = std::move(rest);
        return round;
    }

    // Takes every item of `host` out; how many there were.
    int drop(const QString& host)
    {
        const int count = int(m_queues.value(host).size());
        m_queues.remove(host);
        std::erase(m_order, host);
        return count;
    }

private:
    QHash<QString, std::deque<LinkToCheck>> m_queues;
    std::deque<QString> m_order;
};

// A failure that may have been this machine's network rather than the site.
bool unconfirmed(const LinkProbeResult& result)
{
    using Kind = LinkCheckOutcome::Kind;
    const Kind kind = result.outcome.kind;
    return !result.answered && (kind == Kind::failed || kind == Kind::nameNotFound || kind == Kind::tryLater);
}

constexpr qint64 kDaySecs = 24 * 3600;
// Attempts to store one verdict when other devices keep checking the same item.
constexpr int kRecordAttempts = 3;

} // namespace

LinkChecker::LinkChecker(LinkCheckStore store, Environment environment, Options options, QObject* parent)
    : QObject(parent)
    , m_store(std::move(store))
    , m_environment(std::move(environment))
    , m_options(std::move(options))
{
    if (!m_environment.now)
        m_environment.now = [] { return QDateTime::currentDateTimeUtc(); };
    if (!m_environment.pause)
        m_environment.pause = &LinkChecker::sleep;
    if (!m_environment.enabled)
        m_environment.enabled = [] { return true; };
    if (m_options.probe.userAgent.isEmpty())
        m_options.probe.userAgent = userAgent();
    m_options.maxConcurrent = std::max(1, m_options.maxConcurrent);
    m_schedule.setSingleShot(true);
    connect(&m_schedule, &QTimer::timeout, this, &LinkChecker::launchScheduledRun);
}

LinkChecker::LinkChecker(LinkCheckStore store, Environment environment, QObject* parent)
    : LinkChecker(std::move(store), std::move(environment), Options{}, parent)
{
}

// A run under way holds only a guarded pointer: it ends on its own once the checker is gone.
LinkChecker::~LinkChecker() { m_cancel.cancel(); }

QString LinkChecker::userAgent()
{
    QString agent = QStringLiteral("Kepto-LinkCheck/1.0");
    const QString home = settings::crawlerHomeUrl();
    if (!home.isEmpty())
        agent += QStringLiteral(" (+%1)").arg(home);
    return agent;
}

QCoro::Task<> LinkChecker::sleep(std::chrono::milliseconds duration) { co_await QCoro::sleepFor(duration); }

void LinkChecker::start()
{
    m_schedule.start(m_options.firstRunAfter);
}

void LinkChecker::stop()
{
    m_schedule.stop();
    ++m_generation;
    m_cancel.cancel();
    m_running = false;
}

void LinkChecker::launchScheduledRun()
{
    m_schedule.start(m_options.runEvery);
    [](QPointer<LinkChecker> self) -> QCoro::Task<> {
        try {
            co_await self->runOnce();
        } catch (const std::exception& error) {
            qCWarning(lcLinkCheck) << "run failed:" << error.what();
        }
    }(QPointer<LinkChecker>(this));
}

QCoro::Task<LinkChecker::Checked> LinkChecker::checkOne(QNetworkAccessManager* network, LinkToCheck link,
                                                       QString host, LinkProbeOptions options, QDateTime now,
                                                       QPointer<LinkProbeCancel> cancel)
{
    Checked checked{std::move(link), std::move(host), {}, now};
    checked.result = co_await probeLink(*network, checked.link.url, std::move(options), now, cancel);
    co_return checked;
}

QCoro::Task<> LinkChecker::store(QPointer<LinkChecker> self, const Checked& checked, quint64 generation,
                                 RunReport& report)
{
    LinkHealth base = checked.link.health;
    for (int attempt = 0; attempt < kRecordAttempts; ++attempt) {
        const LinkHealth next = judgeLinkCheck(base, checked.result.outcome, checked.at);
        LinkRecordResult result;
        try {
            result = co_await self->m_store.record(checked.link.itemId, base.checkedAt, next);
        } catch (const std::exception& error) {
            // Deleted or moved out of reach meanwhile: nothing to keep.
            qCInfo(lcLinkCheck) << "not stored:" << error.what();
            co_return;
        }
        if (!self || !self->current(generation))
            co_return;
        if (result.written) {
            ++report.checked;
            emit self->checked(checked.link.itemId, result.current);
            co_return;
        }
        // Another device checked it meanwhile: this check still counts, on top of that one.
        base = result.current;
    }
}

QCoro::Task<LinkChecker::RunReport> LinkChecker::runOnce()
{
    RunReport report;
    if (m_running || !m_environment.enabled())
        co_return report;
    m_running = true;
    QPointer<LinkChecker> self(this);
    const quint64 generation = m_generation;
    const auto stillWanted = [&] { return self && self->current(generation) && self->m_environment.enabled(); };

    QList<LinkToCheck> due;
    try {
        due = co_await m_store.due(m_environment.now().addSecs(-kDaySecs), m_options.itemsPerRun);
    } catch (...) {
        if (self && self->current(generation))
            self->m_running = false;
        throw;
    }
    HostQueues queues(due);
    // Failures without any answer are held until some host has answered in this run:
    // with no network at all, every link would fail the same way.
    bool anyAnswer = false;
    QList<Checked> held;

    while (!queues.empty() && stillWanted()) {
        const QDateTime now = m_environment.now();
        // Hosts that asked to be left alone wait for a later run.
        for (auto it = m_hostPausedUntil.begin(); it != m_hostPausedUntil.end();) {
            if (it.value() <= now) {
                it = m_hostPausedUntil.erase(it);
            } else {
                report.deferred += queues.drop(it.key());
                ++it;
            }
        }
        const QList<QPair<QString, LinkToCheck>> round = queues.takeRound(m_options.maxConcurrent);
        if (round.isEmpty())
            break;
        // Started together (a task runs until its first wait), awaited in turn.
        std::vector<QCoro::Task<Checked>> running;
        for (const auto& [host, link] : round)
            running.push_back(checkOne(m_environment.network, link, host, m_options.probe, now, &m_cancel));
        QList<Checked> results;
        for (QCoro::Task<Checked>& task : running)
            results.append(co_await task);
        if (!self || !self->current(generation))
            co_return report;

        for (Checked& checked : results) {
            const QDateTime& retryAfter = checked.result.outcome.retryAfter;
            if (retryAfter.isValid())
                m_hostPausedUntil.insert(checked.host, retryAfter);
            anyAnswer = anyAnswer || checked.result.answered;
            if (unconfirmed(checked.result) && !anyAnswer) {
                held.append(std::move(checked));
                continue;
            }
            co_await store(self, checked, generation, report);
            if (!self || !self->current(generation))
                co_return report;
        }
        if (anyAnswer) {
            for (const Checked& checked : std::exchange(held, {})) {
                co_await store(self, checked, generation, report);
                if (!self || !self->current(generation))
                    co_return report;
            }
        }
        if (!queues.empty() && stillWanted()) {
            co_await m_environment.pause(m_options.pauseBetweenRounds);
            if (!self || !self->current(generation))
                co_return report;
        }
    }

    if (!self || !self->current(generation))
        co_return report;
    // Nothing answered: one host failing may be that site, several failing alike is
    // more likely this machine being offline.
    QSet<QString> heldHosts;
    for (const Checked& checked : held)
        heldHosts.insert(checked.host);
    if (heldHosts.size() > 1) {
        report.offline = true;
        report.deferred += int(held.size());
    } else {
        for (const Checked& checked : held) {
            co_await store(self, checked, generation, report);
            if (!self || !self->current(generation))
                co_return report;
        }
    }
    m_running = false;
    emit runFinished(report);
    co_return report;
}

} // namespace kepto
