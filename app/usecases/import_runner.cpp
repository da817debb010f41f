#include "usecases/import_runner.h"

#include "core/canonical_url.h"
#include "core/errors.h"
#include "models/timestamp.h"
#include "repositories/collection_repository.h"
#include "repositories/item_repository.h"
#include "services/supabase_service.h"
#include "usecases/details_filler.h"

#include "supabase/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QLockFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtConcurrent>

#include <QCoroFuture>
#include <QCoroSignal>
#include <QCoroTimer>

#include <chrono>

namespace kepto {

using nlohmann::ordered_json;

namespace {

constexpr int kJobVersion = 1;

ordered_json text(const std::optional<QString>& value)
{
    return value ? ordered_json(value->toStdString()) : ordered_json(nullptr);
}

std::optional<QString> textOf(const ordered_json& row, const char* key)
{
    const auto found = row.find(key);
    if (found == row.end() || !found->is_string())
        return std::nullopt;
    return QString::fromStdString(found->get<std::string>());
}

ordered_json toJson(const CollectionDraft& draft)
{
    ordered_json row{{"id", draft.id.toStdString()},
                     {"name", draft.name.toStdString()},
                     {"icon", draft.icon.toStdString()},
                     {"color", draft.color.toStdString()}};
    if (draft.position)
        row["position"] = *draft.position;
    return row;
}

CollectionDraft collectionFrom(const ordered_json& row)
{
    CollectionDraft draft;
    draft.id = textOf(row, "id").value_or(QString());
    draft.name = textOf(row, "name").value_or(QString());
    draft.icon = textOf(row, "icon").value_or(QString());
    draft.color = textOf(row, "color").value_or(QString());
    if (row.contains("position") && row["position"].is_number_integer())
        draft.position = row["position"].get<int>();
    return draft;
}

ordered_json toJson(const ItemDraft& draft)
{
    ordered_json tags = ordered_json::array();
    for (const QString& tag : draft.tags)
        tags.push_back(tag.toStdString());
    ordered_json row{{"id", draft.id.toStdString()},
                     {"collection_id", draft.collectionId.toStdString()},
                     {"url", draft.url.toStdString()},
                     {"title", text(draft.title)},
                     {"description", text(draft.description)},
                     {"thumbnail_url", text(draft.thumbnailUrl)},
                     {"site_name", text(draft.siteName)},
                     {"note", text(draft.note)},
                     {"highlights", draft.highlights},
                     {"tags", tags},
                     {"is_locked", draft.isLocked},
                     {"encrypted_blob", text(draft.encryptedBlob)},
                     {"encryption_salt", text(draft.encryptionSalt)}};
    if (draft.createdAt)
        row["created_at"] = draft.createdAt->toUTC().toString(Qt::ISODateWithMs).toStdString();
    if (draft.position)
        row["position"] = *draft.position;
    return row;
}

ItemDraft itemFrom(const ordered_json& row)
{
    ItemDraft draft;
    draft.id = textOf(row, "id").value_or(QString());
    draft.collectionId = textOf(row, "collection_id").value_or(QString());
    draft.url = textOf(row, "url").value_or(QString());
    draft.title = textOf(row, "title");
    draft.description = textOf(row, "description");
    draft.thumbnailUrl = textOf(row, "thumbnail_url");
    draft.siteName = textOf(row, "site_name");
    draft.note = textOf(row, "note");
    if (row.contains("highlights") && row["highlights"].is_array())
        draft.highlights = row["highlights"];
    if (row.contains("tags") && row["tags"].is_array()) {
        for (const ordered_json& tag : row["tags"]) {
            if (tag.is_string())
                draft.tags.append(QString::fromStdString(tag.get<std::string>()));
        }
    }
    draft.isLocked = row.value("is_locked", false);
    draft.encryptedBlob = textOf(row, "encrypted_blob");
    draft.encryptionSalt = textOf(row, "encryption_salt");
    if (const std::optional<QString> created = textOf(row, "created_at")) {
        const QDateTime time = QDateTime::fromString(*created, Qt::ISODateWithMs);
        if (time.isValid())
            draft.createdAt = time.toUTC();
    }
    if (row.contains("position") && row["position"].is_number_integer())
        draft.position = row["position"].get<int>();
    return draft;
}

// Links whose file gave no page details get them fetched; our own export already has them.
bool needsDetails(const ItemDraft& draft)
{
    return !draft.isLocked && !draft.description && !draft.thumbnailUrl && !draft.siteName;
}

QByteArray bitsToBytes(const QBitArray& bits)
{
    return QByteArray(bits.bits(), (bits.size() + 7) / 8).toBase64();
}

QBitArray bitsFrom(const ordered_json& value, qsizetype size)
{
    if (!value.is_string())
        return QBitArray(size);
    const QByteArray bytes = QByteArray::fromBase64(QByteArray::fromStdString(value.get<std::string>()));
    if (bytes.size() != (size + 7) / 8)
        return QBitArray(size);
    return QBitArray::fromBits(bytes.constData(), size);
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(bytes);
    return file.commit();
}

}  // namespace

struct ImportRunner::Job {
    QUuid id;
    QString userId;
    QString source;
    QList<CollectionDraft> collections;
    QList<ItemDraft> items;
    int stored = 0;              // items before this are on the backend (or failed, see storeFailed)
    QBitArray storeFailed;
    QBitArray detailsDone;
    int detailsTotal = 0;
    QList<ImportFailure> failures;
    std::unique_ptr<QLockFile> lock;
    bool cancelled = false;

