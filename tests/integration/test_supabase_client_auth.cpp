// supa::Auth against localbase: codes from its mailbox, the session file, refresh and sign-out.

#include "supabase/client.h"
#include "support/await.h"
#include "support/localbase_env.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gmock/gmock.h>

#include <sys/stat.h>

using namespace kepto::test;
using json = nlohmann::ordered_json;
using supa::AuthChangeEvent;

namespace {

// Checks the condition between passes of the event loop, so the slots and coroutines that make it
// true run on this same thread and need no lock. Gives up after `ms` and returns false, which
// callers turn into a failed assertion.
bool waitUntil(const std::function<bool()>& done, int ms = 30000)
{
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    // Asked once more after the loop, so a condition met in the very last pass still counts
    // although the deadline has passed.
    return done();
}

// Never throws on a bad file: one that can't be opened gives a null value, and text that isn't
// JSON gives a discarded one, because the last argument of parse turns exceptions off. A
// comparison with the expected token then simply fails.
json readJson(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return json();
    return json::parse(f.readAll().toStdString(), nullptr, false);
}

// Returns void because ASSERT_TRUE needs that. A failed open marks the test as failed but leaves
// only this function, not the caller. The folder must already exist, since QFile doesn't create
// it. The file is closed on return, so the next reader sees the whole text.
void writeJson(const QString& path, const json& value)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QByteArray::fromStdString(value.dump()));
}

// googletest builds a new fixture for each test, so the folder and the event list start empty.
// Clients made by makeClient within one test share both, which is how a second client can stand
// for a restarted program.
class SupabaseAuth : public ::testing::Test {
protected:
    // Connects the recorder before handing the client out, so even the first event of
    // restoreSession is caught. The client is the context object, so the connection ends with it.
    // Events of successive clients go to the same list, and tests clear it between phases.
    std::unique_ptr<supa::Client> makeClient(supa::AuthFlow flow = supa::AuthFlow::Implicit)
    {
        supa::ClientOptions options;
        options.sessionFile = sessionFile();
        options.authFlow = flow;
        auto client = std::make_unique<supa::Client>(QUrl(env.url), env.anonKey, options);
        QObject::connect(&client->auth(), &supa::Auth::authStateChanged, client.get(),
                         [this](AuthChangeEvent e, const std::optional<supa::Session>& s) {
                             events.push_back({e, s});
                         });
        return client;
    }

    // The fixture doesn't create the folder "app"; the client has to do that when it first saves a
    // session. One test relies on this and puts a plain file in its place.
    QString sessionFile() const { return dir.filePath(QStringLiteral("app/session.json")); }

    // The address is taken by value, so the coroutine frame keeps its own copy across the
    // suspensions. The client is a reference and must outlive the task. The code has to be
    // requested before the mailbox is read.
    QCoro::Task<supa::Session> signIn(supa::Client& client, QString email)
    {
        co_await client.auth().signInWithOtp(email);
        const QString code = co_await latestCode(nam, env, email);
        co_return co_await client.auth().verifyOtp(email, code);
    }

    // The stored session with expires_at moved to `secondsFromNow`.
    void moveExpiry(qint64 secondsFromNow)
    {
        // Only expires_at changes; the tokens stay as the server issued them, so a refresh with
        // them can still succeed. Both callers do this after the old client is gone and before the
        // next one reads the file.
        json stored = readJson(sessionFile());
        // Absolute time in whole seconds: if now is 1000, an argument of -120 stores 880, already
        // expired, and 63 stores 1063.
        stored["expires_at"] = QDateTime::currentSecsSinceEpoch() + secondsFromNow;
        writeJson(sessionFile(), stored);
    }

    // Drops the sessions so that the order and the number of events can be checked in one
    // comparison; an extra event fails it just as a missing one does.
    std::vector<AuthChangeEvent> eventKinds() const
    {
        std::vector<AuthChangeEvent> kinds;
        for (const auto& e : events)
            kinds.push_back(e.first);
        return kinds;
    }

    LocalbaseEnv env = LocalbaseEnv::load();
    QNetworkAccessManager nam;
    // Holds the session files and is deleted with the fixture, so no session leaks from one test
    // into the next.
    QTemporaryDir dir;
    // The session is the one the signal carried, empty when the event reports that nobody is
    // signed in.
    std::vector<std::pair<AuthChangeEvent, std::optional<supa::Session>>> events;
};

