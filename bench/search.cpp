// Item search over a seeded user, at 10,000 and 100,000 items, against the
// localbase instance in $LOCALBASE_DIR (PostgreSQL on $LOCALBASE_PG_PORT).
// Prints "RESULT <name> <value>" lines for scripts/bench, plus a readable summary:
//   search_<n>_p50/p95         ItemRepository::search through localbase (ms)
//   sql_<n>_p50/p95            the same procedure through libpq as the superuser (ms)
//   noindex_<n>_p50/p95        the procedure as sql_, with the search indexes dropped (ms)
//   rest2_<n>_p50/p95          the former two filtered table reads through REST (ms)
//   same_<n>                   1 when the procedure's text matches equal the former reads'
#include "repositories/item_repository.h"

#include "integration/datalayer_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <stdexcept>
#include <vector>

using namespace kepto;
using namespace kepto::test;

namespace {

// One pass over these 16 texts is a round, so five rounds give 80 samples. The list mixes texts of
// two letters, which are shorter than a trigram, with longer ones, and two contain the LIKE
// wildcards % and _, where a literal and a pattern reading would give different matches.
const QStringList kTerms{
    QStringLiteral("rust"),  QStringLiteral("개발"),   QStringLiteral("Review"), QStringLiteral("ka"),
    QStringLiteral("ro"),    QStringLiteral("tag7"),   QStringLiteral("site1"),  QStringLiteral("https"),
    QStringLiteral("zzqx"),  QStringLiteral("savoer"), QStringLiteral("kara"),   QStringLiteral("mion"),
    QStringLiteral("ro%ck"), QStringLiteral("te_ia"),  QStringLiteral("news"),   QStringLiteral("lotoing"),
};

// The names have to match the database schema: they are dropped without "if exists", so one that
// is absent makes exec() throw and ends the run.
const QStringList kSearchIndexes{
    QStringLiteral("items_title_trgm_idx"),     QStringLiteral("items_note_trgm_idx"),
    QStringLiteral("items_description_trgm_idx"), QStringLiteral("items_site_name_trgm_idx"),
    QStringLiteral("items_url_trgm_idx"),       QStringLiteral("items_tags_idx"),
    QStringLiteral("items_search_recent_idx"),
};

struct Figures {
    double p50 = 0;
    double p95 = 0;
};

// Picks samples by nearest rank and takes the vector by value, so sorting leaves the caller's
// order alone. With 80 samples p50 is index 40 (0.5 * 79 + 0.5) and p95 is index 75 (75.55 cut
// down). The input must hold at least one sample, because size() - 1 wraps around on an empty
// vector.
Figures figures(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    auto at = [&](double q) { return ms[std::min(ms.size() - 1, size_t(q * double(ms.size() - 1) + 0.5))]; };
    return {at(0.5), at(0.95)};
}

// Runs each term once untimed, then takes rounds * 16 samples. With one round, p95 is index 14 of
// 0 to 15, the second slowest term.
Figures timeEach(int rounds, const std::function<void(const QString&)>& run)
{
    for (const QString& term : kTerms) // warm-up
        run(term);
    std::vector<double> samples;
    for (int round = 0; round < rounds; ++round) {
        for (const QString& term : kTerms) {
            QElapsedTimer timer;
            timer.start();
            run(term);
            samples.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
    }
    return figures(samples);
}

// The size goes into the name in thousands, so 10000 items print as search_10k_p50. Flushing each
// time hands over the figures so far even if a later step takes long or throws, since a piped
// stdout is otherwise buffered.
void report(const char* name, int size, const Figures& f)
{
    std::printf("RESULT %s_%dk_p50 %.2f\nRESULT %s_%dk_p95 %.2f\n", name, size / 1000, f.p50, name, size / 1000,
                f.p95);
    std::fflush(stdout);
}

// Turns a failed statement into an exception that carries the server's message and the first 80
// characters of the SQL; main() catches it and ends the run.
QSqlQuery exec(QSqlDatabase& db, const QString& sql)
{
    QSqlQuery query(db);
    if (!query.exec(sql))
        throw std::runtime_error(query.lastError().text().toStdString() + " in: " + sql.left(80).toStdString());
    return query;
}

// Runs the seed script through psql, handing it the user, the number of items and a seed value as
// psql variables. No password is passed here: psql takes it from PGPASSWORD, which main() must
// have set before.
void seed(const QString& userId, int count, double seedValue)
{
    QProcess psql;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    psql.setProcessEnvironment(environment);
    psql.start(QStringLiteral("psql"),
               {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                qEnvironmentVariable("LOCALBASE_PG_PORT"), QStringLiteral("-U"), QStringLiteral("postgres"),
                QStringLiteral("-d"), QStringLiteral("postgres"), QStringLiteral("-q"), QStringLiteral("-v"),
                QStringLiteral("uid=") + userId, QStringLiteral("-v"), QStringLiteral("n=%1").arg(count),
                QStringLiteral("-v"), QStringLiteral("seed=%1").arg(seedValue), QStringLiteral("-f"),
                QStringLiteral(KEPTO_SEARCH_SEED)});
    // Waits without a time limit, as Qt's default of 30 seconds could cut off a large seeding.
    psql.waitForFinished(-1);
    if (psql.exitCode() != 0)
        throw std::runtime_error("seeding failed: " + psql.readAllStandardError().toStdString());
}

// The search as the client used to send it: two filtered table reads, merged.
QList<QString> formerSearch(supa::Client& client, const QString& text)
{
    // The conditions below are joined with commas into one or-filter, so the value is quoted to
    // keep a comma in the search text from being read as the start of another condition.
    const QString pattern = supa::quoteFilterValue(QStringLiteral("%") + text + QStringLiteral("%"));
    QStringList conditions;
    for (const char* column : {"title", "note", "description", "site_name", "url"})
        conditions << QString::fromLatin1(column) + QStringLiteral(".ilike.") + pattern;
    const auto textAnswer = await(client.from(QStringLiteral("items"))
                                      .select(QStringLiteral("*"))
                                      .is(QStringLiteral("deleted_at"), nullptr)
                                      .eq(QStringLiteral("is_locked"), false)
                                      .or_(conditions.join(u','))
                                      .order(QStringLiteral("created_at"), supa::Order::Desc)
                                      .limit(100)
                                      .execute());
    // This read counts towards the rest2 figures, but its rows stay out of the returned ids, which
    // hold only the text matches, newest first and at most 100. It compares whole tags, not parts
    // of them.
    const auto tagAnswer = await(client.from(QStringLiteral("items"))
                                     .select(QStringLiteral("*"))
                                     .is(QStringLiteral("deleted_at"), nullptr)
                                     .eq(QStringLiteral("is_locked"), false)
                                     .contains(QStringLiteral("tags"), QStringList{text})
                                     .limit(50)
                                     .execute());
    QList<QString> ids;
    for (const auto& row : textAnswer)
        ids.append(QString::fromStdString(row.at("id").get<std::string>()));
    return ids;
}

} // namespace

// Signs in, connects to the same database as the superuser, then seeds and measures one size after
// the other. The RESULT lines go to stdout and progress to stderr, so a script can parse the first
// without filtering.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    try {
        const LocalbaseEnv env = LocalbaseEnv::load();
        auto user = signedInInstallation(env, QStringLiteral("bench"));
        const QString userId = user->userId();
        ItemRepository repo(*user->supabase);

