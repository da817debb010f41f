/*
 * Checks how a change in the router's list of locations becomes a count of entries kept from the
 * bottom plus the entries to build on top of them. The first test hands RouteStack::diff lists of
 * parsed addresses. The second drives a live Router and reads the result both from the changed
 * signal, whose arguments are that count and the added entries, and from entries(), where the key
 * tells a kept entry from a rebuilt one.
 */
#include "shell/router_bridge.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace kepto;

namespace {

QList<Location> locations(const QStringList& uris)
{
    QList<Location> out;
    for (const QString& uri : uris)
        out.append(Router::parse(uri));
    return out;
}

QStringList urisOf(const QList<RouteEntry>& entries)
{
    QStringList out;
    for (const RouteEntry& entry : entries)
        out.append(entry.location.uri);
    return out;
}

} // namespace

TEST(RouteStack, DiffTellsPushPopAndReplace)
{
    struct Case {
        QStringList before;
        QStringList after;
        bool replaced;
        int keep;
        QStringList added;
    };
    // Without the replaced flag, entries are kept here only where one list begins with the whole
    // of the other: {/, /settings} to {/, /settings, /theme} keeps 2 and adds one. {/, /search} to
    // {/, /settings} is neither a push nor a pop, so even the shared / is built again and keep is
    // 0.
    const Case cases[] = {
        {{"/"}, {"/", "/settings"}, false, 1, {"/settings"}},
        {{"/", "/settings"}, {"/", "/settings", "/theme"}, false, 2, {"/theme"}},
        {{"/", "/settings", "/theme"}, {"/", "/settings"}, false, 2, {}},
        {{"/", "/settings"}, {"/"}, false, 1, {}},
        // Navigation replaces everything, even with the same location, even
        // when it looks like a pop.
        {{"/"}, {"/"}, true, 0, {"/"}},
        {{"/", "/settings"}, {"/"}, true, 0, {"/"}},
        {{"/", "/search"}, {"/save?url=x"}, true, 0, {"/save?url=x"}},
        {{"/", "/search"}, {"/", "/settings"}, false, 0, {"/", "/settings"}},
        {{"/", "/a", "/b"}, {"/auth/sign-in"}, true, 0, {"/auth/sign-in"}},
    };
    for (const Case& c : cases) {
        const StackChange change = RouteStack::diff(locations(c.before), locations(c.after), c.replaced);
        EXPECT_EQ(change.keep, c.keep) << c.before.join(' ').toStdString() << " -> " << c.after.join(' ').toStdString();
        EXPECT_EQ(urisOf(change.added), c.added) << c.after.join(' ').toStdString();
    }
}

TEST(RouteStack, FollowsTheRouterWithFreshKeys)
{
    Router router([] { return true; });
    RouteStack stack(router);
    QSignalSpy changes(&stack, &RouteStack::changed);
    ASSERT_EQ(stack.entries().size(), 1);
    const int homeKey = stack.entries()[0].toMap()["key"].toInt();

    router.open("/collection/c%201");
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes[0][0].toInt(), 1);
    // value(0) gives an empty variant for an empty list, so a missing entry fails the expectations
    // below instead of reading out of bounds.
    const QVariantMap pushed = changes[0][1].toList().value(0).toMap();
    EXPECT_EQ(pushed["screen"], "CollectionDetailScreen");
    EXPECT_EQ(pushed["params"].toMap()["id"], "c 1");
    EXPECT_NE(pushed["key"].toInt(), homeKey);

    router.pop();
    EXPECT_EQ(changes.count(), 2);
    EXPECT_EQ(changes[1][0].toInt(), 1);
    EXPECT_TRUE(changes[1][1].toList().isEmpty());
    EXPECT_EQ(stack.entries()[0].toMap()["key"].toInt(), homeKey);

    // The address in the query has its own ? and =, so the query must be split before its values
    // are decoded.
    router.navigate("/save?url=https%3A%2F%2Fa.b%2F%3Fq%3D1");
    ASSERT_EQ(changes.count(), 3);
    EXPECT_EQ(changes[2][0].toInt(), 0);
    const QVariantMap save = changes[2][1].toList().value(0).toMap();
    EXPECT_EQ(save["screen"], "SaveSheetScreen");
    EXPECT_EQ(save["query"].toMap()["url"], "https://a.b/?q=1");
    EXPECT_EQ(stack.entries().size(), 1);

    // Navigating to the screen underneath builds it anew rather than closing the top.
    router.navigate("/");
    router.open("/settings");
    const int oldHome = stack.entries()[0].toMap()["key"].toInt();
    router.navigate("/");
    EXPECT_EQ(changes.last()[0].toInt(), 0);
    ASSERT_EQ(stack.entries().size(), 1);
    EXPECT_NE(stack.entries()[0].toMap()["key"].toInt(), oldHome);
}
