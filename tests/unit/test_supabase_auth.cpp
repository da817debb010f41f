// Auth pieces that need no server: PKCE, the session file and the session format.

#include "supabase/auth.h"
#include "supabase/client.h"
#include "supabase/pkce.h"
#include "support/await.h"

#include <QDateTime>
#include <QTcpServer>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gmock/gmock.h>

#include <sys/stat.h>

using json = nlohmann::ordered_json;

namespace {

TEST(Pkce, ChallengeMatchesRfc7636AppendixB)
{
    EXPECT_EQ(supa::pkce::codeChallengeS256("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(Pkce, VerifiersAreFreshAndUseTheAllowedAlphabet)
{
    const QString a = supa::pkce::generateCodeVerifier();
    const QString b = supa::pkce::generateCodeVerifier();
    // Two calls in a row must differ, since a verifier may not be used again for another sign-in.
    EXPECT_NE(a, b);
    const QRegularExpression allowed(QStringLiteral("^[A-Za-z0-9._~-]{43,128}$"));
    EXPECT_TRUE(allowed.match(a).hasMatch()) << a.toStdString();
    // An S256 challenge is a SHA-256 digest: 32 bytes make 43 base64url characters without
    // padding, just the lower bound of the pattern.
    EXPECT_TRUE(allowed.match(supa::pkce::codeChallengeS256(a)).hasMatch());
}

// Gives the permission bits without the file type. `st` starts zeroed, so a path that stat()
// cannot read yields 0 and fails a comparison with 0600.
mode_t modeOf(const QString& path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 0777;
}

TEST(PrivateFile, NewAndLooseFilesEndOwnerOnly)
{
    QTemporaryDir dir;
    // The directory "sub" does not exist yet, so the write has to create it as well.
    const QString path = dir.filePath(QStringLiteral("sub/session.json"));
    // The umask belongs to the whole process, which is why the old value is kept and put back
    // after the last write.
    const mode_t old = ::umask(0); // the most permissive umask: nothing may leak through it
    supa::writePrivateFile(path, "secret-1");
    EXPECT_EQ(modeOf(path), 0600u);

    // Leaves the existing file readable by others: rewriting it must tighten the mode, not take it
    // over.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    supa::writePrivateFile(path, "secret-2");
    ::umask(old);
    EXPECT_EQ(modeOf(path), 0600u);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "secret-2");
}

TEST(SessionJson, OnlyCompleteAnswersAreSessions)
{
    const json full = json::parse(R"({"access_token":"a","token_type":"bearer","expires_in":3600,
        "refresh_token":"r","user":{"id":"u1","email":"a@b.c","app_metadata":{"provider":"email"}}})");
    // The second argument is the current time in seconds: 1000 plus `expires_in` 3600 gives the
    // 4600 expected below.
    const auto s = supa::Session::fromJson(full, 1000);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->expiresAt, 4600); // computed when the server leaves it out
    EXPECT_EQ(s->user.id, "u1");
    EXPECT_EQ(s->user.email, "a@b.c");
    EXPECT_EQ(s->user.appMetadata, (json{{"provider", "email"}}));

    // Round trip through the stored form.
    const auto again = supa::Session::fromJson(s->toJson(), 99999);
    ASSERT_TRUE(again);
    // Had the expiry been computed anew from 99999, it would be 103599; equality shows that the
    // stored `expires_at` wins.
    EXPECT_EQ(*again, *s);

    // Removes one key at a time from a fresh copy, so each refusal is owed to that key alone.
    for (const char* key : {"access_token", "refresh_token", "expires_in"}) {
        json partial = full;
        partial.erase(key);
        EXPECT_FALSE(supa::Session::fromJson(partial, 0)) << key;
    }
    // A sign-up that needs confirmation answers with a bare user.
    EXPECT_FALSE(supa::Session::fromJson(json{{"id", "u"}, {"email", "a@b.c"}}, 0));
}

// The margin is 60 seconds for a one-hour token and 5 for a ten-second one, and the boundary
// second already counts as due. With a fixed margin of 60, the short token would be due from the
// moment it was issued.
TEST(SessionJson, RefreshMarginShrinksForShortLivedTokens)
{
    supa::Session s;
    s.expiresAt = 10000;
    s.expiresIn = 3600;
    EXPECT_FALSE(s.needsRefresh(10000 - 61));
    EXPECT_TRUE(s.needsRefresh(10000 - 60));
    s.expiresIn = 10;
    EXPECT_FALSE(s.needsRefresh(10000 - 6));
    EXPECT_TRUE(s.needsRefresh(10000 - 5));
}

TEST(SessionRestore, UnreachableServerKeepsAnExpiredSession)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("session.json"));
    // Expired ten seconds ago, so the stored access token is of no more use and the server is
    // needed for a new one.
    const json stored{{"access_token", "a"}, {"token_type", "bearer"}, {"expires_in", 3600},
                      {"expires_at", QDateTime::currentSecsSinceEpoch() - 10}, {"refresh_token", "r"},
                      {"user", {{"id", "u1"}, {"email", "a@b.c"}}}};
    supa::writePrivateFile(path, QByteArray::fromStdString(stored.dump()));
    quint16 port = 0;
    {
        // Listening lets the system pick a free port; closing the probe at the end of the block
        // frees it again, so connections to it are refused.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        port = probe.serverPort();
    }
    supa::ClientOptions options;
    options.sessionFile = path;
    supa::Client client(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)), "anon", options);
    std::vector<std::pair<supa::AuthChangeEvent, std::optional<supa::Session>>> events;
    // Connected before the restore starts, or its event could be missed.
    QObject::connect(&client.auth(), &supa::Auth::authStateChanged, &client,
                     [&](supa::AuthChangeEvent e, const std::optional<supa::Session>& s) { events.push_back({e, s}); });
    kepto::test::await(client.auth().restoreSession());
    // Exactly one event: the failed refresh must not add a sign-out after the initial session.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, supa::AuthChangeEvent::InitialSession);
    ASSERT_TRUE(events[0].second);
    // The refresh token has to survive in memory, and the file on disk, so that being offline does
    // not sign the user out.
    EXPECT_EQ(events[0].second->refreshToken, "r");
    EXPECT_TRUE(client.auth().currentSession());
    EXPECT_TRUE(QFile::exists(path));
}