TEST_F(SupabaseAuth, SignsInWithAMailedCodeAndKeepsTheSessionInAnOwnerOnlyFile)
{
    auto client = makeClient();
    const QString email = uniqueEmail("auth");
    const supa::Session session = await(signIn(*client, email));

    EXPECT_EQ(eventKinds(), std::vector{AuthChangeEvent::SignedIn});
    ASSERT_TRUE(client->auth().currentUser());
    EXPECT_EQ(client->auth().currentUser()->email, email);
    EXPECT_FALSE(client->auth().currentUser()->id.isEmpty());
    EXPECT_EQ(client->auth().currentSession(), session);

    // The word struct is needed here, because stat also names the function called below.
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(sessionFile()).constData(), &st), 0);
    // The mask removes the file type bits: a regular file's 0100600 becomes 0600, read and write
    // for the owner and nothing for group or others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(readJson(sessionFile())["refresh_token"], session.refreshToken.toStdString());

    const supa::User user = await(client->auth().getUser());
    EXPECT_EQ(user.id, session.user.id);
}

TEST_F(SupabaseAuth, SessionSurvivesARestartOfTheClient)
{
    supa::Session first;
    {
        // The inner scope destroys this client before the next one is made, so the second can know
        // the session only from the file.
        auto client = makeClient();
        first = await(signIn(*client, uniqueEmail("restore")));
    }
    events.clear();
    auto client = makeClient();
    await(client->auth().restoreSession());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, AuthChangeEvent::InitialSession);
    // An empty optional is unequal to every session, so this also checks that the event carried
    // one.
    EXPECT_EQ(events[0].second, first);
    EXPECT_EQ(await(client->auth().getUser()).id, first.user.id);
}

TEST_F(SupabaseAuth, NoSavedSessionRestoresSignedOut)
{
    auto client = makeClient();
    await(client->auth().restoreSession());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, AuthChangeEvent::InitialSession);
    // The event comes even when there is nothing to restore, so a listener learns that the check
    // is over.
    EXPECT_FALSE(events[0].second);
    EXPECT_FALSE(client->auth().currentUser());
}

TEST_F(SupabaseAuth, ExpiredSessionIsRefreshedOnRestore)
{
    supa::Session first;
    {
        auto client = makeClient();
        first = await(signIn(*client, uniqueEmail("expired")));
    }
    // Two minutes in the past, so the access token is unusable and restoreSession has to get a new
    // one before it reports.
    moveExpiry(-120);
    events.clear();
    auto client = makeClient();
    await(client->auth().restoreSession());
    // The refresh is part of the restore: listeners get one InitialSession with the renewed
    // session and no separate TokenRefreshed.
    ASSERT_EQ(eventKinds(), std::vector{AuthChangeEvent::InitialSession});
    ASSERT_TRUE(events[0].second);
    const supa::Session renewed = *events[0].second;
    EXPECT_NE(renewed.refreshToken, first.refreshToken);
    // The stored expiry was in the past, so more than ten minutes left can only come from a newly
    // issued token.
    EXPECT_GT(renewed.expiresAt, QDateTime::currentSecsSinceEpoch() + 600);
    EXPECT_EQ(renewed.user.id, first.user.id);
    // Refreshing changes the refresh token, so the new one must reach the file; otherwise the next
    // start would offer a used one.
    EXPECT_EQ(readJson(sessionFile())["refresh_token"], renewed.refreshToken.toStdString());
    EXPECT_EQ(await(client->auth().getUser()).id, first.user.id);
}

TEST_F(SupabaseAuth, ASessionTheDiskRefusesStillHoldsForThisRun)
{
    // A file where the session's folder should be: the session cannot be written.
    QFile blocker(dir.filePath(QStringLiteral("app")));
    // Opening for writing creates an empty file named "app". A path below it, app/session.json,
    // can then neither be created nor opened.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    auto client = makeClient();
    const supa::Session session = await(signIn(*client, uniqueEmail("nodisk")));
    EXPECT_EQ(client->auth().currentSession(), session);
    // The refresh has to work from the session in memory, and its own attempt to save must not
    // fail the call either.
    await(client->auth().refreshSession());
    EXPECT_EQ(eventKinds(), (std::vector{AuthChangeEvent::SignedIn, AuthChangeEvent::TokenRefreshed}));
    EXPECT_NE(client->auth().currentSession()->refreshToken, session.refreshToken);
    EXPECT_FALSE(QFile::exists(sessionFile()));
}

