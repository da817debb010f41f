// The demo seeder run as a process against the fixture's localbase, with demo
// users of its own: what a first run finds, and that a second run adds nothing.
#include "integration/datalayer_support.h"

#include "repositories/collection_repository.h"
#include "repositories/item_repository.h"
#include "services/encryption_service.h"

#include <QProcess>

#include <gtest/gtest.h>

using namespace kepto;
using namespace kepto::test;

namespace {

// The result of one finished seeder process; output holds stdout and stderr interleaved, since
// seed() merges the channels.
struct SeedRun {
    int exitCode = -1;
    QString output;
};

// GoogleTest builds this fixture anew for each test, so the two users and the marker folder are
// never shared between tests, only between the seeder runs inside one test.
class DemoSeed : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Users with passwords, as localbase makes the demo users at start.
        for (auto* user : {&demo, &buddy}) {
            // A separate installation per user keeps the sessions apart. The sign-up has to come
            // first, because it is what mails the code that mailedCode() then fetches.
            auto installation = connectedInstallation(env);
            user->email = uniqueEmail(QStringLiteral("seeded"));
            await(installation->supabase->signUp(user->email, password));
            await(installation->supabase->verifyEmailCode(user->email, mailedCode(env, user->email)));
            await(installation->supabase->signOut());
        }
    }

    // Runs the seeder to its end and blocks meanwhile. The addresses are read at the call, so a
    // test can change demo.email beforehand to seed as someone else.
    SeedRun seed(bool withMarker = true)
    {
        // Starting from the system environment lets the child keep what it needs to run at all,
        // such as its search paths; the inserts below override entries of the same name.
        QProcessEnvironment vars = QProcessEnvironment::systemEnvironment();
        vars.insert("SUPABASE_URL", env.url);
        vars.insert("SUPABASE_ANON_KEY", env.anonKey);
        vars.insert("DEMO_EMAIL", demo.email);
        vars.insert("DEMO_PASSWORD", password);
        vars.insert("DEMO_FRIEND_EMAIL", buddy.email);
        vars.insert("DEMO_FRIEND_PASSWORD", password);
        vars.insert("DEMO_LOCK_PASSWORD", lockPassword);
        if (withMarker)
            vars.insert("DEMO_SEED_MARKER", marker.filePath("seeded"));
        QProcess process;
        process.setProcessEnvironment(vars);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral(KEPTO_DEMO_SEED), {});
        // Also false when the program could not be started, so a wrong path throws here instead of
        // passing for a run.
        if (!process.waitForFinished(180000))
            throw std::runtime_error("the seeder did not finish");
        return {process.exitCode(), QString::fromUtf8(process.readAll())};
    }

    // Works for the users made in SetUp, who share one password. The caller owns the installation
    // and must keep it alive while using its service.
    std::unique_ptr<Installation> signedInAs(const QString& email)
    {
        auto installation = connectedInstallation(env);
        await(installation->supabase->signInWithPassword(email, password));
        installation->email = email;
        return installation;
    }

    // Every item of every collection the user sees, by collection name.
    static QMap<QString, QList<Item>> contents(Installation& user)
    {
        // An empty collection still gets an entry, so an empty map means no collections at all. A
        // repeated name would replace the earlier entry.
        QMap<QString, QList<Item>> result;
        for (const Collection& c : await(CollectionRepository(*user.supabase).listMine()))
            result.insert(c.name(), await(ItemRepository(*user.supabase).listByCollection(c.id())));
        return result;
    }

    LocalbaseEnv env = LocalbaseEnv::load();
    const QString password = QStringLiteral("demo pass 42");
    const QString lockPassword = QStringLiteral("잠금 1234");
    // Both users are of one unnamed type, which lets SetUp loop over their addresses.
    struct {
        QString email;
    } demo, buddy;
    // Outlives the single runs, so a marker written by the first seed() is there for the next; the
    // folder is deleted with the fixture.
    QTemporaryDir marker;
};

