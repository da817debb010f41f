/*
 * Turns an import file into rows on the backend, keeping a record on disk so that an interrupted
 * run can go on later. `readFile` parses the file and `plan` matches its links with what the user
 * has saved. `run` writes the planned items to a job file before it calls `process`, and
 * `resumePending` reads such job files back and calls the same `process`. `process` takes a lock,
 * stores the collections and items, then fetches missing page details, while a small state file
 * records how far it got. The counters and the report read the current job, or the last one once
 * it has ended.
 */
#include "usecases/import_runner.h"

#include "core/canonical_url.h"
#include "core/errors.h"
#include "core/utils/memory.h"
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

// Goes into the job's first line. `Job::read` passes over a job with another number, so a change
// to the layout of the lines needs a new number here.
constexpr int kJobVersion = 2;
// A job line is one item: its fields are bounded by the file readers' limits.
constexpr qint64 kMaxLineBytes = 64LL * 1024 * 1024;
// Page details are handed to the filler this many at a time, and more once it is down to half.
constexpr int kFillChunk = 1000;
// Saved addresses are looked up this many at a time.
constexpr qsizetype kLookupChunk = 5000;

// A missing value becomes JSON null, not an empty string: `textOf` turns null back into no value,
// and `needsDetailsOf` depends on that difference after a job is read back.
ordered_json text(const std::optional<QString>& value)
{
    return value ? ordered_json(value->toStdString()) : ordered_json(nullptr);
}

// A missing key, a null and a value of another type all give no value, so the callers need no
// check of their own before asking for a field.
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
    // The key is left out when there is no position, and `collectionFrom` then leaves the draft's
    // position unset too.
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

// Must write the same keys that `itemFrom` reads: an item passes through this text before it is
// stored, even in a run that is never interrupted.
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
    // Written in UTC with milliseconds, the format `itemFrom` parses, so the moment does not shift
    // if the time zone changes before a resume.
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
    // `value()` throws when the row is not an object, so a line that does not parse stops here and
    // does not become an empty draft.
    draft.isLocked = row.value("is_locked", false);
    draft.encryptedBlob = textOf(row, "encrypted_blob");
    draft.encryptionSalt = textOf(row, "encryption_salt");
    // A time that does not parse is dropped, and the draft then has no creation time.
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
bool needsDetailsOf(const ItemDraft& draft)
{
    // A title or a note does not count as page details: a link that came with just a title is
    // still fetched, and `fillAll` then asks for the title to be left as it is.
    return !draft.isLocked && !draft.description && !draft.thumbnailUrl && !draft.siteName;
}

// Eight flags to a byte, rounded up, then base64 so that it fits in a JSON string: 10 flags take
// (10 + 7) / 8 = 2 bytes.
QByteArray bitsToBytes(const QBitArray& bits)
{
    return QByteArray(bits.bits(), (bits.size() + 7) / 8).toBase64();
}

// The bytes do not tell how many flags they hold, so the caller gives the number. A text that is
// missing or of the wrong length gives flags that are all off: for 10 items it must decode to
// exactly 2 bytes.
QBitArray bitsFrom(const ordered_json& value, qsizetype size)
{
    if (!value.is_string())
        return QBitArray(size);
    const QByteArray bytes = QByteArray::fromBase64(QByteArray::fromStdString(value.get<std::string>()));
    if (bytes.size() != (size + 7) / 8)
        return QBitArray(size);
    return QBitArray::fromBits(bytes.constData(), size);
}

QBitArray bitsOf(const QList<bool>& flags)
{
    QBitArray bits(flags.size());
    for (qsizetype i = 0; i < flags.size(); ++i)
        bits.setBit(i, flags[i]);
    return bits;
}

// QSaveFile writes to a temporary file and puts it in place on commit, so a crash midway leaves
// the earlier state readable. A failed write is remembered and makes `commit()` return false,
// which is why the result of `write()` is not looked at.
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

