#pragma once

#include "core/link_health.h"
#include "usecases/link_probe.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <QCoroTask>

#include <chrono>
#include <functional>

class QNetworkAccessManager;

namespace kepto {

class LinkHealthRepository;

// Where the checker reads what is due and stores its verdicts.
struct LinkCheckStore {
    // Up to `limit` items not checked since `checkedBefore`, the longest unchecked first.
    std::function<QCoro::Task<QList<LinkToCheck>>(QDateTime checkedBefore, int limit)> due;
    // Stores `next` unless the item's stored check time is no longer `expectedCheckedAt`.
    std::function<QCoro::Task<LinkRecordResult>(QString itemId, QDateTime expectedCheckedAt, LinkHealth next)> record;

    // The backend's table, through `repository` (which must outlive the store).
    static LinkCheckStore over(const LinkHealthRepository& repository);
};

// Checks the signed-in user's links in the background, politely: each item at most
// once a day, a few requests at a time and never two at once on one host, a pause
// between rounds, a host's request to wait honoured, and nothing at all while
// switched off. Verdicts follow judgeLinkCheck.
class LinkChecker : public QObject {
    Q_OBJECT
public:
    struct Options {
        int maxConcurrent = 4;
        int itemsPerRun = 200;
        std::chrono::milliseconds pauseBetweenRounds{3000};
        // How long after start() the first run begins, and how often runs follow.
        std::chrono::milliseconds firstRunAfter{std::chrono::minutes(3)};
        std::chrono::milliseconds runEvery{std::chrono::hours(4)};
        // An empty User-Agent is userAgent().
        LinkProbeOptions probe;
    };
    // What the checker reaches outside itself; tests hand in their own clock and pause.
    struct Environment {
        QNetworkAccessManager* network = nullptr; // not owned
        // Unset: the system clock, a timer, always on.
        std::function<QDateTime()> now;
        std::function<QCoro::Task<>(std::chrono::milliseconds)> pause;
        // The user's switch; read before every round.
        std::function<bool()> enabled;
    };
    // What one run did.
    struct RunReport {
        int checked = 0;  // verdicts stored
        int deferred = 0; // left for a later run: host asked to wait, or no host answered at all
        bool offline = false; // network failures on every host and no answer: nothing stored for them
    };

    LinkChecker(LinkCheckStore store, Environment environment, Options options, QObject* parent = nullptr);
    LinkChecker(LinkCheckStore store, Environment environment, QObject* parent = nullptr);
    ~LinkChecker() override;

    // "Kepto-LinkCheck/<version>" and, when one is configured, the crawler's home page.
    static QString userAgent();
    // The items that were due, checked and recorded. Does nothing while switched off or
    // while another run is under way; stops early when stop() is called.
    QCoro::Task<RunReport> runOnce();
    // Runs a while from now, then every few hours, until stop().
    void start();
    // Ends the schedule and the run under way: requests are aborted, nothing more is stored.
    void stop();
    bool isScheduled() const { return m_schedule.isActive(); }

    // The settings key of the switch, a boolean (on when missing).
    static constexpr const char* kEnabledKey = "link_check_enabled";

signals:
    // A verdict was stored for the item.
    void checked(QString itemId, kepto::LinkHealth health);
    void runFinished(kepto::LinkChecker::RunReport report);

private:
    struct Run;
    struct Checked;
    static QCoro::Task<> sleep(std::chrono::milliseconds duration);
    static QCoro::Task<Checked> checkOne(QNetworkAccessManager* network, LinkToCheck link, QString host,
                                         LinkProbeOptions options, QDateTime now, QPointer<LinkProbeCancel> cancel);
    QCoro::Task<> store(QPointer<LinkChecker> self, const Checked& checked, quint64 generation, RunReport& report);
    bool current(quint64 generation) const { return generation == m_generation; }
    void launchScheduledRun();

    LinkCheckStore m_store;
    Environment m_environment;
    Options m_options;
    QTimer m_schedule;
    LinkProbeCancel m_cancel;
    QHash<QString, QDateTime> m_hostPausedUntil;
    quint64 m_generation = 0;
    bool m_running = false;
};

} // namespace kepto
