#include "usecases/details_filler.h"

#include <QPointer>

#include <algorithm>
#include <exception>

namespace kepto {

struct DetailsFiller::Functions {
    FetchFunction fetch;
    StoreFunction store;
};

DetailsFiller::DetailsFiller(FetchFunction fetch, StoreFunction store, int maxConcurrent, QObject* parent)
    : QObject(parent)
    , m_functions(std::make_shared<const Functions>(Functions{std::move(fetch), std::move(store)}))
    , m_maxConcurrent(std::max(1, maxConcurrent))
{
}

// Running downloads hold only a guarded pointer to the filler: they end on their own and
// touch nothing of it once it is gone.
DetailsFiller::~DetailsFiller() = default;

QString DetailsFiller::hostKey(const QString& url)
{
    // Without a host the download fails at once; such tasks share one key.
    return OgMetadataService::hostOf(url).value_or(QString());
}

void DetailsFiller::enqueue(QList<DetailsTask> tasks)
{
    for (DetailsTask& task : tasks) {
        const QString host = hostKey(task.url);
        std::deque<DetailsTask>& queue = m_waiting[host];
        if (queue.empty() && !m_busyHosts.contains(host))
            m_ready.push_back(host);
        queue.push_back(std::move(task));
        ++m_waitingCount;
    }
    startWhatFits();
}

void DetailsFiller::cancel()
{
    ++m_generation;
    m_waiting.clear();
    m_ready.clear();
    m_waitingCount = 0;
    m_runningReported = 0;
}

int DetailsFiller::pending() const { return m_waitingCount + m_runningReported; }

void DetailsFiller::startWhatFits()
{
    // A task that ends without waiting (an unusable address) ends inside run(), which
    // calls back here: the outer loop carries on instead, so the stack stays flat.
    if (m_starting)
        return;
    m_starting = true;
    while (m_running < m_maxConcurrent && !m_ready.empty()) {
        const QString host = m_ready.front();
        m_ready.pop_front();
        auto it = m_waiting.find(host);
        if (it == m_waiting.end() || it->empty())
            continue;
        DetailsTask task = std::move(it->front());
        it->pop_front();
        if (it->empty())
            m_waiting.erase(it);
        --m_waitingCount;
        m_busyHosts.insert(host);
        ++m_running;
        ++m_runningReported;
        run(QPointer<DetailsFiller>(this), m_functions, std::move(task), host, m_generation);
    }
    m_starting = false;
}

QCoro::Task<> DetailsFiller::run(QPointer<DetailsFiller> self, std::shared_ptr<const Functions> functions,
                                 DetailsTask task, QString host, quint64 generation)
{
    Fetched fetched;
    try {
        fetched = co_await functions->fetch(task.url);
    } catch (...) {
        fetched = Fetched{};
        fetched.ok = false;
        fetched.reason = QStringLiteral("페이지를 불러오지 못했어요");
    }
    // Gone, or cancelled meanwhile: the store may reach objects that went with the filler.
    if (!self || self->m_generation != generation) {
        if (self)
            self->ended(host, task, generation, false, {});
        co_return;
    }

    bool stored = true;
    try {
        co_await functions->store(task.itemId, fetched.metadata, task.setTitle);
    } catch (...) {
        stored = false;
    }
    if (!self)
        co_return;
    const bool ok = fetched.ok && stored;
    const QString reason = !fetched.ok ? fetched.reason
                         : !stored     ? QStringLiteral("정보를 저장하지 못했어요")
                                       : QString();
    self->ended(host, task, generation, ok, reason);
}

void DetailsFiller::ended(const QString& host, const DetailsTask& task, quint64 generation, bool ok,
                          const QString& reason)
{
    --m_running;
    m_busyHosts.remove(host);
    if (m_waiting.contains(host))
        m_ready.push_back(host);
    const bool reported = generation == m_generation;
    if (reported)
        --m_runningReported;
    // Start the next ones before reporting: a slot handler may enqueue or cancel.
    startWhatFits();
    if (!reported)
        return;
    QPointer<DetailsFiller> self(this);
    emit finished(task.itemId, ok, reason);
    if (self && pending() == 0)
        emit idle();
}

} // namespace kepto