// A job on disk is one line of its own (ids, user, source, collections) and then one line per
// item: the items are read back a batch at a time, never all at once.
struct ImportRunner::Job {
    // Names the job's files and is what the plan makes the row ids from, so it must stay the same
    // across resumes.
    QUuid id;
    // `resumePending` compares this with the signed-in user, so one account does not carry on
    // another's import.
    QString userId;
    QString source;
    QString path;                // the job file
    QList<CollectionDraft> collections;
    // Item i takes the bytes from offsets[i] up to offsets[i + 1]. With a first line of 200 bytes
    // and items of 300 and 250, the list is 200, 500, 750.
    QList<qint64> offsets;       // where each item's line starts, and then the file's end
    // Not part of the saved state: `read` works it out again from the items.
    QBitArray needsDetails;
    int stored = 0;              // items before this are on the backend (or failed, see storeFailed)
    // One flag per item, set when the backend refused that row. Such an item is not given to the
    // details filler.
    QBitArray storeFailed;
    QBitArray detailsDone;
    // Can hold more than the refused rows: `run` adds the file's own problems and the links that
    // cannot be saved, which are not items of the job.
    QList<ImportFailure> failures;
    // Held while `process` works on the job and let go by resetting it.
    std::unique_ptr<QLockFile> lock;
    // Checked by the loops between awaits, so a request already sent is still waited for. It is
    // not saved.
    bool cancelled = false;

    // One less than the offsets, because the last of them is the file's end. Before the offsets
    // are filled there are none, and the result is 0, not -1.
    int count() const { return int(std::max<qsizetype>(0, offsets.size() - 1)); }
    int detailsTotal() const { return int(needsDetails.count(true)); }

    // Holds just what changes while the job runs. The job file can be large and is not written
    // again, so this small part is saved beside it.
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

    // Needs the offsets from `read` first, since `count()` gives both the limit for `stored` and
    // the length of the flags.
    void restore(const ordered_json& state)
    {
        // Keeps a number from disk within the job's items, because `storeAll` uses it as an index
        // into the offsets.
        stored = std::clamp(state.value("stored", 0), 0, count());
        storeFailed = bitsFrom(state.value("store_failed", ordered_json()), count());
        detailsDone = bitsFrom(state.value("details_done", ordered_json()), count());
        failures.clear();
        for (const ordered_json& failure : state.value("failures", ordered_json::array())) {
            if (failure.is_object())
                failures.append({textOf(failure, "url").value_or(QString()),
                                 textOf(failure, "reason").value_or(QString())});
        }
    }

    // `dump()` without indentation escapes line breaks inside strings, so the head stays on one
    // line and the newline added here is what ends it.
    QByteArray head() const
    {
        ordered_json rows = ordered_json::array();
        for (const CollectionDraft& collection : collections)
            rows.push_back(toJson(collection));
        const ordered_json head{{"version", kJobVersion},
                                {"id", id.toString(QUuid::WithoutBraces).toStdString()},
                                {"user", userId.toStdString()},
                                {"source", source.toStdString()},
                                {"collections", rows}};
        return QByteArray::fromStdString(head.dump()) + '\n';
    }