    ordered_json state() const
    {
        ordered_json failed = ordered_json::array();
        for (const ImportFailure& failure : failures)
            failed.push_back({{"url", failure.url.toStdString()}, {"reason", failure.reason.toStdString()}});
        return {{"stored", stored},
                {"store_failed", bitsToBytes(storeFailed).toStdString()},
                {"details_done", bitsToBytes(detailsDone).toStdString()},
                {"failures", failed}};
    }

    void restore(const ordered_json& state)
    {
        stored = std::clamp(state.value("stored", 0), 0, int(items.size()));
        storeFailed = bitsFrom(state.value("store_failed", ordered_json()), items.size());
        detailsDone = bitsFrom(state.value("details_done", ordered_json()), items.size());
        failures.clear();
        for (const ordered_json& failure : state.value("failures", ordered_json::array())) {
            if (failure.is_object())
                failures.append({textOf(failure, "url").value_or(QString()),
                                 textOf(failure, "reason").value_or(QString())});
        }
    }

    // Written row by row straight to the file: the whole job as one JSON tree, or even as one
    // text, would need several times its size in memory.
    bool writeDefinition(const QString& path) const
    {
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        const ordered_json head{{"version", kJobVersion},
                                {"id", id.toString(QUuid::WithoutBraces).toStdString()},
                                {"user", userId.toStdString()},
                                {"source", source.toStdString()}};
        std::string text = head.dump();
        text.pop_back();
        text += ",\"collections\":[";
        for (qsizetype i = 0; i < collections.size(); ++i) {
            if (i > 0)
                text += ',';
            text += toJson(collections[i]).dump();
        }
        text += "],\"items\":[";
        for (qsizetype i = 0; i < items.size(); ++i) {
            if (i > 0)
                text += ',';
            text += toJson(items[i]).dump();
            if (text.size() > 1 << 20) {
                file.write(text.data(), qint64(text.size()));
                text.clear();
            }
        }
        text += "]}";
        file.write(text.data(), qint64(text.size()));
        return file.commit();
    }

    // Reads a job written by writeDefinition(); nullptr for anything else.
    static std::shared_ptr<Job> read(const QByteArray& bytes)
    {
        const ordered_json job = ordered_json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
        if (!job.is_object() || job.value("version", 0) != kJobVersion)
            return nullptr;
        auto result = std::make_shared<Job>();
        result->id = QUuid::fromString(textOf(job, "id").value_or(QString()));
        result->userId = textOf(job, "user").value_or(QString());
        result->source = textOf(job, "source").value_or(QString());
        if (result->id.isNull() || result->userId.isEmpty())
            return nullptr;
        for (const ordered_json& row : job.value("collections", ordered_json::array()))
            result->collections.append(collectionFrom(row));
        for (const ordered_json& row : job.value("items", ordered_json::array()))
            result->items.append(itemFrom(row));
        result->storeFailed = QBitArray(result->items.size());
        result->detailsDone = QBitArray(result->items.size());
        return result;
    }

