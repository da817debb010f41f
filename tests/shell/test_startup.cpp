#include "fakes.h"

#include "core/config.h"
#include "shell/app_shell.h"
#include "shell/startup.h"
#include "support/await.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kepto;
using namespace kepto::test;

namespace {

// Start-up over fakes; every piece writes to one journal.
struct Rig {
    Journal journal;
    FakeWindow window{journal};
    FakeTray tray{journal};
    FakeNotifier notifier{journal};
    std::function<void()> loadEnv = [this] { journal.add(QStringLiteral("env.load")); };
    std::function<void()> initBackend = [this] { journal.add(QStringLiteral("backend.init")); };
    bool windowFails = false;
    bool hotkeysFail = false;

    std::unique_ptr<Startup> make()
    {
        StartupPieces pieces;
        pieces.loadEnv = [this] { loadEnv(); };
        pieces.initBackend = [this]() -> QCoro::Task<> {
            initBackend();
            co_return;
        };
        pieces.initWindow = [this]() -> WindowControl* {
            journal.add(QStringLiteral("window.init"));
            if (windowFails)
                throw StateError(QStringLiteral("no display"));
            return &window;
        };
        pieces.tray = &tray;
        pieces.trayIconPath = QStringLiteral(":/Kepto/assets/tray_icon.png");
        pieces.notifier = &notifier;
        pieces.registerHotkeys = [this]() -> QCoro::Task<> {
            journal.add(QStringLiteral("hotkeys.register"));
            if (hotkeysFail)
                throw StateError(QStringLiteral("the combination is held by another application"));
            co_return;
        };
        pieces.startUi = [this] { journal.add(QStringLiteral("ui.start")); };
        return std::make_unique<Startup>(std::move(pieces));
    }
};

} // namespace

TEST(Startup, RunsTheStepsInOrder)
{
    Rig rig;
    auto startup = rig.make();
    await(startup->run());
    EXPECT_EQ(rig.journal.calls, (QStringList{
                                     "env.load", "backend.init", "window.init", "window.preventClose(on)",
                                     "window.show", "window.focus", "tray.setIcon", "tray.setToolTip",
                                     "tray.setContextMenu", "notifier.setup", "hotkeys.register", "ui.start",
                                 }));
    EXPECT_TRUE(startup->backgroundFinished());
    EXPECT_TRUE(rig.window.isPreventClose());
    EXPECT_EQ(rig.tray.icon, ":/Kepto/assets/tray_icon.png");
    EXPECT_EQ(rig.tray.toolTip, "Kepto");
    ASSERT_EQ(rig.tray.menu.size(), 3);
    EXPECT_EQ(rig.tray.menu[0].key, "show");
    EXPECT_EQ(rig.tray.menu[0].label, "Kepto 열기");
    EXPECT_TRUE(rig.tray.menu[1].key.isEmpty());
    EXPECT_EQ(rig.tray.menu[2].key, "quit");
    EXPECT_EQ(rig.tray.menu[2].label, "종료");
    EXPECT_EQ(rig.notifier.appName, "Kepto");
    EXPECT_EQ(rig.notifier.policy, ShortcutPolicy::requireCreate);
}

// A failing tray call skips the rest of the tray block, nothing else.
class TrayFailure : public testing::TestWithParam<std::pair<const char*, QStringList>> {};

TEST_P(TrayFailure, SkipsTheRestOfTheBlockAndStillRegistersHotkeys)
{
    const auto& [failing, trayCalls] = GetParam();
    Rig rig;
    rig.tray.failing = QString::fromLatin1(failing);
    auto startup = rig.make();
    await(startup->run());
    QStringList seen;
    for (const QString& call : rig.journal.calls)
        if (call.startsWith("tray."))
            seen.append(call);
    EXPECT_EQ(seen, trayCalls);
    EXPECT_TRUE(rig.journal.calls.contains("hotkeys.register"));
    EXPECT_EQ(rig.journal.calls.constLast(), "ui.start");
}