    // Writes the job, its items as the plan makes them, straight to the file.
    bool write(const interchange::ImportFile& file, const ImportPlan& plan)
    {
        // The job appears under its name only on commit, so a write that breaks off leaves no half
        // job for `resumePending` to find.
        QSaveFile out(path);
        if (!out.open(QIODevice::WriteOnly))
            return false;
        out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        std::string text = head().toStdString();
        // Counts bytes from the start of the file, the head included. It must grow by the UTF-8
        // size of each line, newline too, or `items` would cut the lines in the wrong places.
        qint64 at = qint64(text.size());
        offsets.clear();
        offsets.reserve(plan.linkCount() + 1);
        QList<bool> details;
        details.reserve(plan.linkCount());
        plan.forEachItemDraft(file, id, [&](ItemDraft&& draft) {
            offsets.append(at);
            details.append(needsDetailsOf(draft));
            const std::string line = toJson(draft).dump() + '\n';
            at += qint64(line.size());
            text += line;
            // Goes to the file whenever more than 1 MiB has gathered, which keeps memory low
            // without a write for each item.
            if (text.size() > 1 << 20) {
                out.write(text.data(), qint64(text.size()));
                text.clear();
            }
        });
        // The end of the last item. It also makes `count()` right: two items give three offsets.
        offsets.append(at);
        out.write(text.data(), qint64(text.size()));
        needsDetails = bitsOf(details);
        // Both need the final offsets, as `count()` sets their length.
        storeFailed = QBitArray(count());
        detailsDone = QBitArray(count());
        return out.commit();
    }

    // Reads a job written by write(); nullptr for anything else.
    static std::shared_ptr<Job> read(const QString& path)
    {
        // Goes through the items one line at a time and keeps just an offset and a flag for each,
        // so a large job costs little memory.
        QFile in(path);
        if (!in.open(QIODevice::ReadOnly))
            return nullptr;
        const QByteArray first = in.readLine(kMaxLineBytes);
        // Parsing is told not to throw: bad text gives a value that is not an object, and the
        // check below turns it down.
        const ordered_json head = ordered_json::parse(first.constData(), first.constData() + first.size(), nullptr, false);
        if (!head.is_object() || head.value("version", 0) != kJobVersion)
            return nullptr;
        auto job = std::make_shared<Job>();
        job->path = path;
        job->id = QUuid::fromString(textOf(head, "id").value_or(QString()));
        job->userId = textOf(head, "user").value_or(QString());
        job->source = textOf(head, "source").value_or(QString());
        if (job->id.isNull() || job->userId.isEmpty())
            return nullptr;
        for (const ordered_json& row : head.value("collections", ordered_json::array()))
            job->collections.append(collectionFrom(row));
        QList<bool> details;
        qint64 at = first.size();
        while (!in.atEnd()) {
            const QByteArray line = in.readLine(kMaxLineBytes);
            if (!line.endsWith('\n'))
                break;  // cut short: what follows was never complete
            const ordered_json row = ordered_json::parse(line.constData(), line.constData() + line.size(), nullptr, false);
            // A complete line that is not an object means the file is not a job of this kind, so
            // the whole job is refused, unlike a last line that is cut short.
            if (!row.is_object())
                return nullptr;
            job->offsets.append(at);
            details.append(needsDetailsOf(itemFrom(row)));
            at += line.size();
        }
        // Here `at` is the end of the last complete line, so a cut-off tail lies outside the
        // items.
        job->offsets.append(at);
        job->needsDetails = bitsOf(details);
        // Starts as if nothing had been done. `restore` replaces these flags when there is a saved
        // state.
        job->storeFailed = QBitArray(job->count());
        job->detailsDone = QBitArray(job->count());
        return job;
    }

    // Items [from, to) from the file.
    QList<ItemDraft> items(int from, int to) const
    {
        // Reads the range in one piece, since its lines lie next to each other, and cuts it at the
        // offsets. With offsets 200, 500, 750, items(1, 2) seeks to 500 and reads 250 bytes. The
        // range must lie within the job's items; an empty one does not touch the file.
        QList<ItemDraft> drafts;
        if (from >= to)
            return drafts;
        QFile in(path);
        if (!in.open(QIODevice::ReadOnly) || !in.seek(offsets[from]))
            throw StateError(QStringLiteral("가져오기 작업 파일을 읽을 수 없어요"));
        const QByteArray bytes = in.read(offsets[to] - offsets[from]);
        // Fewer bytes than the offsets promise means the file has changed since they were taken,
        // and the lines could not be cut correctly.
        if (bytes.size() != offsets[to] - offsets[from])
            throw StateError(QStringLiteral("가져오기 작업 파일을 읽을 수 없어요"));
        drafts.reserve(to - from);
        for (int i = from; i < to; ++i) {
            const char* begin = bytes.constData() + (offsets[i] - offsets[from]);
            const char* end = bytes.constData() + (offsets[i + 1] - offsets[from]);
            drafts.append(itemFrom(ordered_json::parse(begin, end, nullptr, false)));
        }
        return drafts;
    }
};