    void countDetails()
    {
        detailsTotal = 0;
        for (const ItemDraft& draft : items)
            detailsTotal += needsDetails(draft) ? 1 : 0;
    }
};

ImportBackend ImportBackend::over(SupabaseService& supabase)
{
    // Each call keeps its repository in its own frame: a task outlives the expression that made it.
    ImportBackend backend;
    backend.userId = [&supabase] { return supabase.currentUserId(); };
    backend.listCollections = [&supabase]() -> QCoro::Task<QList<Collection>> {
        const CollectionRepository collections(supabase);
        co_return co_await collections.listMine();
    };
    backend.findSaved = [&supabase](QStringList canonical) -> QCoro::Task<QHash<QString, SavedAddress>> {
        const ItemRepository items(supabase);
        co_return co_await items.findSaved(std::move(canonical));
    };
    backend.insertCollections = [&supabase](QList<CollectionDraft> drafts) -> QCoro::Task<> {
        const CollectionRepository collections(supabase);
        co_await collections.insertDrafts(std::move(drafts));
    };
    backend.insertItems = [&supabase](QList<ItemDraft> drafts) -> QCoro::Task<> {
        const ItemRepository items(supabase);
        co_await items.insertDrafts(std::move(drafts));
    };
    backend.makeFiller = [&supabase](QObject* parent) {
        return std::make_unique<DetailsFiller>(
            [](QString url) { return OgMetadataService::fetchReporting(std::move(url)); },
            [&supabase](QString itemId, OgMetadata details, bool setTitle) -> QCoro::Task<> {
                const ItemRepository items(supabase);
                co_await items.fillDetails(std::move(itemId), std::move(details), setTitle);
            },
            DetailsFiller::kDefaultConcurrency, parent);
    };
    return backend;
}

ImportRunner::ImportRunner(ImportBackend backend, QString folder, QObject* parent)
    : QObject(parent)
    , m_backend(std::move(backend))
    , m_folder(std::move(folder))
{
}

ImportRunner::~ImportRunner() = default;

QString ImportRunner::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/imports");
}

QCoro::Task<interchange::ImportFile> ImportRunner::readFile(QString path, interchange::ReadLimits limits)
{
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        throw FormatException(QStringLiteral("파일을 찾을 수 없어요: %1").arg(info.fileName()));
    if (info.size() > limits.maxFileBytes) {
        throw FormatException(QStringLiteral("파일이 너무 커요. %1MB까지 가져올 수 있어요")
                                  .arg(limits.maxFileBytes / (1024 * 1024)));
    }
    struct Outcome {
        interchange::ImportFile file;
        QString error;
    };
    // Futures are named: GCC 12 mishandles a temporary lambda inside a co_await expression.
    QFuture<Outcome> reading = QtConcurrent::run([path, limits]() -> Outcome {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {{}, QStringLiteral("파일을 읽을 수 없어요: %1").arg(QFileInfo(path).fileName())};
        // Read at most one byte past the limit: a file that grew meanwhile is still refused.
        const QByteArray bytes = file.read(limits.maxFileBytes + 1);
        if (bytes.size() > limits.maxFileBytes)
            return {{}, QStringLiteral("파일이 너무 커요. %1MB까지 가져올 수 있어요").arg(limits.maxFileBytes / (1024 * 1024))};
        try {
            return {interchange::readImportFile(bytes, limits), {}};
        } catch (const std::exception& error) {
            return {{}, userText(error)};
        }
    });
    Outcome outcome = co_await reading;
    if (!outcome.error.isEmpty())
        throw FormatException(outcome.error);
    co_return std::move(outcome.file);
}