TEST_F(SupabaseAuth, TokenIsRefreshedBeforeItExpires)
{
    {
        auto client = makeClient();
        await(signIn(*client, uniqueEmail("timer")));
    }
    // Due for refresh three seconds from now (60 s before it expires).
    moveExpiry(63);
    events.clear();
    auto client = makeClient();
    await(client->auth().restoreSession());
    // Copied before the event loop runs on, because the timed refresh replaces the client's
    // current session.
    const QString before = client->auth().currentSession()->refreshToken;
    // Nothing here asks for a refresh; the client's own timer has to cause the second event. The
    // default limit of 30 s leaves ample room for the three seconds.
    ASSERT_TRUE(waitUntil([&] { return events.size() >= 2; }));
    EXPECT_EQ(eventKinds(), (std::vector{AuthChangeEvent::InitialSession, AuthChangeEvent::TokenRefreshed}));
    EXPECT_NE(client->auth().currentSession()->refreshToken, before);
    EXPECT_EQ(readJson(sessionFile())["refresh_token"], client->auth().currentSession()->refreshToken.toStdString());
}

TEST_F(SupabaseAuth, RefusedRefreshOnRestoreSignsOut)
{
    {
        auto client = makeClient();
        await(signIn(*client, uniqueEmail("refused")));
    }
    json stored = readJson(sessionFile());
    stored["refresh_token"] = "not-a-refresh-token";
    // An expiry in the past forces restoreSession to use the refresh token, which the server
    // refuses because it never issued it.
    stored["expires_at"] = QDateTime::currentSecsSinceEpoch() - 10;
    writeJson(sessionFile(), stored);
    events.clear();
    auto client = makeClient();
    await(client->auth().restoreSession());
    ASSERT_EQ(eventKinds(), std::vector{AuthChangeEvent::InitialSession});
    // The refusal doesn't come out of restoreSession as an exception; it is reported as an
    // InitialSession without a session, just as when no file exists.
    EXPECT_FALSE(events[0].second);
    EXPECT_FALSE(client->auth().currentSession());
    // The file goes too, so the next start doesn't try the refused token again.
    EXPECT_FALSE(QFile::exists(sessionFile()));
}

TEST_F(SupabaseAuth, RefreshTokenUsedElsewhereSignsOut)
{
    auto client = makeClient();
    await(signIn(*client, uniqueEmail("rotated")));
    // Another client with a copy of the session rotates the refresh token first.
    const QString copy = dir.filePath(QStringLiteral("copy.json"));
    ASSERT_TRUE(QFile::copy(sessionFile(), copy));
    supa::ClientOptions options;
    options.sessionFile = copy;
    supa::Client other(QUrl(env.url), env.anonKey, options);
    // Takes over the copied session, including the same refresh token. The events of this client
    // aren't recorded, as it wasn't made by makeClient.
    await(other.auth().restoreSession());
    // Uses up the shared refresh token. The first client still holds the old one and isn't told.
    await(other.auth().refreshSession());

    events.clear();
    try {
        await(client->auth().refreshSession());
        FAIL() << "a used refresh token must be refused";
    } catch (const supa::AuthException& e) {
        EXPECT_EQ(e.status(), 400);
        EXPECT_EQ(e.code(), "refresh_token_already_used");
    }
    // The caller gets the exception and listeners get SignedOut, so both learn that the session is
    // over.
    EXPECT_EQ(eventKinds(), std::vector{AuthChangeEvent::SignedOut});
    EXPECT_FALSE(client->auth().currentSession());
}

TEST_F(SupabaseAuth, ConcurrentRefreshesShareOneRequest)
{
    auto client = makeClient();
    await(signIn(*client, uniqueEmail("concurrent")));
    events.clear();
    // With rotation a second request with the same refresh token would end the session.
    auto first = client->auth().refreshSession();
    // Must start before the first task is awaited: once that refresh had finished, this call would
    // be a second, separate one and the test would prove nothing.
    auto second = client->auth().refreshSession();
    const supa::Session a = await(std::move(first));
    const supa::Session b = await(std::move(second));
    EXPECT_EQ(a, b);
    // Two calls but a single event, so only one refresh took place.
    EXPECT_EQ(eventKinds(), std::vector{AuthChangeEvent::TokenRefreshed});
    EXPECT_EQ(await(client->auth().getUser()).id, a.user.id);
}

TEST_F(SupabaseAuth, SignOutEndsTheSessionHereAndOnTheServer)
{
    auto client = makeClient();
    const supa::Session session = await(signIn(*client, uniqueEmail("signout")));
    // Kept because signOut deletes the file; it is written back below to try the old tokens again.
    const json stored = readJson(sessionFile());
    events.clear();
    await(client->auth().signOut());
    EXPECT_EQ(eventKinds(), std::vector{AuthChangeEvent::SignedOut});
    EXPECT_FALSE(client->auth().currentSession());
    EXPECT_FALSE(QFile::exists(sessionFile()));
    await(client->auth().signOut()); // already signed out: nothing to do
    EXPECT_EQ(events.size(), 1u);

    // The refresh token is dead on the server too.
    writeJson(sessionFile(), stored);
    // A new client is needed, as the first has already dropped its session and would not send the
    // old refresh token.
    auto again = makeClient();
    events.clear();
    await(again->auth().restoreSession());
    EXPECT_THROW(await(again->auth().refreshSession()), supa::AuthException);
    EXPECT_FALSE(again->auth().currentSession());
}

