/*
 * Exercises URI parsing, the signed-in guard, the screen stack and the URI component encoder.
 * Tables drive the parsing and guard checks, while the stack checks build a Router around a lambda
 * that tells whether the user is signed in. Pushing a location yields a task that ends with the
 * value given to the matching pop, or with an invalid QVariant when the screen is dropped in
 * another way. The tests therefore hold the task, act on the router, and wait on the task
 * afterwards; waiting sooner would never end.
 */
#include "core/errors.h"
#include "core/router.h"

#include <QCoroTask>

#include <gtest/gtest.h>

using kepto::Location;
using kepto::Router;

namespace {

// One URI with the exact parts it must split into: `params` come from the path, `query` from what
// follows the '?'. Rows that end in "NotFound" expect both maps to be empty.
struct ParseCase {
    const char* uri;
    const char* screen;
    std::map<QString, QString> params;
    std::map<QString, QString> query;
};

class RouterParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(RouterParse, MatchesTableAndDecodesParameters)
{
    const ParseCase& c = GetParam();
    const Location location = Router::parse(QString::fromUtf8(c.uri));
    EXPECT_EQ(location.screen.toStdString(), c.screen) << c.uri;
    // Whole maps are compared, so a surplus key fails the row just as a missing one does.
    EXPECT_EQ(location.params.toStdMap(), c.params) << c.uri;
    EXPECT_EQ(location.query.toStdMap(), c.query) << c.uri;
}

// The Hangul row needs UTF-8 decoding: %EA%B0%80 is one syllable and %20 a space. In the `url` row
// the query must be split at '&' before decoding, or the escaped %26 would cut the link and make
// `r` a key of its own. The last rows show that matching is strict: a missing id, a surplus
// segment and a trailing slash all miss.
INSTANTIATE_TEST_SUITE_P(
    Table, RouterParse,
    ::testing::Values(
        ParseCase{"/", "HomeScreen", {}, {}},
        ParseCase{"/auth/sign-in", "SignInScreen", {}, {}},
        ParseCase{"/auth/sign-up", "SignUpScreen", {}, {}},
        ParseCase{"/collection/abc-1", "CollectionDetailScreen", {{"id", "abc-1"}}, {}},
        ParseCase{"/item/%EA%B0%80%20b", "ItemDetailScreen", {{"id", "가 b"}}, {}},
        ParseCase{"/save", "SaveSheetScreen", {}, {}},
        ParseCase{"/save?collection=c1", "SaveSheetScreen", {}, {{"collection", "c1"}}},
        ParseCase{"/save?url=https%3A%2F%2Fa.b%2Fx%3Fq%3D1%26r%3D2", "SaveSheetScreen", {},
                  {{"url", "https://a.b/x?q=1&r=2"}}},
        ParseCase{"/search", "SearchScreen", {}, {}},
        ParseCase{"/settings", "SettingsScreen", {}, {}},
        ParseCase{"/hotkeys", "HotkeySettingsScreen", {}, {}},
        ParseCase{"/theme", "ThemeCustomizerScreen", {}, {}},
        ParseCase{"/nowhere", "NotFound", {}, {}},
        ParseCase{"/collection", "NotFound", {}, {}},
        ParseCase{"/collection/a/b", "NotFound", {}, {}},
        ParseCase{"/settings/", "NotFound", {}, {}}));

struct GuardCase {
    const char* uri;
    bool signedIn;
    const char* shown;
};

// Runs the guard table; the signed-in flag of a row is fixed for the life of its router.
class RouterGuard : public ::testing::TestWithParam<GuardCase> {};

TEST_P(RouterGuard, SendsUsersWhereTheyBelong)
{
    const GuardCase& c = GetParam();
    Router router([&] { return c.signedIn; });
    router.navigate(QString::fromUtf8(c.uri));
    EXPECT_EQ(router.location().toStdString(), c.shown) << c.uri << " signedIn=" << c.signedIn;
    // A redirect takes the place of the wanted screen instead of being stacked on it, so the depth
    // stays 1 in every row.
    EXPECT_EQ(router.depth(), 1);
}

// Signed out, the two auth pages pass and even an unknown URI leads to sign-in. Signed in, the
// auth pages lead home, while an unknown URI is kept as it is, and so is a query string.
INSTANTIATE_TEST_SUITE_P(Matrix, RouterGuard,
                         ::testing::Values(GuardCase{"/settings", false, "/auth/sign-in"},
                                           GuardCase{"/auth/sign-up", false, "/auth/sign-up"},
                                           GuardCase{"/auth/sign-in", false, "/auth/sign-in"},
                                           GuardCase{"/nowhere", false, "/auth/sign-in"},
                                           GuardCase{"/auth/sign-up", true, "/"},
                                           GuardCase{"/auth/sign-in", true, "/"},
                                           GuardCase{"/settings", true, "/settings"},
                                           GuardCase{"/nowhere", true, "/nowhere"},
                                           GuardCase{"/save?collection=x", true, "/save?collection=x"}));

} // namespace

