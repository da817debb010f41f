// Faults localbase and its clients survive, against an instance of its own
// (started here, so its PostgreSQL and the server itself can be restarted):
// PostgreSQL restarted under a running server, the server restarted under a
// held subscription, and the 30-day account purge running by itself. Last,
// no token handed out on the way appears in the server's log.

#include "supabase/client.h"
#include "support/await.h"
#include "support/localbase_env.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace kepto::test;
using json = nlohmann::ordered_json;
using namespace std::chrono_literals;

namespace {

bool waitUntil(const std::function<bool()>& done, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    return done();
}

std::string str(const QString& s) { return s.toStdString(); }

// scripts/localbase with this test's folder and ports (from the environment ctest gives).
bool localbase(const QString& command)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(qEnvironmentVariable("LOCALBASE_SCRIPT"), {command});
    return p.waitForFinished(240000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QString clusterDataDir()
{
    const QString dir = qEnvironmentVariable("LOCALBASE_DIR");
    QFile pointer(dir + "/cluster");
    if (pointer.open(QIODevice::ReadOnly))
        return QString::fromUtf8(pointer.readAll().trimmed()) + "/data";
    return dir + "/pg/data";
}

// pg_ctl on the cluster, as its owner.
bool pgCtl(const QStringList& args)
{
    const QString tool = "/usr/lib/postgresql/15/bin/pg_ctl";
    QStringList full = QStringList{"-D", clusterDataDir()} + args;
    QProcess p;
    p.setWorkingDirectory("/");
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    if (::geteuid() == 0)
        p.start("runuser", QStringList{"-u", "postgres", "--", tool} + full);
    else
        p.start(tool, full);
    return p.waitForFinished(120000) && p.exitCode() == 0;
}

// A superuser connection to the cluster, with the password from the data folder.
QSqlDatabase superuser()
{
    const QString name = QStringLiteral("faults-admin");
    if (QSqlDatabase::contains(name)) {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (db.isOpen() && QSqlQuery(db).exec("select 1"))
            return db;
        db.close();
        db.open();
        return db;
    }
    QFile secrets(qEnvironmentVariable("LOCALBASE_DIR") + "/secrets.json");
    secrets.open(QIODevice::ReadOnly);
    const auto parsed = json::parse(secrets.readAll().toStdString(), nullptr, false);
    QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", name);
    db.setHostName("127.0.0.1");
    db.setPort(qEnvironmentVariableIntValue("LOCALBASE_PG_PORT"));
    db.setDatabaseName("postgres");
    db.setUserName("postgres");
    db.setPassword(QString::fromStdString(parsed.is_object() ? parsed.value("postgres_password", "") : ""));
    db.open();
    return db;
}

class LocalbaseFaults : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        localbase("reset");
        s_started = localbase("start");
    }
    static void TearDownTestSuite()
    {
        QSqlDatabase::removeDatabase(QStringLiteral("faults-admin"));
        localbase("reset");
    }

    void SetUp() override
    {
        ASSERT_TRUE(s_started) << "localbase did not start";
        env = LocalbaseEnv::load();
        supa::ClientOptions options;
        options.sessionFile = dir.filePath(QStringLiteral("session.json"));
        client = std::make_unique<supa::Client>(QUrl(env.url), env.anonKey, options);
        await(signIn(uniqueEmail("faults")));
        remember();
        collection = QString::fromStdString(
            await(client->from("collections")
                      .insert(json{{"owner_id", str(userId())}, {"name", "Faults"}})
                      .select("id")
                      .single()
                      .execute())["id"]);
    }

    QCoro::Task<void> signIn(QString address)
    {
        co_await client->auth().signInWithOtp(address);
        const QString code = co_await latestCode(nam, env, address);
        co_await client->auth().verifyOtp(address, code);
    }
    QString userId() const { return client->auth().currentUser()->id; }
    // Keeps the tokens of the current session for the log check at the end.
    void remember()
    {
        const auto session = client->auth().currentSession();
        s_tokens << session->accessToken << session->refreshToken;
    }
    static inline QStringList s_tokens;