// Connects the runner to the real service. The functions hold a reference to `supabase`, so it
// must outlive the backend and the tasks started from it. The runner itself goes through these
// functions and does not name the repositories.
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
    // Gives the filler its two steps: fetching the details of an address, and writing them to the
    // stored item.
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

// The checks on existence and size come first, so a hopeless file is refused without starting a
// worker. Reading and parsing then run on another thread, and failures reach the caller as a
// FormatException with text for the user.
QCoro::Task<interchange::ImportFile> ImportRunner::readFile(QString path, interchange::ReadLimits limits)
{
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        throw FormatException(QStringLiteral("파일을 찾을 수 없어요: %1").arg(info.fileName()));
    // The message gives whole mebibytes: a limit of 52428800 bytes is shown as 50MB.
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
            // Carried back as text because QtConcurrent does not pass ordinary exceptions on with
            // their type. The caller's side throws it again after the await.
            return {{}, userText(error)};
        }
    });
    Outcome outcome = co_await reading;
    reading = {};  // a finished future keeps its result: let the file go with `outcome`
    if (!outcome.error.isEmpty())
        throw FormatException(outcome.error);
    co_return std::move(outcome.file);
}

// Needs three things in order: the user's own collections, the canonical forms of the addresses,
// and which of those are saved already. The plan is then built from them on a worker thread.
QCoro::Task<ImportPlan> ImportRunner::plan(interchange::ImportFile file)
{
    // Only the user's own collections take links by name: one a friend shares is theirs.
    const std::optional<QString> user = m_backend.userId();
    QList<Collection> existing = co_await m_backend.listCollections();
    // With nobody signed in this empties the list, so no existing collection is matched by name.
    existing.removeIf([&user](const Collection& collection) { return !user || collection.ownerId() != *user; });
    // A large file's addresses take a while to put in canonical form: off the interface thread,
    // once for each address (the plan reuses them).
    QFuture<CanonicalForms> computing = QtConcurrent::run([&file] { return CanonicalForms::of(file.records); });
    // The worker reads `file` by reference. That holds because the file stays in this coroutine's
    // frame and is moved on only after this wait.
    CanonicalForms forms = co_await computing;
    computing = {};
    // Asked a part at a time: the whole list as text would double what the forms take.
    QHash<QString, SavedAddress> saved;
    // 12000 addresses are asked about in three calls, of 5000, 5000 and 2000.
    for (qsizetype from = 0; from < forms.distinct.size(); from += kLookupChunk) {
        QStringList part;
        for (qsizetype i = from; i < std::min(forms.distinct.size(), from + kLookupChunk); ++i)
            part.append(QString::fromUtf8(forms.distinct[i]));
        // Adds the part's answers to those before it. The forms have no repeats, so no address is
        // asked about twice.
        saved.insert(co_await m_backend.findSaved(std::move(part)));
    }
    // The forms are moved in so that the plan does not compute them again.
    QFuture<ImportPlan> planning = QtConcurrent::run(
        [file = std::move(file), existing, saved, forms = std::move(forms)]() mutable {
            return ImportPlan(file, existing, saved, std::move(forms));
        });
    ImportPlan plan = co_await planning;
    planning = {};
    releaseFreedMemory();
    co_return plan;
}

