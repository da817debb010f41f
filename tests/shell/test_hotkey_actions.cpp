/*
 * Checks how hotkey actions turn the clipboard's text into router locations and bring the window
 * forward. A Rig joins a fake clipboard and a real Router to HotkeyActions, and its window
 * callback logs the location current at the moment of the call. One log entry therefore shows both
 * that the window was raised and that this came before navigation. The actions are coroutines, so
 * test::await finishes each before its effects are read.
 */
#include "core/router.h"
#include "platform/clipboard.h"
#include "shell/hotkey_actions.h"
#include "support/await.h"

#include <gtest/gtest.h>

using namespace kepto;

namespace {

class FakeClipboard : public Clipboard {
public:
    std::optional<QString> value;
    std::optional<QString> text() override { return value; }
};

// Member order matters: actions is built from router and clipboard, so they come first. The
// callback captures this, so a Rig has to stay where it was built.
struct Rig {
    QStringList calls;
    FakeClipboard clipboard;
    Router router{[] { return true; }};
    HotkeyActions actions{[this] { calls.append("show+focus@" + router.location()); }, router, clipboard};
};

} // namespace

TEST(HotkeyActions, OpenSaveShowsTheWindowThenNavigatesWithTheEncodedLink)
{
    const std::pair<std::optional<QString>, QString> cases[] = {
        {"see https://example.com/a?b=c&d=e now", "/save?url=https%3A%2F%2Fexample.com%2Fa%3Fb%3Dc%26d%3De"},
        {"https://ko.wikipedia.org/wiki/서울_(도시)!~*'",
         "/save?url=https%3A%2F%2Fko.wikipedia.org%2Fwiki%2F%EC%84%9C%EC%9A%B8_(%EB%8F%84%EC%8B%9C)!~*'"},
        {"no link here", "/save"},
        {"", "/save"},
        {std::nullopt, "/save"},
    };
    for (const auto& [clipboard, expected] : cases) {
        Rig rig;
        rig.clipboard.value = clipboard;
        rig.router.open("/collection/c1");
        test::await(rig.actions.openSave());
        EXPECT_EQ(rig.calls, QStringList{"show+focus@/collection/c1"});
        EXPECT_EQ(rig.router.location(), expected) << clipboard.value_or("(none)").toStdString();
        // Navigating leaves the save screen alone on the stack.
        EXPECT_EQ(rig.router.depth(), 1);
    }
}

TEST(HotkeyActions, SaveScreenReceivesTheLinkDecoded)
{
    // The literal %41 must come back as typed, not as "A"; that works only if its percent sign is
    // itself escaped, as %2541, in the location.
    const QString link = "https://example.com/p?q=a b&r=%41#frag";
    const Location location = Router::parse(HotkeyActions::saveLocation(link));
    EXPECT_EQ(location.screen, "SaveSheetScreen");
    EXPECT_EQ(location.query.value("url"), link);
    EXPECT_FALSE(location.query.contains("collection"));
}

TEST(HotkeyActions, ShowWindowShowsAndFocusesWithoutNavigating)
{
    Rig rig;
    rig.router.open("/search");
    test::await(rig.actions.showWindow());
    EXPECT_EQ(rig.calls, QStringList{"show+focus@/search"});
    EXPECT_EQ(rig.router.depth(), 2);
}

TEST(HotkeyActions, HandlerTableRunsTheActions)
{
    Rig rig;
    HotkeyHandlers table = rig.actions.handlers();
    // Without a quick-save callback the table has no such key, so looking it up with at() would
    // throw.
    EXPECT_EQ(table.count(HotkeyAction::quickSave), 0u);
    test::await(table.at(HotkeyAction::showWindow)());
    EXPECT_EQ(rig.router.location(), "/");
    test::await(table.at(HotkeyAction::openSave)());
    EXPECT_EQ(rig.router.location(), "/save");
    EXPECT_EQ(rig.calls.size(), 2);

    bool quickSaved = false;
    table = rig.actions.handlers([&quickSaved]() -> QCoro::Task<> {
        quickSaved = true;
        co_return;
    });
    test::await(table.at(HotkeyAction::quickSave)());
    EXPECT_TRUE(quickSaved);
}