TEST(SessionRestore, ADamagedSessionFileIsNoSession)
{
    // Kept as it stood, a user this deep would overflow the stack when the session is saved.
    const QByteArray deepUser = R"({"access_token":"a","refresh_token":"r","expires_in":3600,"user":{"id":"u1","user_metadata":{"x":)"
                                + QByteArray(200'000, '[') + QByteArray(200'000, ']') + "}}}";
    // Well-formed and with both tokens present, so its size is the one thing to refuse it for: 2
    // << 20 is 2,097,152 bytes of padding.
    const QByteArray huge = R"({"access_token":"a","refresh_token":"r","expires_in":3600,"pad":")"
                            + QByteArray(2 << 20, 'x') + "\"}";
    // A null content stands for a link to a device that claims no size and never ends.
    for (const QByteArray& content : {deepUser, huge, QByteArray()}) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("session.json"));
        // isNull() tells the default-made entry apart from content that is merely empty.
        if (content.isNull())
            ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), path));
        else
            supa::writePrivateFile(path, content);
        supa::ClientOptions options;
        options.sessionFile = path;
        supa::Client client(QUrl(QStringLiteral("http://127.0.0.1:9")), "anon", options);
        std::vector<std::optional<supa::Session>> sessions;
        QObject::connect(&client.auth(), &supa::Auth::authStateChanged, &client,
                         [&](supa::AuthChangeEvent, const std::optional<supa::Session>& s) { sessions.push_back(s); });
        kepto::test::await(client.auth().restoreSession());
        // A refused file still has to be reported, once, or listeners would wait for an initial
        // state. The size in the message names the case; the link shows 0.
        ASSERT_EQ(sessions.size(), 1u) << content.size();
        EXPECT_FALSE(sessions[0]) << content.size();
        EXPECT_FALSE(client.auth().currentSession()) << content.size();
    }
}

} // namespace
