#pragma once

#include "services/og_metadata_service.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <QCoroTask>

#include <deque>
#include <functional>
#include <memory>

namespace kepto {

// One item whose page details are to be filled in.
struct DetailsTask {
    QString itemId;
    QString url;
    bool setTitle = false; // the item has no title of its own
};

// Fills in page details in the background: downloads a few pages at a time, never two at
// once from the same host, and stores what each page gave. Every enqueued task ends in
// exactly one finished() unless cancelled; idle() follows when nothing is left. Delete it
// with deleteLater() from its own signals' handlers.
class DetailsFiller : public QObject {
    Q_OBJECT
public:
    using Fetched = OgFetched;
    using FetchFunction = std::function<QCoro::Task<Fetched>(QString url)>;
    using StoreFunction = std::function<QCoro::Task<>(QString itemId, OgMetadata details, bool setTitle)>;

    static constexpr int kDefaultConcurrency = 4;

    DetailsFiller(FetchFunction fetch, StoreFunction store, int maxConcurrent = kDefaultConcurrency,
                  QObject* parent = nullptr);
    ~DetailsFiller() override;

    // Adds tasks behind those already waiting; starts what the limits allow at once.
    void enqueue(QList<DetailsTask> tasks);
    // Forgets the waiting tasks and the outcome of the running ones: no finished() follows
    // for any of them. A running download still holds its host until it ends, and a store
    // already under way may still complete.
    void cancel();
    // Tasks not yet finished: waiting and running.
    int pending() const;

signals:
    // A task ended: ok when the page was read and stored; otherwise why not, for the user.
    void finished(QString itemId, bool ok, QString reason);
    // The last pending task has ended.
    void idle();

private:
    struct Functions;
    static QCoro::Task<> run(QPointer<DetailsFiller> self, std::shared_ptr<const Functions> functions,
                             DetailsTask task, QString host, quint64 generation);
    void startWhatFits();
    void ended(const QString& host, const DetailsTask& task, quint64 generation, bool ok, const QString& reason);
    static QString hostKey(const QString& url);

    std::shared_ptr<const Functions> m_functions;
    int m_maxConcurrent;
    // Waiting tasks by host, and the hosts with waiting tasks and nothing running, in
    // the order they became ready.
    QHash<QString, std::deque<DetailsTask>> m_waiting;
    std::deque<QString> m_ready;
    QSet<QString> m_busyHosts;
    int m_waitingCount = 0;
    int m_running = 0;         // downloads under way, reported or not
    int m_runningReported = 0; // of those, the ones whose outcome is still wanted
    quint64 m_generation = 0;  // bumped by cancel(): older runs are not reported
    bool m_starting = false;
};

} // namespace kepto
