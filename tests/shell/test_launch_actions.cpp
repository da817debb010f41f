/*
 * Covers the way from command line to running action. LaunchRequest::parse turns arguments into an
 * action, a link and a hidden flag, or into nothing when it can't accept them. LaunchActions then
 * runs handlers by action name: requests made before ready() are held and replayed in order, quit
 * runs at once, and after ready() requests run directly. The handlers append to a shared log,
 * which shows what ran and in which order.
 */
#include "shell/launch_actions.h"

#include "core/errors.h"

#include <gtest/gtest.h>

using namespace kepto;

TEST(LaunchRequest, ReadsTheCommandLine)
{
    // One command line and its expected reading. When understood is false the remaining fields are
    // not compared, because there is no request to read them from.
    struct Case {
        QStringList arguments;
        bool understood;
        const char* action;
        const char* url;
        bool hidden;
        bool startsHidden;
    };
    const Case cases[] = {
        {{}, true, "", "", false, false},
        {{"--hidden"}, true, "", "", true, true},
        {{"--show"}, true, "show", "", false, false},
        {{"--quit"}, true, "quit", "", false, false},
        // A quick save needs no window, with or without an instance running.
        {{"--quick-save"}, true, "quick-save", "", false, true},
        {{"--open-save"}, true, "open-save", "", false, false},
        {{"--open-save", "https://example.com/a?b=c"}, true, "open-save", "https://example.com/a?b=c", false, false},
        {{"--open-save=https://example.com/"}, true, "open-save", "https://example.com/", false, false},
        // The link is optional: a following option is not taken for it.
        {{"--open-save", "--hidden"}, true, "open-save", "", true, true},
        {{"https://example.com/x"}, true, "open-save", "https://example.com/x", false, false},
        {{"--quick-save", "--quick-save"}, true, "quick-save", "", false, true},
        {{"--show", "--quit"}, false, "", "", false, false},
        {{"--open-save", "https://a.example/", "https://b.example/"}, false, "", "", false, false},
        {{"--frobnicate"}, false, "", "", false, false},
    };
    for (const Case& c : cases) {
        const std::optional<LaunchRequest> request = LaunchRequest::parse(c.arguments);
        // Fatal on purpose: a mismatch here would make the field checks below meaningless.
        ASSERT_EQ(request.has_value(), c.understood) << c.arguments.join(' ').toStdString();
        if (!request)
            continue;
        EXPECT_EQ(request->action, QString::fromLatin1(c.action)) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(request->url, QString::fromLatin1(c.url)) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(request->hidden, c.hidden) << c.arguments.join(' ').toStdString();
        // Not the same as hidden: a lone --quick-save has hidden false yet starts hidden, while
        // --open-save with --hidden starts hidden through the flag.
        EXPECT_EQ(request->startsHidden(), c.startsHidden) << c.arguments.join(' ').toStdString();
    }
}

namespace {

// The handlers capture this and write to done, so a Rig must not be copied or moved. None of them
// suspends, so the log can be read right after a request without awaiting anything.
struct Rig {
    QStringList done;
    LaunchActions actions{{
        {QStringLiteral("show"), [this](QString) -> QCoro::Task<> {
             done.append(QStringLiteral("show"));
             co_return;
         }},
        {QStringLiteral("open-save"), [this](QString link) -> QCoro::Task<> {
             done.append(QStringLiteral("open-save ") + link);
             co_return;
         }},
        {QStringLiteral("quick-save"), [this](QString) -> QCoro::Task<> {
             done.append(QStringLiteral("quick-save"));
             throw StateError(QStringLiteral("no collection"));
             // Not reached, but its presence makes the lambda a coroutine: the exception is kept
             // in the returned task instead of escaping from the call itself.
             co_return;
         }},
        {QStringLiteral("quit"), [this](QString) -> QCoro::Task<> {
             done.append(QStringLiteral("quit"));
             co_return;
         }},
    }};
};

} // namespace

// Actions handed over while start-up runs wait for it, in order; quit does not wait.
TEST(LaunchActions, WaitForStartUpExceptQuit)
{
    Rig rig;
    rig.actions.request(QStringLiteral("open-save"), QStringLiteral("https://example.com/"));
    rig.actions.request(QStringLiteral("show"));
    rig.actions.request(QStringLiteral("no-such-action"));
    EXPECT_TRUE(rig.done.isEmpty());
    rig.actions.request(QStringLiteral("quit"));
    EXPECT_EQ(rig.done, QStringList{"quit"});

    rig.actions.ready();
    EXPECT_EQ(rig.done, (QStringList{"quit", "open-save https://example.com/", "show"}));
    rig.actions.request(QStringLiteral("show"));
    EXPECT_EQ(rig.done.constLast(), "show");
    // Four entries: quit, open-save, and show twice. The unknown action left no trace, neither
    // when requested nor when the held ones were replayed.
    EXPECT_EQ(rig.done.size(), 4);
}

// A failing action is the end of that action only.
TEST(LaunchActions, AFailureStopsNothingElse)
{
    Rig rig;
    rig.actions.ready();
    EXPECT_NO_THROW(rig.actions.request(QStringLiteral("quick-save")));
    rig.actions.request(QStringLiteral("show"));
    EXPECT_EQ(rig.done, (QStringList{"quick-save", "show"}));
}
