// Storing imported links: ItemRepository::insertDrafts in batches against psql's COPY
// of the same rows into public.items (same columns), on the localbase instance in
// $LOCALBASE_DIR (PostgreSQL on $LOCALBASE_PG_PORT). The two take turns, a slice at a
// time, so both meet a table of the same size. Prints "RESULT <name> <value>" lines:
//   import_store_rows      links stored by each side
//   import_store_batch     drafts per request
//   import_store_rest_ms   insertDrafts, all slices
//   import_store_copy_ms   psql \copy, all slices (process start included)
// BENCH_IMPORT_ROWS (100000), BENCH_IMPORT_BATCH (500), BENCH_IMPORT_SLICES (10).
#include "repositories/collection_repository.h"
#include "repositories/item_repository.h"

#include "integration/datalayer_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

#include <cstdio>
#include <stdexcept>

using namespace kepto;
using namespace kepto::test;

namespace {

// Stores the same generated links twice, once through psql's COPY and once through insertDrafts,
// each into a collection of its own in the same table. In every slice the drafts and the CSV file
// are prepared first, outside both clocks; then COPY runs, then the REST batches, and each adds to
// its own total. The REST side is confirmed at the end by the collection's item count, the COPY
// side by psql's exit code. Any exception ends the run with a message and exit code 1, before any
// result is printed.
int envInt(const char* name, int fallback)
{
    return qEnvironmentVariableIsSet(name) ? qEnvironmentVariableIntValue(name) : fallback;
}

QString newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// Link n as a bookmark file gives it: address with a tracking parameter, title, a
// note now and then, a tag or two, the time it was added.
ItemDraft link(int n, const QString& collectionId)
{
    ItemDraft d;
    // A fresh id on each call, so the same n can be stored in both collections without the ids
    // clashing.
    d.id = newId();
    d.collectionId = collectionId;
    // Link 1000 becomes site3, article 1000, ref 12: the hosts repeat after 997 links, but the
    // article number keeps each address distinct.
    d.url = QStringLiteral("https://site%1.example.com/articles/%2?utm_source=feed&ref=%3").arg(n % 997).arg(n).arg(n % 13);
    d.title = QStringLiteral("Saved article number %1 about things").arg(n);
    if (n % 5 == 0)
        d.note = QStringLiteral("A note on %1, kept from the bookmark file").arg(n);
    d.tags = n % 3 == 0 ? QStringList{QStringLiteral("reading"), QStringLiteral("tag%1").arg(n % 50)}
                        : QStringList{QStringLiteral("reading")};
    // Links lie ten minutes apart. The product is taken in 64 bits, so a large row count can't
    // overflow an int.
    d.createdAt = QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC).addSecs(qint64(n) * 600);
    return d;
}