// Throws before anything is written if an import is running, nobody is signed in or the folder
// cannot be made. `source` is kept for the report.
QCoro::Task<> ImportRunner::run(interchange::ImportFile file, ImportPlan plan, QString source)
{
    if (running())
        throw StateError(QStringLiteral("이미 가져오는 중이에요"));
    const std::optional<QString> user = m_backend.userId();
    if (!user)
        throw StateError(QStringLiteral("로그인이 필요합니다"));

    if (!QDir().mkpath(m_folder))
        throw StateError(QStringLiteral("가져오기 작업을 기록할 폴더를 만들 수 없어요"));
    auto job = std::make_shared<Job>();
    // A new id for each import. The plan derives the row ids from it, which is what lets a resumed
    // job send the same rows again without making second copies.
    job->id = QUuid::createUuid();
    job->userId = *user;
    job->source = source;
    job->path = jobPath(job->id, QStringLiteral(".job.json"));
    // The job is on disk before the first row is written: whatever happens next can be resumed.
    // It is written, and the file let go, off the interface thread: for a large file both take
    // longer than a frame.
    QFuture<bool> writing = QtConcurrent::run([job, file = std::move(file), plan = std::move(plan)]() mutable {
        releaseFreedMemory();  // what planning let go
        // Must come before `write`, which puts the collections into the job's first line.
        job->collections = plan.collectionDrafts(job->id);
        const bool written = job->write(file, plan);
        for (const interchange::ImportProblem& problem : file.problems)
            job->failures.append({problem.url, problem.reason});
        for (const SkippedLink& skipped : plan.unsavable())
            job->failures.append({file.records.url(skipped.record), skipped.reason});
        // Let go only now: the loop above still needs the file's records for the addresses of the
        // unsavable links.
        file = {};
        plan = {};
        releaseFreedMemory();
        return written;
    });
    const bool written = co_await writing;
    if (!written)
        throw StateError(QStringLiteral("가져오기 작업을 기록할 수 없어요"));
    // The failures gathered so far are not in the job file. Without this save, a job interrupted
    // in its first batch would lose them.
    saveState(*job, true);
    co_await process(job);
}

// Takes the jobs one after another, most recently changed first. If one throws, the loop ends and
// the later ones stay on disk.
QCoro::Task<> ImportRunner::resumePending()
{
    const std::optional<QString> user = m_backend.userId();
    if (!user || running())
        co_return;
    const QStringList names = QDir(m_folder).entryList({QStringLiteral("*.job.json")}, QDir::Files, QDir::Time);
    for (const QString& name : names) {
        const QString path = QDir(m_folder).filePath(name);
        QFuture<std::shared_ptr<Job>> reading = QtConcurrent::run([path] { return Job::read(path); });
        std::shared_ptr<Job> job = co_await reading;
        // A job that cannot be read or belongs to another account is passed over and its file
        // stays.
        if (!job || job->userId != *user)
            continue;
        // Without a readable state the job starts from its first item, which its fixed row ids
        // allow.
        QFile state(jobPath(job->id, QStringLiteral(".state.json")));
        if (state.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = state.readAll();
            const ordered_json parsed = ordered_json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
            if (parsed.is_object())
                job->restore(parsed);
        }
        co_await process(job);
        // Cancelling ends the whole round, not just the job at hand.
        if (m_cancelled)
            break;
    }
}