        QFile secrets(qEnvironmentVariable("LOCALBASE_DIR") + QStringLiteral("/secrets.json"));
        if (!secrets.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot read the bench instance's secrets.json");
        const auto secretJson = nlohmann::json::parse(secrets.readAll().toStdString());
        const QString password = QString::fromStdString(secretJson.at("postgres_password").get<std::string>());
        // Has to come before the first seed(), which copies the environment as it is at that
        // moment into the psql process.
        qputenv("PGPASSWORD", password.toUtf8());

        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("bench"));
        db.setHostName(QStringLiteral("127.0.0.1"));
        db.setPort(qEnvironmentVariableIntValue("LOCALBASE_PG_PORT"));
        db.setUserName(QStringLiteral("postgres"));
        db.setPassword(password);
        db.setDatabaseName(QStringLiteral("postgres"));
        if (!db.open())
            throw std::runtime_error("cannot connect to PostgreSQL: " + db.lastError().text().toStdString());
        // PostgREST puts the caller's claims into this same setting, so a procedure called over
        // libpq can find the user as it would in a REST request. The final false makes it last for
        // the connection instead of one transaction.
        exec(db, QStringLiteral("select set_config('request.jwt.claims', '{\"sub\":\"%1\",\"role\":\"authenticated\"}', false)")
                     .arg(userId));