QCoro::Task<ImportPlan> ImportRunner::plan(interchange::ImportFile file)
{
    // Only the user's own collections take links by name: one a friend shares is theirs.
    const std::optional<QString> user = m_backend.userId();
    QList<Collection> existing = co_await m_backend.listCollections();
    existing.removeIf([&user](const Collection& collection) { return !user || collection.ownerId() != *user; });
    // A large file's addresses take a while to put in canonical form: off the interface thread,
    // once for each record (the plan reuses them), and once more without repeats for the backend.
    struct Forms {
        QStringList perRecord;
        QStringList distinct;
    };
    QFuture<Forms> computing = QtConcurrent::run([&file] {
        Forms forms;
        forms.perRecord.reserve(file.records.size());
        QSet<QString> seen;
        for (const interchange::ImportRecord& record : file.records) {
            if (!interchange::isSavableAddress(record.url)) {
                forms.perRecord.append(QString());
                continue;
            }
            const QString form = canonicalUrl(record.url);
            forms.perRecord.append(form);
            if (!seen.contains(form)) {
                seen.insert(form);
                forms.distinct.append(form);
            }
        }
        return forms;
    });
    Forms forms = co_await computing;
    const QStringList canonical = std::move(forms.distinct);
    const QHash<QString, SavedAddress> saved = co_await m_backend.findSaved(canonical);
    QFuture<ImportPlan> planning = QtConcurrent::run(
        [file = std::move(file), existing, saved, perRecord = std::move(forms.perRecord)] {
            return ImportPlan(file, existing, saved, perRecord);
        });
    co_return co_await planning;
}

QCoro::Task<> ImportRunner::run(interchange::ImportFile file, ImportPlan plan, QString source)
{
    if (running())
        throw StateError(QStringLiteral("이미 가져오는 중이에요"));
    const std::optional<QString> user = m_backend.userId();
    if (!user)
        throw StateError(QStringLiteral("로그인이 필요합니다"));

    auto job = std::make_shared<Job>();
    job->id = QUuid::createUuid();
    job->userId = *user;
    job->source = source;
    // The drafts are made, and the file let go, off the interface thread: for a large file both
    // take longer than a frame.
    QFuture<void> drafting = QtConcurrent::run([job, file = std::move(file), plan = std::move(plan)]() mutable {
        job->collections = plan.collectionDrafts(job->id);
        job->items = plan.itemDrafts(file, job->id);
        job->storeFailed = QBitArray(job->items.size());
        job->detailsDone = QBitArray(job->items.size());
        job->countDetails();
        for (const interchange::ImportProblem& problem : file.problems)
            job->failures.append({problem.url, problem.reason});
        for (const SkippedLink& skipped : plan.unsavable())
            job->failures.append({file.records.value(skipped.record).url, skipped.reason});
        file = {};
        plan = {};
    });
    co_await drafting;

    if (!QDir().mkpath(m_folder))
        throw StateError(QStringLiteral("가져오기 작업을 기록할 폴더를 만들 수 없어요"));
    // The job is on disk before the first row is written: whatever happens next can be resumed.
    const QString path = jobPath(job->id, QStringLiteral(".job.json"));
    QFuture<bool> writing = QtConcurrent::run([job, path] { return job->writeDefinition(path); });
    const bool written = co_await writing;
    if (!written)
        throw StateError(QStringLiteral("가져오기 작업을 기록할 수 없어요"));
    saveState(*job, true);
    co_await process(job);
}

QCoro::Task<> ImportRunner::resumePending()
{
    const std::optional<QString> user = m_backend.userId();
    if (!user || running())
        co_return;
    const QStringList names = QDir(m_folder).entryList({QStringLiteral("*.job.json")}, QDir::Files, QDir::Time);
    for (const QString& name : names) {
        const QString path = QDir(m_folder).filePath(name);
        QFuture<std::shared_ptr<Job>> reading = QtConcurrent::run([path]() -> std::shared_ptr<Job> {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                return nullptr;
            return Job::read(file.readAll());
        });
        std::shared_ptr<Job> job = co_await reading;
        if (!job || job->userId != *user)
            continue;
        QFile state(jobPath(job->id, QStringLiteral(".state.json")));
        if (state.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = state.readAll();
            const ordered_json parsed = ordered_json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
            if (parsed.is_object())
                job->restore(parsed);
        }
        job->countDetails();
        co_await process(job);
        if (m_cancelled)
            break;
    }
}