    supa::RealtimeChannel* subscribe(std::vector<json>& inserted)
    {
        supa::RealtimeChannel* ch = client->channel("items:" + collection);
        ch->onPostgresChanges("INSERT", "public", "items", "collection_id=eq." + collection,
                              [&inserted](const json& c) { inserted.push_back(c["new"]); })
            .subscribe();
        return ch;
    }

    std::string addItem(const std::string& title)
    {
        return await(client->from("items")
                         .insert(json{{"collection_id", str(collection)}, {"url", "https://example.com/" + title},
                                      {"title", title}})
                         .select("id")
                         .single()
                         .execute())["id"];
    }

    // Status of a plain REST read, 0 when nothing answered.
    int restStatus()
    {
        QNetworkRequest request(QUrl(env.url + "/rest/v1/collections?select=id"));
        request.setRawHeader("apikey", env.anonKey.toUtf8());
        request.setRawHeader("Authorization", "Bearer " + client->auth().currentSession()->accessToken.toUtf8());
        std::unique_ptr<QNetworkReply> reply(nam.get(request));
        waitUntil([&] { return reply->isFinished(); }, 30000);
        return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    }

    static inline bool s_started = false;
    LocalbaseEnv env;
    QNetworkAccessManager nam;
    QTemporaryDir dir;
    std::unique_ptr<supa::Client> client;
    QString collection;
};

TEST_F(LocalbaseFaults, PostgresRestartedUnderTheServerIsSurvived)
{
    std::vector<json> inserted;
    supa::RealtimeChannel* ch = subscribe(inserted);
    ASSERT_TRUE(waitUntil([&] { return ch->isJoined(); }, 15000));

    ASSERT_TRUE(pgCtl({"-m", "fast", "-w", "-t", "60", "stop"}));
    const int during = restStatus();
    EXPECT_GE(during, 500) << "REST during the outage";
    EXPECT_LT(during, 600);
    ASSERT_TRUE(pgCtl({"-l", QFileInfo(clusterDataDir()).path() + "/postgres.log", "-o",
                       "-p " + qEnvironmentVariable("LOCALBASE_PG_PORT"), "-w", "-t", "60", "start"}));

    // Service resumes without a restart of the server.
    ASSERT_TRUE(waitUntil([&] { return restStatus() == 200; }, 30000));
    // Give the change listener its probe interval to notice and reconnect.
    std::string id;
    ASSERT_TRUE(waitUntil(
        [&] {
            if (id.empty() || inserted.empty())
                id = addItem("after-pg-restart-" + std::to_string(inserted.size()));
            return !inserted.empty();
        },
        20000))
        << "no change delivered after PostgreSQL came back";
    EXPECT_EQ(inserted.back()["collection_id"], str(collection));
}

TEST_F(LocalbaseFaults, ServerRestartedUnderASubscriptionIsRejoined)
{
    std::vector<json> inserted;
    supa::RealtimeChannel* ch = subscribe(inserted);
    ASSERT_TRUE(waitUntil([&] { return ch->isJoined(); }, 15000));

    ASSERT_TRUE(localbase("stop"));
    ASSERT_TRUE(waitUntil([&] { return !ch->isJoined(); }, 10000));
    ASSERT_TRUE(localbase("start"));
    // Back within 10 s of the server answering again, without any call.
    EXPECT_TRUE(waitUntil([&] { return ch->isJoined(); }, 10000)) << "the channel did not rejoin";

    const std::string id = addItem("after-server-restart");
    ASSERT_TRUE(waitUntil([&] { return !inserted.empty(); }, 10000));
    EXPECT_EQ(inserted.back()["id"], id);
}

