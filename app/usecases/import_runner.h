#pragma once
// Runs imports: reads a file, plans it, stores its links many at a time, then fills in their page
// details in the background. A job is kept on disk from before its first write until its end, so a
// quit or a crash resumes where it stopped and never stores a link twice.

#include "interchange/import_file.h"
#include "models/collection.h"
#include "repositories/drafts.h"
#include "services/og_metadata_service.h"
#include "usecases/import_plan.h"

#include <QBitArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace kepto {

class DetailsFiller;
class SupabaseService;

// What an import needs from the backend; over() gives the real one, tests hand in their own.
struct ImportBackend {
    std::function<std::optional<QString>()> userId;
    std::function<QCoro::Task<QList<Collection>>()> listCollections;
    std::function<QCoro::Task<QHash<QString, SavedAddress>>(QStringList canonical)> findSaved;
    std::function<QCoro::Task<>(QList<CollectionDraft>)> insertCollections;
    std::function<QCoro::Task<>(QList<ItemDraft>)> insertItems;
    std::function<std::unique_ptr<DetailsFiller>(QObject* parent)> makeFiller;

    static ImportBackend over(SupabaseService& supabase);
};

// A link that did not make it in whole, for the report.
struct ImportFailure {
    QString url;
    QString reason;  // Korean
};

class ImportRunner : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)
    Q_PROPERTY(Phase phase READ phase NOTIFY progressChanged)
    Q_PROPERTY(int total READ total NOTIFY progressChanged)
    Q_PROPERTY(int stored READ stored NOTIFY progressChanged)
    Q_PROPERTY(int detailsTotal READ detailsTotal NOTIFY progressChanged)
    Q_PROPERTY(int detailsDone READ detailsDone NOTIFY progressChanged)
    Q_PROPERTY(int failed READ failed NOTIFY progressChanged)
    // "저장 N/M · 정보 N/M · 실패 N"
    Q_PROPERTY(QString progressLine READ progressLine NOTIFY progressChanged)
    // 0..1 over both phases.
    Q_PROPERTY(double fraction READ fraction NOTIFY progressChanged)

public:
    enum class Phase { Idle, Storing, Filling, Finished };
    Q_ENUM(Phase)

    // Rows per insert request.
    static constexpr int kBatchSize = 500;

    // Jobs are kept under `folder` (the app's data folder + "/imports").
    ImportRunner(ImportBackend backend, QString folder, QObject* parent = nullptr);
    ~ImportRunner() override;

    static QString defaultFolder();
    // The first pause before a lost connection is tried again (the second is four times as long).
    void setRetryDelay(std::chrono::milliseconds delay) { m_retryDelay = delay; }

    // Reads and recognises a file off the interface thread; FormatException with a Korean message
    // when it cannot be read as a whole.
    static QCoro::Task<interchange::ImportFile> readFile(QString path,
                                                         interchange::ReadLimits limits = {});
    // Looks up the user's collections and saved links and decides where each link goes.
    QCoro::Task<ImportPlan> plan(interchange::ImportFile file);

    // Stores the planned links and fills their details; completes when the job has ended (done,
    // cancelled or stopped by an error, which is thrown). `source` names the file in the report.
    QCoro::Task<> run(interchange::ImportFile file, ImportPlan plan, QString source);
    // Carries on the signed-in user's unfinished jobs, one after the other.
    QCoro::Task<> resumePending();
    // Stops the running job; what is stored stays.
    Q_INVOKABLE void cancel();

    bool running() const { return m_phase == Phase::Storing || m_phase == Phase::Filling; }
    Phase phase() const { return m_phase; }
    int total() const;
    int stored() const;
    int detailsTotal() const;
    int detailsDone() const;
    int failed() const;
    QString progressLine() const;
    double fraction() const;
    bool wasCancelled() const { return m_cancelled; }

    // The last job's links that failed, and the whole report as text (for saving).
    QList<ImportFailure> failures() const;
    QString reportText() const;

signals:
    void runningChanged();
    void progressChanged();
    void finished();

private:
    struct Job;

    QCoro::Task<> process(std::shared_ptr<Job> job);
    QCoro::Task<> storeAll(std::shared_ptr<Job> job);
    QCoro::Task<> storeBatch(std::shared_ptr<Job> job, int from, int to);
    QCoro::Task<> fillAll(std::shared_ptr<Job> job);
    void setPhase(Phase phase);
    void saveState(const Job& job, bool now);
    void forget(const Job& job);
    QString jobPath(const QUuid& id, const QString& suffix) const;

    ImportBackend m_backend;
    QString m_folder;
    std::shared_ptr<Job> m_job;
    std::shared_ptr<Job> m_last;
    Phase m_phase = Phase::Idle;
    bool m_cancelled = false;
    QPointer<DetailsFiller> m_filler;
    QElapsedTimer m_sinceSave;
    std::chrono::milliseconds m_retryDelay{1000};
};

}  // namespace kepto