TEST_F(DemoSeed, FirstRunFillsTheAccountThroughTheAppAndLaterRunsAddNothing)
{
    const SeedRun first = seed();
    ASSERT_EQ(first.exitCode, 0) << first.output.toStdString();

    auto owner = signedInAs(demo.email);
    const QList<Collection> collections = await(CollectionRepository(*owner->supabase).listMine());
    QStringList names;
    for (const Collection& c : collections) {
        names.append(c.icon() + ' ' + c.name());
        EXPECT_EQ(c.ownerId(), owner->userId());
    }
    EXPECT_EQ(names, (QStringList{"✈\uFE0F 여행 계획", "🍜 맛있는 기록", "📚 Reading & Dev", "🛍\uFE0F 선물 아이디어"}));

    // Kept as the snapshot that the later runs are compared with.
    const QMap<QString, QList<Item>> seeded = contents(*owner);
    const QString pictures = env.url + "/storage/v1/object/public/demo/";
    int unlocked = 0;
    int noted = 0;
    for (const QList<Item>& items : seeded) {
        for (const Item& item : items) {
            SCOPED_TRACE(item.url().toStdString());
            EXPECT_TRUE(item.url().startsWith(pictures));
            // Has to be an ASSERT, because the next line dereferences the optional.
            ASSERT_TRUE(item.thumbnailUrl());
            EXPECT_TRUE(item.thumbnailUrl()->startsWith(pictures) && item.thumbnailUrl()->endsWith(".png"));
            EXPECT_TRUE(item.description() && !item.description()->isEmpty());
            EXPECT_TRUE(item.siteName() && !item.siteName()->isEmpty());
            EXPECT_FALSE(item.tags().isEmpty());
            // A locked item must pass the checks above as well, but it has no readable title, so
            // it is left out of both counts.
            if (item.isLocked())
                continue;
            ++unlocked;
            EXPECT_TRUE(item.title() && !item.title()->isEmpty());
            noted += item.note() ? 1 : 0;
        }
    }
    EXPECT_EQ(unlocked, 7);
    EXPECT_GE(noted, 4);

    // The locked item opens with the lock password only.
    const QList<Item>& gifts = seeded.value(QStringLiteral("선물 아이디어"));
    // These two ASSERTs guard the index and the blob dereference below.
    ASSERT_EQ(gifts.size(), 1);
    ASSERT_TRUE(gifts[0].isLocked() && gifts[0].encryptedBlob());
    EXPECT_FALSE(gifts[0].title());
    const auto secret = await(EncryptionService::decrypt(*gifts[0].encryptedBlob(), lockPassword));
    // The default "" turns a missing key into a failed comparison instead of an exception.
    EXPECT_EQ(secret.value("title", ""), "기념일 선물 아이디어 모음");
    EXPECT_FALSE(secret.value("note", "").empty());

    // The friend is an editor of the shared collection and sees its items, their own among them.
    const Collection& trip = collections.first();
    EXPECT_TRUE(trip.isShared());
    QStringList members;
    for (const CollectionMember& m : await(CollectionRepository(*owner->supabase).listMembers(trip.id())))
        members.append(m.email().value_or(QString()) + ':' + m.role());
    // Both lists are sorted because the addresses are generated, so neither their order nor that
    // of the returned rows is known beforehand.
    members.sort();
    QStringList expected{demo.email + ":owner", buddy.email + ":editor"};
    expected.sort();
    EXPECT_EQ(members, expected);
    // Read through the friend's own session, so the count shows what the friend may see, not what
    // the owner sees.
    auto guest = signedInAs(buddy.email);
    const QList<Item> tripItems = await(ItemRepository(*guest->supabase).listByCollection(trip.id()));
    EXPECT_EQ(tripItems.size(), 3);
    EXPECT_EQ(std::count_if(tripItems.begin(), tripItems.end(),
                            [&](const Item& item) { return item.createdBy() == guest->userId(); }),
              1);

    // Again with the marker, then without it (the account already owns collections).
    for (const bool withMarker : {true, false}) {
        SCOPED_TRACE(withMarker ? "marker" : "no marker");
        const SeedRun again = seed(withMarker);
        EXPECT_EQ(again.exitCode, 0) << again.output.toStdString();
        EXPECT_TRUE(again.output.contains(QStringLiteral("already seeded")));
        // Compares names, items and their order with the snapshot, so one added, lost or changed
        // item fails.
        EXPECT_EQ(contents(*owner), seeded);
    }
}

TEST_F(DemoSeed, AnUnknownAccountFailsWithoutWritingTheMarker)
{
    // Kept because seed() needs demo.email changed, while the last check signs in as the user who
    // does exist.
    const QString real = demo.email;
    demo.email = uniqueEmail(QStringLiteral("nobody"));
    const SeedRun run = seed();
    EXPECT_NE(run.exitCode, 0);
    EXPECT_TRUE(run.output.contains(QStringLiteral("seeding failed"))) << run.output.toStdString();
    // A marker left by a failed run could make the next one report the account as already seeded.
    EXPECT_FALSE(QFile::exists(marker.filePath("seeded")));
    EXPECT_TRUE(contents(*signedInAs(real)).isEmpty());
}

} // namespace