// Sets flags and does not wait: `process` finishes by itself once its current await returns. It
// then removes the job's files, so a cancelled import is not resumed, and the rows already stored
// stay.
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
    // Zero means that age alone does not make a lock stale, since a long import may hold it for
    // longer than Qt's default. A lock left by a process that has ended can still be taken over.
    job->lock->setStaleLockTime(0);
    // Another Kepto of this user is already on it.
    if (!job->lock->tryLock(0))
        co_return;
    // From here the counters show this job, so it is set before the phase change tells listeners
    // to read them.
    m_job = job;
    m_cancelled = false;
    setPhase(Phase::Storing);
    try {
        // Storing comes first because the details are written to items that must already exist.
        co_await storeAll(job);
        if (!job->cancelled) {
            setPhase(Phase::Filling);
            co_await fillAll(job);
        }
    } catch (...) {
        // Kept on disk: the next start carries on.
        saveState(*job, true);
        job->lock.reset();
        // Set before the phase changes and `finished` is emitted, so listeners that read the
        // counters or the report then still find this job.
        m_last = job;
        m_job.reset();
        setPhase(Phase::Finished);
        emit finished();
        throw;
    }
    // Reached after a cancel as well as after a complete run. The files go while the lock is still
    // held.
    forget(*job);
    job->lock.reset();
    m_last = job;
    m_job.reset();
    setPhase(Phase::Finished);
    emit finished();
}

// The collections go first because the items refer to them by id. A resumed job sends them again,
// with the same ids.
QCoro::Task<> ImportRunner::storeAll(std::shared_ptr<Job> job)
{
    if (!job->collections.isEmpty())
        co_await m_backend.insertCollections(job->collections);
    const int count = job->count();
    while (job->stored < count && !job->cancelled) {
        const int to = std::min(count, job->stored + kBatchSize);
        co_await storeBatch(job, job->stored, to);
        // Moves on once the batch has been dealt with, refused rows included, and is saved at
        // once. After a crash at most the last batch is sent again.
        job->stored = to;
        saveState(*job, true);
        emit progressChanged();
    }
}

// Tries the whole batch first and falls back to single rows only when the backend refuses it.
// Errors other than those two kinds go straight up and pause the job.
QCoro::Task<> ImportRunner::storeBatch(std::shared_ptr<Job> job, int from, int to)
{
    const QList<ItemDraft> batch = job->items(from, to);
    // A lost connection is tried again a few times before the job pauses.
    for (int attempt = 0;; ++attempt) {
        try {
            co_await m_backend.insertItems(batch);
            co_return;
        } catch (const supa::NetworkException&) {
            // The third failure in a row is passed on: `process` saves the state and leaves the
            // job for a later resume.
            if (attempt == 2)
                throw;
        } catch (const supa::PostgrestException&) {
            break;  // some row is refused: find it below
        }
        // Waits once the plain delay, then four times as long: with a delay of 2 s, that is 2 s
        // and 8 s. It stands after the handlers because `co_await` is not allowed inside a catch
        // block.
        co_await QCoro::sleepFor(attempt == 0 ? m_retryDelay : 4 * m_retryDelay);
    }
    // One at a time, so one refused row costs only itself.
    for (int i = from; i < to && !job->cancelled; ++i) {
        QList<ItemDraft> one{batch[i - from]};
        try {
            co_await m_backend.insertItems(std::move(one));
        } catch (const supa::NetworkException&) {
            // A lost connection says nothing about the row, so it must not be marked as refused.
            // This handler has to stay ahead of the general one.
            throw;
        } catch (const std::exception& error) {
            // `i` counts items of the whole job, while the batch starts at `from`, hence the two
            // different indexes.
            job->storeFailed.setBit(i);
            job->failures.append({batch[i - from].url, QStringLiteral("저장하지 못했어요: ") + userText(error)});
        }
    }
}

