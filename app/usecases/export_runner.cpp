/*
 * Reads the collections and their items one request after another, then formats them and writes
 * the file on a worker thread. exportArchive() reaches the service only through the two functions
 * in ExportBackend, which over() binds to a SupabaseService. The file is opened only after all
 * reads have succeeded, so a failed read ends the export with the target untouched.
 */
#include "usecases/export_runner.h"

#include "core/errors.h"
#include "interchange/export_file.h"
#include "repositories/collection_repository.h"
#include "repositories/item_repository.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSaveFile>
#include <QtConcurrent>

#include <QCoroFuture>

namespace kepto {

std::optional<ExportFormat> exportFormatNamed(const QString& name)
{
    // Case and surrounding blanks don't matter: " JSON " gives Json.
    const QString lower = name.trimmed().toLower();
    if (lower == QLatin1String("html"))
        return ExportFormat::Html;
    if (lower == QLatin1String("json"))
        return ExportFormat::Json;
    if (lower == QLatin1String("csv"))
        return ExportFormat::Csv;
    return std::nullopt;
}

QString exportSuffix(ExportFormat format)
{
    switch (format) {
    case ExportFormat::Html:
        return QStringLiteral(".html");
    case ExportFormat::Json:
        return QStringLiteral(".json");
    case ExportFormat::Csv:
        return QStringLiteral(".csv");
    }
    return {};
}

ExportBackend ExportBackend::over(SupabaseService& supabase)
{
    // Both functions hold the service by reference, so it must outlive the backend and any task
    // still running.
    ExportBackend backend;
    // Each call keeps its repository in its own frame: a task outlives the expression that made it.
    backend.listCollections = [&supabase]() -> QCoro::Task<QList<Collection>> {
        const CollectionRepository collections(supabase);
        co_return co_await collections.listMine();
    };
    backend.listItems = [&supabase](QString id) -> QCoro::Task<QList<Item>> {
        const ItemRepository items(supabase);
        co_return co_await items.listByCollection(std::move(id));
    };
    return backend;
}

// The backend is taken by value so that its lambdas live in this coroutine's frame; their captures
// are read while their tasks run.
QCoro::Task<ExportResult> exportArchive(ExportBackend backend, ExportFormat format, QString path,
                                        std::function<void(int, int)> progress)
{
    const QList<Collection> collections = co_await backend.listCollections();
    QList<interchange::ExportCollection> data;
    data.reserve(collections.size());
    ExportResult result;
    for (const Collection& collection : collections) {
        // Reported before each read and once after the last: two collections give (0, 2), (1, 2),
        // (2, 2), and none gives a single (0, 0).
        if (progress)
            progress(int(data.size()), int(collections.size()));
        QList<Item> items = co_await backend.listItems(collection.id());
        result.items += int(items.size());
        data.append({collection, std::move(items)});
    }
    result.collections = int(data.size());
    if (progress)
        progress(int(data.size()), int(collections.size()));

    // A named future: GCC 12 mishandles a temporary lambda inside a co_await expression.
    QFuture<QString> writing = QtConcurrent::run([data = std::move(data), format, path]() -> QString {
        QByteArray bytes;
        switch (format) {
        case ExportFormat::Html:
            bytes = interchange::writeBookmarkHtml(data);
            break;
        case ExportFormat::Json:
            bytes = interchange::writeKeptoJson(data, QDateTime::currentDateTimeUtc());
            break;
        case ExportFormat::Csv:
            bytes = interchange::writeCsv(data);
            break;
        }
        // QSaveFile writes to a temporary file and replaces the target only in commit(), so a
        // failed open or a short write leaves an existing file as it was.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
            return QStringLiteral("파일을 저장할 수 없어요: %1").arg(QFileInfo(path).fileName());
        return {};
    });
    // The worker hands back its failure as text, empty on success, and the exception is thrown
    // here in the awaiting coroutine.
    const QString error = co_await writing;
    if (!error.isEmpty())
        throw StateError(error);
    co_return result;
}

}  // namespace kepto
