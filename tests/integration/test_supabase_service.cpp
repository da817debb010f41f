/*
 * Takes the service and the repositories built on it through the life of a sign-in against
 * localbase: refused start-up, work while signed out, code and password sign-in, restart, sign-out
 * and account deletion. The signed-in state belongs to a service and its session file, so a second
 * service given the same file can pick it up in init(). Repositories work through the service they
 * are built on, and succeed or fail by its state. Expected failures are turned into text by
 * failureText and compared as strings.
 */
#include "integration/datalayer_support.h"

#include "core/errors.h"
#include "repositories/profile_repository.h"
#include "repositories/collection_repository.h"

#include "supabase/errors.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace kepto;
using namespace kepto::test;

namespace {

const QString kMissing = QStringLiteral("SUPABASE_URL / SUPABASE_ANON_KEY 누락. .env 파일을 확인하세요.");

// Runs the task to its end and returns the text of the expected error, dropping any result. An
// exception of another type is not caught and fails the test. Error comes first so that callers
// name it while T is deduced from the task.
template <typename Error, typename T>
QString failureText(QCoro::Task<T> task)
{
    try {
        await(std::move(task));
    } catch (const Error& e) {
        return errorText(e);
    }
    // A fixed text for success, so a comparison with an expected message fails readably, and a
    // test that accepts whichever message comes can check for its absence.
    return QStringLiteral("(no failure)");
}

} // namespace

TEST(SupabaseService, InitRefusesAMissingOrBlankKey)
{
    const auto env = LocalbaseEnv::load();
    QTemporaryDir dir;
    struct Case {
        const char* key;
        const char* value; // nullptr: the key is missing
    };
    // Covers an empty value, one of blanks alone and a key that is absent. The three must give the
    // same message, which names both keys whichever one is at fault.
    for (const Case& c : {Case{"SUPABASE_URL", ""}, Case{"SUPABASE_ANON_KEY", "  "}, Case{"SUPABASE_ANON_KEY", nullptr}}) {
        const char* key = c.key;
        SupabaseOptions options;
        // Starts again from working values in each round, so the key changed below is the sole
        // reason for the failure.
        options.env = backendValues(env);
        if (c.value)
            options.env->insert(QString::fromLatin1(key), QString::fromLatin1(c.value));
        else
            options.env->remove(QString::fromLatin1(key));
        options.sessionFile = dir.filePath(QStringLiteral("session.json"));
        SupabaseService service(options);
        EXPECT_EQ(failureText<StateError>(service.init()), QStringLiteral("Bad state: ") + kMissing) << key;
        // A failed init() leaves the service in a state that can still be asked: it reports itself
        // uninitialized and has no user id, without throwing.
        EXPECT_FALSE(service.isInitialized());
        EXPECT_FALSE(service.currentUserId());
    }
}

TEST(SupabaseService, SignedOutOperationsNeedASignIn)
{
    const auto env = LocalbaseEnv::load();
    auto app = connectedInstallation(env);
    EXPECT_FALSE(app->supabase->currentUser());
    EXPECT_FALSE(app->supabase->currentUserId());
    // Where currentUserId() answers with an empty value, requireUserId() throws.
    EXPECT_THROW(app->supabase->requireUserId(), StateError);

    CollectionRepository collections(*app->supabase);
    // The refusal surfaces as a StateError with the sign-in message, not as an exception carrying
    // a server's answer.
    EXPECT_EQ(failureText<StateError>(collections.create(QStringLiteral("x"))),
              QStringLiteral("Bad state: 로그인이 필요합니다"));
    ProfileRepository profiles(*app->supabase);
    EXPECT_EQ(failureText<StateError>(profiles.requestAccountDeletion()),
              QStringLiteral("Bad state: 로그인이 필요합니다"));
}