void ImportRunner::cancel()
{
    if (!m_job)
        return;
    m_job->cancelled = true;
    m_cancelled = true;
    if (m_filler) {
        m_filler->cancel();
        // A cancelled filler reports nothing more; wake the job that waits for it.
        emit m_filler->idle();
    }
}

QCoro::Task<> ImportRunner::process(std::shared_ptr<Job> job)
{
    job->lock = std::make_unique<QLockFile>(jobPath(job->id, QStringLiteral(".lock")));
    job->lock->setStaleLockTime(0);
    // Another Kepto of this user is already on it.
    if (!job->lock->tryLock(0))
        co_return;
    m_job = job;
    m_cancelled = false;
    setPhase(Phase::Storing);
    try {
        co_await storeAll(job);
        if (!job->cancelled) {
            setPhase(Phase::Filling);
            co_await fillAll(job);
        }
    } catch (...) {
        // Kept on disk: the next start carries on.
        saveState(*job, true);
        job->lock.reset();
        m_last = job;
        m_job.reset();
        setPhase(Phase::Finished);
        emit finished();
        throw;
    }
    forget(*job);
    job->lock.reset();
    m_last = job;
    m_job.reset();
    setPhase(Phase::Finished);
    emit finished();
}

QCoro::Task<> ImportRunner::storeAll(std::shared_ptr<Job> job)
{
    if (!job->collections.isEmpty())
        co_await m_backend.insertCollections(job->collections);
    const int count = int(job->items.size());
    while (job->stored < count && !job->cancelled) {
        const int to = std::min(count, job->stored + kBatchSize);
        co_await storeBatch(job, job->stored, to);
        job->stored = to;
        saveState(*job, true);
        emit progressChanged();
    }
}

QCoro::Task<> ImportRunner::storeBatch(std::shared_ptr<Job> job, int from, int to)
{
    const QList<ItemDraft> batch = job->items.mid(from, to - from);
    // A lost connection is tried again a few times before the job pauses.
    for (int attempt = 0;; ++attempt) {
        try {
            co_await m_backend.insertItems(batch);
            co_return;
        } catch (const supa::NetworkException&) {
            if (attempt == 2)
                throw;
        } catch (const supa::PostgrestException&) {
            break;  // some row is refused: find it below
        }
        co_await QCoro::sleepFor(attempt == 0 ? m_retryDelay : 4 * m_retryDelay);
    }
    // One at a time, so one refused row costs only itself.
    for (int i = from; i < to && !job->cancelled; ++i) {
        QList<ItemDraft> one{job->items[i]};
        try {
            co_await m_backend.insertItems(std::move(one));
        } catch (const supa::NetworkException&) {
            throw;
        } catch (const std::exception& error) {
            job->storeFailed.setBit(i);
            job->failures.append({job->items[i].url, QStringLiteral("저장하지 못했어요: ") + userText(error)});
        }
    }
}

QCoro::Task<> ImportRunner::fillAll(std::shared_ptr<Job> job)
{
    QList<DetailsTask> tasks;
    QHash<QString, int> indexById;
    for (int i = 0; i < job->items.size(); ++i) {
        const ItemDraft& draft = job->items[i];
        if (!needsDetails(draft) || job->storeFailed.testBit(i) || job->detailsDone.testBit(i))
            continue;
        tasks.append({draft.id, draft.url, !draft.title.has_value()});
        indexById.insert(draft.id, i);
    }
    if (tasks.isEmpty())
        co_return;
    std::unique_ptr<DetailsFiller> filler = m_backend.makeFiller(this);
    m_filler = filler.get();
    connect(filler.get(), &DetailsFiller::finished, this,
            [this, job, indexById](const QString& itemId, bool ok, const QString& reason) {
                const int index = indexById.value(itemId, -1);
                if (index < 0 || job->detailsDone.testBit(index))
                    return;
                job->detailsDone.setBit(index);
                if (!ok)
                    job->failures.append({job->items[index].url, QStringLiteral("정보를 가져오지 못했어요: ") + reason});
                saveState(*job, false);
                emit progressChanged();
            });
    filler->enqueue(tasks);
    while (filler->pending() > 0 && !job->cancelled)
        co_await qCoro(filler.get(), &DetailsFiller::idle);
    // Resumed from inside the filler's own signal: it goes once that has returned.
    filler.release()->deleteLater();
    saveState(*job, true);
}