// A change carries the row as that change left it, even when a later change has
// already been committed by the time it is delivered (one transaction here).
TEST_F(LocalbaseFaults, ChangesCarryTheRowAsTheyLeftIt)
{
    std::vector<json> changes;
    supa::RealtimeChannel* ch = client->channel("items:" + collection);
    ch->onPostgresChanges("*", "public", "items", "collection_id=eq." + collection,
                          [&changes](const json& c) { changes.push_back(c); })
        .subscribe();
    ASSERT_TRUE(waitUntil([&] { return ch->isJoined(); }, 15000));

    QSqlDatabase db = superuser();
    ASSERT_TRUE(db.isOpen());
    ASSERT_TRUE(db.transaction());
    QSqlQuery insert(db);
    insert.prepare("insert into public.items (collection_id, created_by, url, title) values (?, ?, ?, 'first') "
                   "returning id");
    insert.addBindValue(collection);
    insert.addBindValue(userId());
    insert.addBindValue(QStringLiteral("https://example.com/captured"));
    ASSERT_TRUE(insert.exec() && insert.next()) << str(insert.lastError().text());
    QSqlQuery update(db);
    update.prepare("update public.items set title = 'renamed' where id = ?");
    update.addBindValue(insert.value(0));
    ASSERT_TRUE(update.exec()) << str(update.lastError().text());
    ASSERT_TRUE(db.commit());

    ASSERT_TRUE(waitUntil([&] { return changes.size() >= 2; }, 10000));
    EXPECT_EQ(changes[0]["eventType"], "INSERT");
    EXPECT_EQ(changes[0]["new"]["title"], "first");
    EXPECT_EQ(changes[1]["eventType"], "UPDATE");
    EXPECT_EQ(changes[1]["new"]["title"], "renamed");
}

TEST_F(LocalbaseFaults, AccountsDeletedOver30DaysAgoArePurgedByThemselves)
{
    // This user asks for deletion; the request is then dated back.
    await(client->rpc("request_account_deletion").execute());
    const QString old = userId();

    // A second account whose request is recent stays.
    supa::ClientOptions options;
    options.sessionFile = dir.filePath(QStringLiteral("recent.json"));
    client = std::make_unique<supa::Client>(QUrl(env.url), env.anonKey, options);
    await(signIn(uniqueEmail("recent")));
    remember();
    await(client->rpc("request_account_deletion").execute());
    const QString recent = userId();

    QSqlDatabase db = superuser();
    ASSERT_TRUE(db.isOpen()) << db.lastError().text().toStdString();
    QSqlQuery q(db);
    ASSERT_TRUE(q.exec(QString("update private.account_deletion_requests set requested_at = now() - interval '%1 days' "
                               "where user_id = '%2'")
                           .arg("31", old)));
    ASSERT_TRUE(q.exec(QString("update private.account_deletion_requests set requested_at = now() - interval '%1 days' "
                               "where user_id = '%2'")
                           .arg("29", recent)));
    auto exists = [&](const QString& id) {
        QSqlQuery check(db);
        check.exec(QString("select count(*) from auth.users where id = '%1'").arg(id));
        return check.next() && check.value(0).toInt() == 1;
    };
    // The instance runs its purge every second (LOCALBASE_ARGS).
    EXPECT_TRUE(waitUntil([&] { return !exists(old); }, 15000)) << "the old account was not purged";
    EXPECT_TRUE(exists(recent));
}

// Runs last: what the server logged while serving the tests above.
TEST_F(LocalbaseFaults, NoTokenAppearsInTheServerLog)
{
    QFile log(qEnvironmentVariable("LOCALBASE_DIR") + "/localbase.log");
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    ASSERT_FALSE(s_tokens.isEmpty());
    for (const QString& token : std::as_const(s_tokens)) {
        ASSERT_FALSE(token.isEmpty());
        EXPECT_FALSE(text.contains(token.toUtf8())) << "a token in the log";
        // Nor the signature part of an access token on its own.
        if (token.count(u'.') == 2)
            EXPECT_FALSE(text.contains(token.section(u'.', 2).toUtf8()));
    }
}

} // namespace