TEST_F(SupabaseAuth, RefusalsCarryTheServersMessageStatusAndCode)
{
    auto client = makeClient();
    const QString email = uniqueEmail("wrong");
    await(client->auth().signInWithOtp(email));
    const QString code = await(latestCode(nam, env, email));
    // Picks a code that surely differs from the mailed one: 482913 gives 000000, and 000000 itself
    // gives 111111.
    const QString wrong = code == u"000000" ? QStringLiteral("111111") : QStringLiteral("000000");
    try {
        await(client->auth().verifyOtp(email, wrong));
        FAIL();
    } catch (const supa::AuthException& e) {
        EXPECT_EQ(e.message(), "Token has expired or is invalid");
        EXPECT_EQ(e.status(), 403);
        EXPECT_EQ(e.code(), "otp_expired");
    }
    try {
        await(client->auth().signInWithPassword(uniqueEmail("nobody"), "Whatever-123"));
        FAIL();
    } catch (const supa::AuthException& e) {
        EXPECT_EQ(e.message(), "Invalid login credentials");
        EXPECT_EQ(e.status(), 400);
        EXPECT_EQ(e.code(), "invalid_credentials");
        EXPECT_EQ(e.toString(), "AuthException(message: Invalid login credentials, statusCode: 400)");
    }
    // Neither refusal may emit an event, since there was no session before and there is none
    // after.
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(client->auth().currentSession());
}

TEST_F(SupabaseAuth, SignUpWaitsForConfirmationThenPasswordSignInWorks)
{
    auto client = makeClient();
    const QString email = uniqueEmail("signup");
    const QString password = QStringLiteral("Sturdy-Passw0rd!");
    const supa::AuthResponse response = await(client->auth().signUp(email, password));
    // The account exists but its address is unconfirmed, so the answer has a user and no session.
    EXPECT_FALSE(response.session);
    ASSERT_TRUE(response.user);
    EXPECT_EQ(response.user->email, email);
    EXPECT_TRUE(events.empty());
    // The password is right here; the sign-in is refused only because the address is still
    // unconfirmed.
    try {
        await(client->auth().signInWithPassword(email, password));
        FAIL();
    } catch (const supa::AuthException& e) {
        EXPECT_EQ(e.code(), "email_not_confirmed");
    }
    await(client->auth().verifyOtp(email, await(latestCode(nam, env, email)), QStringLiteral("signup")));
    // Confirming the address signs in by itself. Signing out first makes sure the session below
    // comes from the password.
    await(client->auth().signOut());
    events.clear();
    const supa::Session session = await(client->auth().signInWithPassword(email, password));
    EXPECT_EQ(session.user.email, email);
    EXPECT_EQ(eventKinds(), std::vector{AuthChangeEvent::SignedIn});
}

TEST_F(SupabaseAuth, PkceFlowSendsAChallengeAndNeedsItsVerifier)
{
    auto client = makeClient(supa::AuthFlow::Pkce);
    const QString email = uniqueEmail("pkce");
    await(client->auth().signInWithOtp(email)); // the server checks challenge and method come together
    // The verifier is kept in a file of its own beside the session file, with this suffix added to
    // the name.
    EXPECT_TRUE(QFile::exists(sessionFile() + "-code-verifier"));
    // An unknown code: the server has no flow state for it; the verifier is used up either way.
    EXPECT_THROW(await(client->auth().exchangeCodeForSession("00000000-0000-0000-0000-000000000000")),
                 supa::AuthException);
    // The code passed here doesn't matter: the attempt above used up the verifier, so this one
    // fails for lack of it.
    try {
        await(client->auth().exchangeCodeForSession("again"));
        FAIL();
    } catch (const supa::AuthException& e) {
        EXPECT_EQ(e.code(), "pkce_verifier_missing");
    }
    // The e-mailed code still signs in directly.
    await(client->auth().verifyOtp(email, await(latestCode(nam, env, email))));
    // Signing in with the mailed code needs no verifier, so the failed exchanges above don't stand
    // in its way.
    EXPECT_TRUE(client->auth().currentSession());
}

} // namespace