        // BENCH_ROUNDS has to be 1 or more: at 0 only the warm-up runs and figures() gets no
        // samples.
        const int rounds = qEnvironmentVariableIsSet("BENCH_ROUNDS") ? qEnvironmentVariableIntValue("BENCH_ROUNDS") : 5;
        int seeded = 0;
        // BENCH_SEARCH_SIZES="" seeds nothing (a session for the start-up figures only).
        QList<int> sizes{10'000, 100'000};
        // Tests for being set rather than for content, because unset keeps the two default sizes
        // while an empty value clears them. "1000,5000" gives two sizes.
        if (qEnvironmentVariableIsSet("BENCH_SEARCH_SIZES")) {
            sizes.clear();
            for (const QString& size : qEnvironmentVariable("BENCH_SEARCH_SIZES").split(u',', Qt::SkipEmptyParts))
                sizes.append(size.toInt());
        }
        // Sizes must ascend, because items are added to those already there: 10,000 first, then
        // 90,000 more to reach 100,000. The count starts from 0, so it holds for a user without
        // items.
        for (const int size : sizes) {
            std::fprintf(stderr, "bench_search: seeding to %d items\n", size);
            // The seed value depends on the size, 0.42001 for 10,000 and 0.4201 for 100,000, so it
            // stays the same between runs but differs between the batches.
            seed(userId, size - seeded, 0.42 + size * 1e-9);
            seeded = size;

            // Through REST and through libpq, interleaved so that both see the same machine.
            const auto viaSql = [&](const QString& t) {
                QSqlQuery query(db);
                query.prepare(QStringLiteral("select * from public.search_items(?)"));
                query.addBindValue(t);
                if (!query.exec())
                    throw std::runtime_error(query.lastError().text().toStdString());
                // Steps through all the rows so that the sample includes taking in the whole
                // result, not just starting the query.
                while (query.next()) {
                }
            };
            std::vector<double> viaRestMs, viaSqlMs;
            std::map<QString, std::pair<std::vector<double>, std::vector<double>>> perTerm;
            for (int round = -1; round < rounds; ++round) { // the first round warms up
                for (const QString& term : kTerms) {
                    QElapsedTimer timer;
                    timer.start();
                    await(repo.search(term));
                    const double rest = double(timer.nsecsElapsed()) / 1e6;
                    timer.restart();
                    viaSql(term);
                    const double sql = double(timer.nsecsElapsed()) / 1e6;
                    // Round -1 does the same work but its times are thrown away, so five rounds
                    // mean six passes and 80 samples in each list.
                    if (round >= 0) {
                        viaRestMs.push_back(rest);
                        viaSqlMs.push_back(sql);
                        perTerm[term].first.push_back(rest);
                        perTerm[term].second.push_back(sql);
                    }
                }
            }
            // Which texts set the tail: each one's slowest time, through REST and through libpq.
            for (const auto& [term, times] : perTerm)
                std::fprintf(stderr, "bench_search: %dk %-8s REST max %7.1f ms  SQL max %7.1f ms\n", size / 1000,
                             qPrintable(term), *std::max_element(times.first.begin(), times.first.end()),
                             *std::max_element(times.second.begin(), times.second.end()));
            report("search", size, figures(viaRestMs));
            report("sql", size, figures(viaSqlMs));
            // Runs after the interleaved loop with a warm-up and one round of its own, so these
            // percentiles rest on 16 samples, not 80.
            report("rest2", size, timeEach(1, [&](const QString& t) { formerSearch(user->client(), t); }));

            // The procedure's text matches against the former reads' (ties in time aside: the
            // seed gives every item its own creation time).
            int same = 1;
            for (const QString& term : kTerms) {
                QList<QString> ids;
                for (const Item& item : await(repo.search(term)))
                    ids.append(item.id());
                const QList<QString> former = formerSearch(user->client(), term);
                // Only the head of the procedure's list is compared, since it may go on with
                // further matches. If the former read gave a, b, c, then a, b, c, d passes, while
                // a, c, b or just a, b fails. An empty former list passes with anything.
                if (ids.mid(0, former.size()) != former) {
                    same = 0;
                    std::fprintf(stderr, "bench_search: results differ for \"%s\"\n", qPrintable(term));
                }
            }
            std::printf("RESULT same_%dk %d\n", size / 1000, same);

            // Without the search indexes: dropped inside a transaction that is rolled back, so
            // measured on this connection (the procedure as the superuser).
            exec(db, QStringLiteral("begin"));
            // PostgreSQL can roll back a dropped index, but until then the drop keeps an exclusive
            // lock on the table. A search through REST would wait for that lock, so nothing but
            // this connection may query items before the rollback.
            for (const QString& index : kSearchIndexes)
                exec(db, QStringLiteral("drop index public.%1").arg(index));
            report("noindex", size, timeEach(1, [&](const QString& t) {
                       QSqlQuery query(db);
                       query.prepare(QStringLiteral("select * from public.search_items(?)"));
                       query.addBindValue(t);
                       if (!query.exec())
                           throw std::runtime_error(query.lastError().text().toStdString());
                       while (query.next()) {
                       }
                   }));
            // Brings the indexes back without rebuilding them and releases the lock, which the
            // next seed() needs because psql works on its own connection. If something throws
            // before this line, the server undoes the transaction when the connection ends.
            exec(db, QStringLiteral("rollback"));
        }

