// Opening a collection's screen: a 50,000-item collection against a 100-item one, for
// one seeded user on the localbase instance in $LOCALBASE_DIR (PostgreSQL on
// $LOCALBASE_PG_PORT). The screen reads a first page, so both should open alike.
// Prints "RESULT <name> <value>" lines for scripts/bench:
//   collection_open_small_ms   the 100-item collection, controller created to items shown (median)
//   collection_open_large_ms   the same for the 50,000-item collection
//   collection_open_large_rows the items the large screen shows after opening (one page)
#include "features/collection_detail/collection_detail_controller.h"
#include "repositories/collection_repository.h"

#include "integration/datalayer_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <vector>

using namespace kepto;
using namespace kepto::test;

namespace {

QSqlQuery exec(QSqlDatabase& db, const QString& sql)
{
    QSqlQuery query(db);
    if (!query.exec(sql))
        throw std::runtime_error(query.lastError().text().toStdString() + " in: " + sql.left(80).toStdString());
    return query;
}

// Each item its own time, a second apart, as saves over a long while would leave them.
void seed(QSqlDatabase& db, const QString& userId, const QString& collectionId, int count)
{
    exec(db, QStringLiteral("insert into public.items (collection_id, created_by, url, title, site_name, created_at) "
                            "select '%1', '%2', 'https://example.com/a/' || g, 'Saved page ' || g, 'Example', "
                            "now() - g * interval '1 second' from generate_series(1, %3) g")
                 .arg(collectionId, userId)
                 .arg(count));
}

double median(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

// Creates the screen's controller and waits until its first load has ended.
double openOnce(AppServices& services, const QString& collectionId, int* shown)
{
    QElapsedTimer timer;
    timer.start();
    CollectionDetailController screen;
    screen.setServices(&services);
    screen.setCollectionId(collectionId);
    if (screen.loading()) {
        QEventLoop loop;
        QObject::connect(&screen, &CollectionDetailController::loadingChanged, &loop, &QEventLoop::quit);
        loop.exec();
    }
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    if (!screen.errorText().isEmpty())
        throw std::runtime_error("the screen failed to load: " + screen.errorText().toStdString());
    if (shown)
        *shown = screen.items()->rowCount();
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    try {
        const LocalbaseEnv env = LocalbaseEnv::load();
        auto user = signedInInstallation(env, QStringLiteral("bench-open"));
        const QString userId = user->userId();

        QFile secrets(qEnvironmentVariable("LOCALBASE_DIR") + QStringLiteral("/secrets.json"));
        if (!secrets.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot read the bench instance's secrets.json");
        const auto secretJson = nlohmann::json::parse(secrets.readAll().toStdString());
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("bench"));
        db.setHostName(QStringLiteral("127.0.0.1"));
        db.setPort(qEnvironmentVariableIntValue("LOCALBASE_PG_PORT"));
        db.setUserName(QStringLiteral("postgres"));
        db.setPassword(QString::fromStdString(secretJson.at("postgres_password").get<std::string>()));
        db.setDatabaseName(QStringLiteral("postgres"));
        if (!db.open())
            throw std::runtime_error("cannot connect to PostgreSQL: " + db.lastError().text().toStdString());

        CollectionRepository collections(*user->supabase);
        const Collection small = await(collections.create(QStringLiteral("작은 모음")));
        const Collection large = await(collections.create(QStringLiteral("큰 모음")));
        std::fprintf(stderr, "bench_collection_open: seeding 100 and 50,000 items\n");
        seed(db, userId, small.id(), 100);
        seed(db, userId, large.id(), 50'000);
        exec(db, QStringLiteral("analyze public.items"));

        AppServices services({.supabase = user->supabase.get()});
        const int rounds = qEnvironmentVariableIsSet("BENCH_ROUNDS") ? qEnvironmentVariableIntValue("BENCH_ROUNDS") : 5;
        std::vector<double> smallMs, largeMs;
        int largeShown = 0;
        // Interleaved, so that both see the same machine; the first round warms up.
        for (int round = -1; round < rounds * 4; ++round) {
            const double a = openOnce(services, small.id(), nullptr);
            const double b = openOnce(services, large.id(), &largeShown);
            if (round >= 0) {
                smallMs.push_back(a);
                largeMs.push_back(b);
            }
        }
        std::printf("RESULT collection_open_small_ms %.2f\n", median(smallMs));
        std::printf("RESULT collection_open_large_ms %.2f\n", median(largeMs));
        std::printf("RESULT collection_open_large_rows %d\n", largeShown);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_collection_open: %s\n", error.what());
        return 1;
    }
    return 0;
}