QCoro::Task<> ImportRunner::fillAll(std::shared_ptr<Job> job)
{
    // An item is still to do if it lacks details, was not refused by the backend and was not tried
    // before, in this run or an earlier one.
    const auto waiting = [job](int i) {
        return job->needsDetails.testBit(i) && !job->storeFailed.testBit(i) && !job->detailsDone.testBit(i);
    };
    // Shared, because both this coroutine and the function that hands over tasks move it, the
    // latter also from queued calls.
    auto next = std::make_shared<int>(0);  // items before this were handed to the filler or need nothing
    while (*next < job->count() && !waiting(*next))
        ++*next;
    // Nothing to fetch, so no filler is made.
    if (*next >= job->count())
        co_return;
    std::unique_ptr<DetailsFiller> filler = m_backend.makeFiller(this);
    // Lets `cancel()` reach the filler while this coroutine waits for it.
    m_filler = filler.get();
    // The tasks handed over and not yet finished: item index and address.
    auto handed = std::make_shared<QHash<QString, std::pair<int, QString>>>();
    // Hands over the next items that need details, a chunk at a time, once the filler is down to
    // half a chunk: a large import never holds all its tasks.
    const auto handOver = [job, handed, next, waiting, filler = filler.get()] {
        if (job->cancelled)
            return;
        QList<DetailsTask> tasks;
        // Passes over chunks in which nothing is waiting and stops at the first that gives tasks.
        // If items 0 to 999 need nothing and 1000 to 1999 do, the first round adds none, the
        // second adds 1000 and `next` ends at 2000.
        while (filler->pending() < kFillChunk / 2 && tasks.isEmpty() && *next < job->count()) {
            const int to = std::min(job->count(), *next + kFillChunk);
            const QList<ItemDraft> drafts = job->items(*next, to);
            for (int i = *next; i < to; ++i) {
                if (!waiting(i))
                    continue;
                const ItemDraft& draft = drafts[i - *next];
                // The last value asks for the title to be set, which is wanted only when the file
                // gave none.
                tasks.append({draft.id, draft.url, !draft.title.has_value()});
                // Entered before the task is enqueued, so the `finished` handler can find the item
                // by its id.
                handed->insert(draft.id, {i, draft.url});
            }
            *next = to;
        }
        if (!tasks.isEmpty())
            filler->enqueue(std::move(tasks));
    };
    connect(filler.get(), &DetailsFiller::finished, this,
            [this, job, handed, next, handOver, filler = filler.get()](const QString& itemId, bool ok,
                                                                        const QString& reason) {
                const auto found = handed->constFind(itemId);
                if (found == handed->constEnd())
                    return;
                // Copied out before the erase, which makes the iterator invalid.
                const auto [index, url] = *found;
                handed->erase(found);
                if (!job->detailsDone.testBit(index)) {
                    // Set for a failed fetch too, so a resumed job does not try that page again
                    // and the progress still moves on.
                    job->detailsDone.setBit(index);
                    if (!ok)
                        job->failures.append({url, QStringLiteral("정보를 가져오지 못했어요: ") + reason});
                    // May be skipped because of the one-second limit; the save at the end of
                    // `fillAll` catches up.
                    saveState(*job, false);
                    emit progressChanged();
                }
                // Not from inside the filler's own signal; dropped if the filler is gone by then.
                if (handed->size() < kFillChunk / 2 && *next < job->count())
                    QMetaObject::invokeMethod(filler, handOver, Qt::QueuedConnection);
            });
    handOver();
    while (!job->cancelled) {
        // Nothing pending does not mean finished: items may remain that were not handed over yet.
        if (filler->pending() == 0) {
            if (*next >= job->count())
                break;
            // With nothing pending, this either hands over tasks or moves `next` to the end, so
            // going round again does not spin.
            handOver();
            continue;
        }
        // Also woken by `cancel()`, which emits this signal itself; the loop condition then ends
        // the wait.
        co_await qCoro(filler.get(), &DetailsFiller::idle);
    }
    // Resumed from inside the filler's own signal: it goes once that has returned.
    filler.release()->deleteLater();
    // Not subject to the one-second limit, so the last details to finish are on disk as well.
    saveState(*job, true);
}

void ImportRunner::setPhase(Phase phase)
{
    // Read before the phase changes and compared after, so going from storing to filling reports
    // progress without claiming that a run started or ended.
    const bool wasRunning = running();
    m_phase = phase;
    emit progressChanged();
    if (wasRunning != running())
        emit runningChanged();
}