// Keeps null and empty text apart: null becomes an unquoted empty field, while a present value is
// always quoted, even when empty. Inner quotes are doubled, so say "hi" becomes "say ""hi""".
QString csvField(const std::optional<QString>& value)
{
    if (!value)
        return {};
    QString quoted = *value;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

// The rows as COPY reads them (CSV, empty unquoted field = null), same columns as the REST insert.
QByteArray copyRows(const QList<ItemDraft>& drafts, const QString& userId)
{
    QString out;
    // Tags are quoted twice over, first as elements of a PostgreSQL array and then as a CSV field:
    // reading and tag3 become {"reading","tag3"}, written as "{""reading"",""tag3""}". The tags
    // made by link() hold no quotes or backslashes, so the array level needs no escaping.
    for (const ItemDraft& d : drafts) {
        QStringList tags;
        for (const QString& t : d.tags)
            tags << u'"' + t + u'"';
        // The order must match the column list in main, since COPY assigns fields by position.
        // Ids, the time and the constants hold no commas or quotes and go in without csvField.
        // createdAt is read without a check because link() always sets it.
        const QStringList fields = {
            d.id, d.collectionId, userId, csvField(d.url), csvField(d.title), csvField(d.description),
            csvField(d.thumbnailUrl), csvField(d.siteName), csvField(d.note), QStringLiteral("\"[]\""),
            csvField(u'{' + tags.join(u',') + u'}'), QStringLiteral("false"), csvField(d.encryptedBlob),
            csvField(d.encryptionSalt), d.createdAt->toUTC().toString(Qt::ISODateWithMs), QStringLiteral("0")};
        out += fields.join(u',') + u'\n';
    }
    return out.toUtf8();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    try {
        const int rows = envInt("BENCH_IMPORT_ROWS", 100000);
        const int batch = envInt("BENCH_IMPORT_BATCH", 500);
        // At least one slice, as the row count is divided by it below.
        const int slices = std::max(1, envInt("BENCH_IMPORT_SLICES", 10));
        const LocalbaseEnv env = LocalbaseEnv::load();
        auto user = signedInInstallation(env, QStringLiteral("bench-import"));
        const QString userId = user->userId();

        QFile secrets(qEnvironmentVariable("LOCALBASE_DIR") + QStringLiteral("/secrets.json"));
        if (!secrets.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot read the bench instance's secrets.json");
        const auto secretJson = nlohmann::json::parse(secrets.readAll().toStdString());
        const QString password = QString::fromStdString(secretJson.at("postgres_password").get<std::string>());

        // The ids are chosen here rather than read back, so the drafts can name their collections
        // directly.
        const QString restCollection = newId(), copyCollection = newId();
        await(CollectionRepository(*user->supabase)
                  .insertDrafts({{restCollection, QStringLiteral("REST"), {}, {}, {}},
                                 {copyCollection, QStringLiteral("COPY"), {}, {}, {}}}));
        ItemRepository items(*user->supabase);

        QTemporaryDir work;
        const QString file = work.filePath(QStringLiteral("rows.csv"));
        const QString columns = QStringLiteral(
            "id, collection_id, created_by, url, title, description, thumbnail_url, site_name, note, highlights, "
            "tags, is_locked, encrypted_blob, encryption_salt, created_at, position");
        // psql takes the password from its environment, so it neither prompts for it nor shows it
        // among its arguments.
        QProcessEnvironment psqlEnv = QProcessEnvironment::systemEnvironment();
        psqlEnv.insert(QStringLiteral("PGPASSWORD"), password);

        std::fprintf(stderr, "bench_import_store: %d links each way, batches of %d\n", rows, batch);
        qint64 restNs = 0, copyNs = 0;
        // Rounded up so that no row is left over: 10 rows in 3 slices give (10 + 2) / 3 = 4, hence
        // slices of 4, 4 and 2.
        const int perSlice = (rows + slices - 1) / slices;
        for (int slice = 0, first = 0; first < rows; ++slice, first += perSlice) {
            const int count = std::min(perSlice, rows - first);
            QList<ItemDraft> restDrafts, copyDrafts;
            // Both sides get the same link numbers; only the ids and the collection differ.
            for (int n = first; n < first + count; ++n) {
                restDrafts.append(link(n, restCollection));
                copyDrafts.append(link(n, copyCollection));
            }

            QFile out(file);
            if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(copyRows(copyDrafts, userId)) < 0)
                throw std::runtime_error("cannot write the COPY file");
            // Closing flushes the rows to disk before psql, a separate process, opens the file.
            out.close();
            QElapsedTimer clock;
            clock.start();
            QProcess psql;
            psql.setProcessEnvironment(psqlEnv);
            // \copy has psql itself read the file, so the path needs to be readable only by this
            // user, not by the database server. ON_ERROR_STOP turns a failed statement into a
            // nonzero exit code, which the check below relies on.
            psql.start(QStringLiteral("psql"),
                       {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                        qEnvironmentVariable("LOCALBASE_PG_PORT"), QStringLiteral("-U"), QStringLiteral("postgres"),
                        QStringLiteral("-d"), QStringLiteral("postgres"), QStringLiteral("-v"),
                        QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-q"), QStringLiteral("-c"),
                        QStringLiteral("\\copy public.items (%1) from '%2' with (format csv)").arg(columns, file)});
            // Waits up to ten minutes per slice; running out of time counts as a failure, just as
            // a nonzero exit does.
            if (!psql.waitForFinished(600000) || psql.exitCode() != 0)
                throw std::runtime_error("psql failed: " + psql.readAllStandardError().toStdString());
            copyNs += clock.nsecsElapsed();

            clock.restart();
            // One request at a time, each awaited before the next. A slice of 10,000 with batches
            // of 500 makes 20 requests; mid() shortens the last one when the batch doesn't divide
            // evenly.
            for (qsizetype at = 0; at < restDrafts.size(); at += batch)
                await(items.insertDrafts(restDrafts.mid(at, batch)));
            restNs += clock.nsecsElapsed();
            std::fprintf(stderr, "  slice %d: %d links\n", slice + 1, first + count);
        }

        // Asks the server for the count, so drafts lost without an error stop the run instead of
        // flattering the REST time.
        const int stored = int(await(CollectionRepository(*user->supabase).getById(restCollection)).itemsCount());
        if (stored != rows)
            throw std::runtime_error("stored " + std::to_string(stored) + " of " + std::to_string(rows));
        std::printf("RESULT import_store_rows %d\n", rows);
        std::printf("RESULT import_store_batch %d\n", batch);
        // Times are summed in nanoseconds and turned into milliseconds only here, so rounding
        // doesn't build up over the slices.
        std::printf("RESULT import_store_rest_ms %.0f\n", double(restNs) / 1e6);
        std::printf("RESULT import_store_copy_ms %.0f\n", double(copyNs) / 1e6);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_import_store: %s\n", error.what());
        return 1;
    }
    return 0;
}