void ImportRunner::setPhase(Phase phase)
{
    const bool wasRunning = running();
    m_phase = phase;
    emit progressChanged();
    if (wasRunning != running())
        emit runningChanged();
}

void ImportRunner::saveState(const Job& job, bool now)
{
    // Details finish one by one; writing the state at most once a second is enough to resume.
    if (!now && m_sinceSave.isValid() && m_sinceSave.elapsed() < 1000)
        return;
    m_sinceSave.start();
    writeFile(jobPath(job.id, QStringLiteral(".state.json")), QByteArray::fromStdString(job.state().dump()));
}

void ImportRunner::forget(const Job& job)
{
    QFile::remove(jobPath(job.id, QStringLiteral(".job.json")));
    QFile::remove(jobPath(job.id, QStringLiteral(".state.json")));
}

QString ImportRunner::jobPath(const QUuid& id, const QString& suffix) const
{
    return QDir(m_folder).filePath(id.toString(QUuid::WithoutBraces) + suffix);
}

int ImportRunner::total() const
{
    const auto& job = m_job ? m_job : m_last;
    return job ? int(job->items.size()) : 0;
}

int ImportRunner::stored() const
{
    const auto& job = m_job ? m_job : m_last;
    return job ? job->stored - int(job->storeFailed.count(true)) : 0;
}

int ImportRunner::detailsTotal() const
{
    const auto& job = m_job ? m_job : m_last;
    return job ? job->detailsTotal : 0;
}

int ImportRunner::detailsDone() const
{
    const auto& job = m_job ? m_job : m_last;
    return job ? int(job->detailsDone.count(true)) : 0;
}

int ImportRunner::failed() const
{
    const auto& job = m_job ? m_job : m_last;
    return job ? int(job->failures.size()) : 0;
}

QString ImportRunner::progressLine() const
{
    const QLocale korean(QLocale::Korean);
    return QStringLiteral("저장 %1/%2 · 정보 %3/%4 · 실패 %5")
        .arg(korean.toString(stored()), korean.toString(total()), korean.toString(detailsDone()),
             korean.toString(detailsTotal()), korean.toString(failed()));
}

double ImportRunner::fraction() const
{
    const int whole = total() + detailsTotal();
    if (whole == 0)
        return m_phase == Phase::Finished ? 1.0 : 0.0;
    const auto& job = m_job ? m_job : m_last;
    return double(job->stored + detailsDone()) / whole;
}

QList<ImportFailure> ImportRunner::failures() const
{
    const auto& job = m_job ? m_job : m_last;
    return job ? job->failures : QList<ImportFailure>{};
}

QString ImportRunner::reportText() const
{
    const auto& job = m_job ? m_job : m_last;
    if (!job)
        return {};
    QString report = QStringLiteral("Kepto 가져오기 보고서\n파일: %1\n%2\n").arg(job->source, progressLine());
    if (job->cancelled)
        report += QStringLiteral("중간에 멈췄어요. 멈추기 전까지 저장한 링크는 남아 있어요.\n");
    if (job->failures.isEmpty()) {
        report += QStringLiteral("\n실패한 링크가 없어요.\n");
        return report;
    }
    report += QStringLiteral("\n실패한 링크 %1개\n").arg(job->failures.size());
    for (const ImportFailure& failure : job->failures)
        report += QStringLiteral("%1\t%2\n").arg(failure.url.isEmpty() ? QStringLiteral("(주소 없음)") : failure.url,
                                                failure.reason);
    return report;
}

}  // namespace kepto