        // For the start-up figures: this user's session, with a home of BENCH_COLLECTIONS collections.
        const QString sessionOut = qEnvironmentVariable("BENCH_SESSION_OUT");
        if (!sessionOut.isEmpty()) {
            const int wanted = qEnvironmentVariableIntValue("BENCH_COLLECTIONS");
            // Tops the collections up to the wanted number. With 20 wanted and 3 present, g runs
            // from 1 to 17 and the positions from 101 to 117. With enough present, or
            // BENCH_COLLECTIONS unset and so 0, the series is empty and nothing is inserted.
            exec(db, QStringLiteral("insert into public.collections (owner_id, name, position) "
                                    "select '%1', 'home ' || g, 100 + g from generate_series(1, greatest(0, %2 - "
                                    "(select count(*) from public.collections where owner_id = '%1'))) g")
                         .arg(userId)
                         .arg(wanted));
            // QFile::copy does not overwrite, so a file left by an earlier run has to go first.
            QFile::remove(sessionOut);
            if (!QFile::copy(user->sessionFile(), sessionOut))
                throw std::runtime_error("cannot write " + sessionOut.toStdString());
        }
    } catch (const std::exception& error) {
        // Any failure ends with exit code 1, though RESULT lines printed before it remain on
        // stdout.
        std::fprintf(stderr, "bench_search: %s\n", error.what());
        return 1;
    }
    return 0;
}