TEST(Router, StartsAtHomeOrSignIn)
{
    // The guard already decides the first location, before any navigation.
    EXPECT_EQ(Router([] { return true; }).location(), QStringLiteral("/"));
    EXPECT_EQ(Router([] { return false; }).location(), QStringLiteral("/auth/sign-in"));
}

TEST(Router, PushHandsBackTheResultOfPop)
{
    Router router([] { return true; });
    // The task stays pending while its screen is open, so it is kept here and waited on after the
    // second pop.
    auto task = router.push(QStringLiteral("/collection/c1"));
    EXPECT_EQ(router.depth(), 2);
    EXPECT_EQ(router.top().params.value(QStringLiteral("id")), QStringLiteral("c1"));

    auto inner = router.push(QStringLiteral("/item/i1"));
    router.pop(true);
    // The first pop ends the task of the topmost screen; the collection screen beneath is still
    // open and its task still pending.
    EXPECT_EQ(QCoro::waitFor(inner), QVariant(true));
    EXPECT_EQ(router.location(), QStringLiteral("/collection/c1"));

    router.pop(QStringLiteral("created"));
    EXPECT_EQ(QCoro::waitFor(task), QVariant(QStringLiteral("created")));
    EXPECT_EQ(router.depth(), 1);
    // A pop without a value at the last screen must be harmless: home stays home.
    EXPECT_NO_THROW(router.pop());
    EXPECT_EQ(router.location(), QStringLiteral("/"));
}

TEST(Router, ClosingTheOnlyScreenGoesHomeThroughTheGuard)
{
    struct Case {
        const char* only;
        bool signedIn;
        const char* after;
    };
    // The sign-up row shows that closing leads to "/" by way of the guard, which turns a
    // signed-out user on to "/auth/sign-in".
    for (const Case& c : {Case{"/save?url=https%3A%2F%2Fa.b", true, "/"}, Case{"/settings", true, "/"},
                          Case{"/", true, "/"}, Case{"/auth/sign-up", false, "/auth/sign-in"}}) {
        SCOPED_TRACE(c.only);
        Router router([&] { return c.signedIn; });
        router.navigate(QString::fromUtf8(c.only));
        ASSERT_EQ(router.depth(), 1);
        int changes = 0;
        // Connected after navigate(), so the count holds what pop() alone causes.
        QObject::connect(&router, &Router::stackChanged, [&changes] { ++changes; });
        EXPECT_NO_THROW(router.pop(QVariant(42)));
        EXPECT_EQ(router.location().toStdString(), c.after);
        EXPECT_EQ(router.depth(), 1);
        // Closing "/" lands on "/" again and must not signal; "/settings" to "/" is one change.
        EXPECT_EQ(changes, router.location() == QString::fromUtf8(c.only) ? 0 : 1);
        // Must hold in the "/" row too, where pop() signals no change.
        EXPECT_TRUE(router.lastChangeReplaced());
    }
}