INSTANTIATE_TEST_SUITE_P(Startup, TrayFailure,
                         testing::Values(std::pair{"setIcon", QStringList{"tray.setIcon"}},
                                         std::pair{"setToolTip", QStringList{"tray.setIcon", "tray.setToolTip"}},
                                         std::pair{"setContextMenu", QStringList{"tray.setIcon", "tray.setToolTip",
                                                                                 "tray.setContextMenu"}}));

TEST(Startup, NotifierFailureDoesNotStopHotkeyRegistration)
{
    Rig rig;
    rig.notifier.failing = true;
    auto startup = rig.make();
    await(startup->run());
    EXPECT_EQ(rig.journal.calls.indexOf("hotkeys.register"), rig.journal.calls.indexOf("notifier.setup") + 1);
    EXPECT_TRUE(startup->backgroundFinished());
}

TEST(Startup, HotkeyFailureIsIgnored)
{
    Rig rig;
    rig.hotkeysFail = true;
    auto startup = rig.make();
    EXPECT_NO_THROW(await(startup->run()));
    EXPECT_TRUE(rig.journal.calls.contains("ui.start"));
    EXPECT_TRUE(startup->backgroundFinished());
}

TEST(Startup, MissingBackendKeyStopsBeforeTheWindow)
{
    Rig rig;
    rig.initBackend = [&rig] {
        rig.journal.add(QStringLiteral("backend.init"));
        readBackendConfig(EnvFile::parse("SUPABASE_URL=https://example.supabase.co\nSUPABASE_ANON_KEY=\n"));
    };
    auto startup = rig.make();
    try {
        await(startup->run());
        FAIL() << "start-up went on";
    } catch (const StateError& error) {
        EXPECT_EQ(error.toString(), "Bad state: SUPABASE_URL / SUPABASE_ANON_KEY 누락. .env 파일을 확인하세요.");
    }
    EXPECT_EQ(rig.journal.calls, (QStringList{"env.load", "backend.init"}));
    EXPECT_EQ(startup->shell(), nullptr);
}

TEST(Startup, MissingEnvFileStopsBeforeTheBackend)
{
    QTemporaryDir dir;
    Rig rig;
    rig.loadEnv = [&] { EnvFile::load(dir.filePath(".env")); };
    auto startup = rig.make();
    EXPECT_THROW(await(startup->run()), StateError);
    EXPECT_TRUE(rig.journal.calls.isEmpty());
}

TEST(Startup, WindowFailureStopsStartUp)
{
    Rig rig;
    rig.windowFails = true;
    auto startup = rig.make();
    EXPECT_THROW(await(startup->run()), StateError);
    EXPECT_EQ(rig.journal.calls.constLast(), "window.init");
}

TEST(AppShell, CloseHidesWhileClosePreventionIsOn)
{
    Journal journal;
    FakeWindow window(journal);
    AppShell shell(window, nullptr);
    window.requestClose();
    EXPECT_TRUE(journal.calls.isEmpty());
    window.setPreventClose(true);
    window.requestClose();
    EXPECT_EQ(journal.calls.constLast(), "window.hide");
}

TEST(AppShell, AnswersTrayEvents)
{
    const std::pair<std::function<void(FakeTray&)>, QStringList> cases[] = {
        {[](FakeTray& tray) { tray.leftClick(); }, {"window.show", "window.focus"}},
        {[](FakeTray& tray) { tray.rightClick(); }, {"tray.popUp"}},
        {[](FakeTray& tray) { tray.choose("show"); }, {"window.show", "window.focus"}},
        {[](FakeTray& tray) { tray.choose("quit"); }, {"window.preventClose(off)", "window.destroy"}},
        {[](FakeTray& tray) { tray.choose("other"); }, {}},
    };
    for (const auto& [event, expected] : cases) {
        Journal journal;
        FakeWindow window(journal);
        FakeTray tray(journal);
        window.setPreventClose(true);
        journal.calls.clear();
        AppShell shell(window, &tray);
        event(tray);
        EXPECT_EQ(journal.calls, expected);
    }
}