// `now` skips the time limit, for steps that a resume must not lose. Otherwise, if details finish
// 300 and 1100 ms after a save, the first is not written by itself and the second writes both. A
// crash in between costs just fetching those pages again.
void ImportRunner::saveState(const Job& job, bool now)
{
    // Details finish one by one; writing the state at most once a second is enough to resume.
    if (!now && m_sinceSave.isValid() && m_sinceSave.elapsed() < 1000)
        return;
    m_sinceSave.start();
    writeFile(jobPath(job.id, QStringLiteral(".state.json")), QByteArray::fromStdString(job.state().dump()));
}

// The job file goes first: a state file left alone does no harm, since `resumePending` looks for
// job files.
void ImportRunner::forget(const Job& job)
{
    QFile::remove(jobPath(job.id, QStringLiteral(".job.json")));
    QFile::remove(jobPath(job.id, QStringLiteral(".state.json")));
}

// One id gives the names of the job file, the state file and the lock. The `.job.json` ending must
// match the pattern in `resumePending`.
QString ImportRunner::jobPath(const QUuid& id, const QString& suffix) const
{
    return QDir(m_folder).filePath(id.toString(QUuid::WithoutBraces) + suffix);
}

// Like the counters below, reads the running job or else the last one, and gives 0 before the
// first.
int ImportRunner::total() const
{
    const auto& job = m_job ? m_job : m_last;
    return job ? job->count() : 0;
}

int ImportRunner::stored() const
{
    const auto& job = m_job ? m_job : m_last;
    // `stored` in the job also counts refused rows: 500 items passed with 3 refused gives 497.
    return job ? job->stored - int(job->storeFailed.count(true)) : 0;
}

int ImportRunner::detailsTotal() const
{
    const auto& job = m_job ? m_job : m_last;
    return job ? job->detailsTotal() : 0;
}

int ImportRunner::detailsDone() const
{
    const auto& job = m_job ? m_job : m_last;
    // Includes pages whose details could not be fetched, so this says how many were tried.
    return job ? int(job->detailsDone.count(true)) : 0;
}

// Can include links that were stored: a page whose details could not be fetched counts here too.
int ImportRunner::failed() const
{
    const auto& job = m_job ? m_job : m_last;
    return job ? int(job->failures.size()) : 0;
}

QString ImportRunner::progressLine() const
{
    const QLocale korean(QLocale::Korean);
    // The values go in with a single `arg` call, and the locale groups the digits, as in 12,345.
    return QStringLiteral("저장 %1/%2 · 정보 %3/%4 · 실패 %5")
        .arg(korean.toString(stored()), korean.toString(total()), korean.toString(detailsDone()),
             korean.toString(detailsTotal()), korean.toString(failed()));
}

// Storing an item and fetching its details count as one step each. With 100 items, 40 of them
// needing details, all stored and 10 fetched, it gives 110 / 140, about 0.79.
double ImportRunner::fraction() const
{
    const int whole = total() + detailsTotal();
    // An import with no items has no steps to count, so it goes straight from 0 to 1 when it
    // finishes.
    if (whole == 0)
        return m_phase == Phase::Finished ? 1.0 : 0.0;
    const auto& job = m_job ? m_job : m_last;
    // Uses the job's own `stored`, refused rows included, so that they do not hold the bar back.
    // There is a job here, because without one `whole` would be 0.
    return double(job->stored + detailsDone()) / whole;
}

QList<ImportFailure> ImportRunner::failures() const
{
    const auto& job = m_job ? m_job : m_last;
    return job ? job->failures : QList<ImportFailure>{};
}

// Plain text for the user: the source, the counts, a note if the import was stopped, then one line
// per failure with address and reason separated by a tab. Empty before the first job.
QString ImportRunner::reportText() const
{
    const auto& job = m_job ? m_job : m_last;
    if (!job)
        return {};
    // Both values go in with one `arg` call, so a percent sign in the source's name is not taken
    // for a placeholder.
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