TEST(Router, NavigateDropsTheStackAndReleasesWaitingOpeners)
{
    Router router([] { return true; });
    auto task = router.push(QStringLiteral("/search"));
    router.navigate(QStringLiteral("/save?url=x"));
    EXPECT_EQ(router.depth(), 1);
    // An invalid QVariant tells the opener that its screen went away without a result.
    EXPECT_FALSE(QCoro::waitFor(task).isValid());
}

TEST(Router, AuthChangeRerunsTheGuardForTheCurrentLocation)
{
    bool signedIn = true;
    // Captures the flag by reference, so the assignments below change what the guard sees; the
    // router acts on it at refresh().
    Router router([&] { return signedIn; });
    auto task = router.push(QStringLiteral("/settings"));
    signedIn = false;
    router.refresh();
    EXPECT_EQ(router.location(), QStringLiteral("/auth/sign-in"));
    EXPECT_EQ(router.depth(), 1);
    EXPECT_FALSE(QCoro::waitFor(task).isValid());

    signedIn = true;
    // The location is now the sign-in page, which a signed-in user may not see, so the guard picks
    // home. The earlier "/settings" is not brought back.
    router.refresh();
    EXPECT_EQ(router.location(), QStringLiteral("/"));
    router.refresh(); // nothing to do: stays
    EXPECT_EQ(router.location(), QStringLiteral("/"));
}

TEST(Router, NavigatingToTheOnlyLocationShownChangesNothing)
{
    Router router([] { return true; });
    int changes = 0;
    QObject::connect(&router, &Router::stackChanged, [&changes] { ++changes; });
    // A fresh signed-in router already shows "/", so this is a repeat and must stay silent.
    router.navigate(QStringLiteral("/"));
    EXPECT_EQ(changes, 0);
    router.navigate(QStringLiteral("/search"));
    router.navigate(QStringLiteral("/search?q=a"));
    // The query is part of the location: "/search" and "/search?q=a" differ, which makes two
    // changes.
    EXPECT_EQ(changes, 2);
    // Beneath a pushed screen it is a navigation like any other.
    auto task = router.push(QStringLiteral("/settings"));
    // The target equals the bottom screen, yet the pushed one must still be dropped and its opener
    // released.
    router.navigate(QStringLiteral("/search?q=a"));
    EXPECT_EQ(router.depth(), 1);
    EXPECT_FALSE(QCoro::waitFor(task).isValid());
}

TEST(Router, UnknownLocationShowsTheErrorPage)
{
    Router router([] { return true; });
    router.navigate(QStringLiteral("/does/not/exist"));
    EXPECT_FALSE(router.top().found());
    EXPECT_EQ(router.top().screen, QStringLiteral("NotFound"));
    EXPECT_FALSE(router.top().error.isEmpty());
}

TEST(Router, EncodesUriComponents)
{
    // Letters, digits and -_.!~*'() stay as they are; the rest is escaped byte by byte in UTF-8,
    // so the one Hangul syllable gives three escapes.
    const std::pair<const char*, const char*> cases[] = {
        {"https://a.b/c?d=e&f=g", "https%3A%2F%2Fa.b%2Fc%3Fd%3De%26f%3Dg"},
        {"AZaz09-_.!~*'()", "AZaz09-_.!~*'()"},
        {"a b#+,;@$", "a%20b%23%2B%2C%3B%40%24"},
        {"한", "%ED%95%9C"},
    };
    for (const auto& [raw, encoded] : cases)
        EXPECT_EQ(kepto::encodeUriComponent(QString::fromUtf8(raw)).toStdString(), encoded) << raw;
    // What the open-save hotkey builds comes back unchanged on the save screen.
    const QString link = QStringLiteral("https://ex.com/a?b=1&c=(2)");
    // Unescaped, the '&' in the link would end the `url` value at "b=1".
    const Location location = Router::parse(QStringLiteral("/save?url=") + kepto::encodeUriComponent(link));
    EXPECT_EQ(location.query.value(QStringLiteral("url")), link);
}