TEST(SupabaseService, CodeSignInSurvivesARestartAndSignOutEndsIt)
{
    const auto env = LocalbaseEnv::load();
    auto app = connectedInstallation(env);
    QList<supa::AuthChangeEvent> changes;
    // Connected after the installation has started, so the list holds what the steps below cause.
    QObject::connect(app->supabase.get(), &SupabaseService::authStateChanged,
                     [&changes](supa::AuthChangeEvent event) { changes.append(event); });
    app->email = uniqueEmail(QStringLiteral("restart"));
    await(app->supabase->requestEmailCode(app->email));
    EXPECT_FALSE(app->supabase->currentUserId());

    // Some AuthException is required, but its wording is left open. The failed attempt must not
    // spoil the sign-in with the mailed code that follows.
    EXPECT_NE(failureText<supa::AuthException>(app->supabase->verifyEmailCode(app->email, QStringLiteral("000000"))),
              QStringLiteral("(no failure)"));
    await(app->supabase->verifyEmailCode(app->email, mailedCode(env, app->email)));
    const QString userId = app->userId();
    EXPECT_FALSE(userId.isEmpty());
    EXPECT_EQ(app->supabase->currentUser()->email, app->email);
    // last() must not be called on an empty list, so the test stops here if no event arrived.
    ASSERT_FALSE(changes.isEmpty());
    EXPECT_EQ(changes.last(), supa::AuthChangeEvent::SignedIn);
    // The session file holds a refresh token: its owner only.
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                                      | QFile::WriteOther | QFile::ExeOther;
    EXPECT_TRUE(QFile::permissions(app->sessionFile()) & QFile::ReadOwner);
    EXPECT_FALSE(QFile::permissions(app->sessionFile()) & others);

    // A second run on the same session file starts signed in.
    {
        // The inner scope ends this second service before the first one signs out.
        SupabaseOptions options;
        options.env = backendValues(env);
        options.sessionFile = app->sessionFile();
        SupabaseService restarted(options);
        await(restarted.init());
        EXPECT_EQ(restarted.currentUserId(), userId);
    }

    await(app->supabase->signOut());
    EXPECT_FALSE(app->supabase->currentUserId());
    EXPECT_EQ(changes.last(), supa::AuthChangeEvent::SignedOut);
    // A third service on the same file shows that signing out reaches beyond memory: a session
    // still usable from the file would make it start signed in.
    SupabaseOptions options;
    options.env = backendValues(env);
    options.sessionFile = app->sessionFile();
    SupabaseService afterSignOut(options);
    await(afterSignOut.init());
    EXPECT_FALSE(afterSignOut.currentUserId());
}

TEST(SupabaseService, SignUpThenPasswordSignIn)
{
    const auto env = LocalbaseEnv::load();
    auto app = connectedInstallation(env);
    const QString email = uniqueEmail(QStringLiteral("signup"));
    const QString password = QStringLiteral("correct horse 9");
    // The server asks for a confirmation first: accepted, not signed in.
    EXPECT_FALSE(await(app->supabase->signUp(email, password)));
    EXPECT_FALSE(app->supabase->currentUserId());

    // Confirming the address also signs the user in. Signing out again makes sure that the later
    // password sign-in is what brings the user back.
    await(app->supabase->verifyEmailCode(email, mailedCode(env, email)));
    await(app->supabase->signOut());

    // The expected text is built from an exception with the same message and status, so the test
    // does not repeat how the two are formatted.
    EXPECT_EQ(failureText<supa::AuthException>(app->supabase->signInWithPassword(email, QStringLiteral("wrong-pass"))),
              supa::AuthException(QStringLiteral("Invalid login credentials"), 400).toString());
    EXPECT_FALSE(app->supabase->currentUserId());
    await(app->supabase->signInWithPassword(email, password));
    EXPECT_EQ(app->supabase->currentUser()->email, email);
}

TEST(ProfileRepository, AccountDeletionHidesTheOwnersCollectionsAndSignsOut)
{
    const auto env = LocalbaseEnv::load();
    // Two installations stand for two people signed in at once, so ending one session can be
    // checked against the other.
    auto owner = signedInInstallation(env, QStringLiteral("leaving"));
    auto member = signedInInstallation(env, QStringLiteral("staying"));
    CollectionRepository ownerCollections(*owner->supabase);
    const Collection shared = await(ownerCollections.create(QStringLiteral("공유")));
    await(ownerCollections.inviteMember(shared.id(), member->email));
    await(ownerCollections.setShared(shared.id(), true));
    CollectionRepository memberCollections(*member->supabase);
    // Establishes that the member sees the shared collection; without this the empty list at the
    // end would prove nothing.
    ASSERT_EQ(await(memberCollections.listMine()).size(), 1);

    // The temporary repository lives until the end of the full statement, and so for as long as
    // await runs its task.
    await(ProfileRepository(*owner->supabase).requestAccountDeletion());
    // No signOut() is called here: the deletion request ends the session itself.
    EXPECT_FALSE(owner->supabase->currentUserId());
    // The member is still signed in, and the list is empty because its one entry belonged to the
    // leaving owner.
    EXPECT_TRUE(await(memberCollections.listMine()).isEmpty());
}
