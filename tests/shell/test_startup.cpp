/*
 * Runs Startup and AppShell over fakes that write their calls to one journal, so the order between
 * window, tray, notifier and backend can be checked as a plain list. Rig builds the pieces; a test
 * sets its flags or replaces a hook, calls make() and awaits run(). Errors from the environment,
 * backend or window steps come out of run() and end the start, while tray, notifier and hotkey
 * errors are swallowed and the screens still start. The AppShell tests skip Startup and raise
 * close requests and tray events on the fakes directly.
 */
#include "fakes.h"

#include "core/config.h"
#include "services/preferences.h"
#include "shell/app_shell.h"
#include "shell/startup.h"
#include "supabase/errors.h"
#include "support/await.h"

#include <QCoroSignal>
#include <QCoroTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using namespace kepto;
using namespace kepto::test;

namespace {

// Start-up over fakes; every piece writes to one journal.
struct Rig {
    // Must stay the first member: the fakes below are constructed with it, and members are
    // initialised in the order they are declared.
    Journal journal;
    FakeWindow window{journal};
    FakeTray tray{journal};
    FakeNotifier notifier{journal};
    std::function<void()> loadEnv = [this] { journal.add(QStringLiteral("env.load")); };
    std::function<void()> initBackend = [this] { journal.add(QStringLiteral("backend.init")); };
    bool windowFails = false;
    bool hotkeysFail = false;

    // The pieces capture this Rig's address, so it must stay in place and outlive the Startup; the
    // tests declare it first for that reason. loadEnv and initBackend are looked up when their
    // step runs, so a replacement assigned before run() takes effect.
    std::unique_ptr<Startup> make(bool hidden = false)
    {
        StartupPieces pieces;
        pieces.startHidden = hidden;
        pieces.loadEnv = [this] { loadEnv(); };
        // Wraps a plain function as a coroutine. What initBackend throws is kept in the task and
        // comes out where the task is awaited, as it would from a real asynchronous call.
        pieces.initBackend = [this]() -> QCoro::Task<> {
            initBackend();
            co_return;
        };
        pieces.initWindow = [this]() -> WindowControl* {
            // Written before the failure check, so a failed attempt still shows in the journal;
            // the window failure test expects this as the last entry.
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
    // The inner parentheses keep the macro from splitting the braced list at its commas. The whole
    // list is compared, so an extra call fails as well as a missing one. Closing is prevented
    // before the window is shown, which leaves no moment when a visible window lacks that
    // protection.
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

// The parameter pairs the tray method that fails with the tray calls that should be seen, the
// failing one included. With setToolTip failing, the journal holds tray.setIcon and
// tray.setToolTip but no tray.setContextMenu, and hotkeys and screens follow as usual.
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
    // Registration must come directly after the failed setup. A missing registration gives index
    // -1, which cannot equal the right side, as that is at least 0.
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
    // Replaces the whole hook, so the journal entry has to be written here again. The key is
    // present but empty, which must count as missing.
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
    // Start-up ended before there was a window, so no shell was made and callers must expect null
    // here.
    EXPECT_EQ(startup->shell(), nullptr);
}

TEST(Startup, MissingEnvFileStopsBeforeTheBackend)
{
    QTemporaryDir dir;
    Rig rig;
    // The directory is new and empty, so the file cannot be found. This hook writes nothing to the
    // journal, and an empty journal therefore shows that the backend step was not reached.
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
    // With this as the last entry, neither the tray block nor the screens were reached.
    EXPECT_EQ(rig.journal.calls.constLast(), "window.init");
}

// The window does not wait for the network: a backend that answers late (an expired
// session being renewed) leaves the window shown in its waiting state, and the
// screens start only once the answer is there.
TEST(Startup, WindowAppearsBeforeASlowBackendAnswers)
{
    Rig rig;
    StartupPieces pieces;
    bool waitingWhenShown = false;
    // Declared before the hooks because startUi captures it by reference; it is filled in below,
    // before run() can call that hook.
    std::unique_ptr<Startup> startup;
    pieces.loadEnv = [] {};
    pieces.initBackend = [&]() -> QCoro::Task<> {
        rig.journal.add(QStringLiteral("backend.init"));
        // Hands control back to the event loop, which gives start-up the chance to show the window
        // while the backend is still at work.
        co_await QCoro::sleepFor(std::chrono::milliseconds(50));
        rig.journal.add(QStringLiteral("backend.ready"));
    };
    pieces.initWindow = [&]() -> WindowControl* { return &rig.window; };
    pieces.startUi = [&] {
        waitingWhenShown = startup->waiting();
        rig.journal.add(QStringLiteral("ui.start"));
    };
    startup = std::make_unique<Startup>(std::move(pieces));
    // Attached before run(), or the switch to waiting would be missed and the count would fall
    // short of 2.
    QSignalSpy waiting(startup.get(), &Startup::waitingChanged);
    await(startup->run());
    const QStringList& calls = rig.journal.calls;
    EXPECT_LT(calls.indexOf("window.show"), calls.indexOf("backend.ready"));
    EXPECT_LT(calls.indexOf("backend.ready"), calls.indexOf("ui.start"));
    EXPECT_EQ(waiting.count(), 2); // on while the backend works, off before the screens
    EXPECT_FALSE(waitingWhenShown);
}

// The saved session outlived its token and the backend cannot be reached: the user stays
// signed in, the window says so and retries (by itself and on request) until a renewal
// either succeeds or is refused (which signs out); then the screens start.
TEST(Startup, StaleSessionSaysSoAndRetriesUntilSettled)
{
    Rig rig;
    bool stale = true;
    int attempts = 0;
    StartupPieces pieces;
    pieces.loadEnv = [] {};
    pieces.initBackend = []() -> QCoro::Task<> { co_return; };
    pieces.initWindow = [&]() -> WindowControl* { return &rig.window; };
    pieces.startUi = [&] { rig.journal.add(QStringLiteral("ui.start")); };
    pieces.sessionStale = [&] { return stale; };
    // The 20 ms pause runs out by itself. The other lasts a minute, so a test that ends promptly
    // shows that retryNow cut it short.
    pieces.retryDelaysMs = {20, 60'000};
    std::unique_ptr<Startup> startup;
    QStringList notes;
    pieces.renewSession = [&]() -> QCoro::Task<> {
        ++attempts;
        rig.journal.add(QStringLiteral("renew"));
        // Throwing before stale is cleared leaves the session unsettled, so this failure has to
        // lead to another attempt.
        if (attempts == 1)
            throw supa::NetworkException(QStringLiteral("Connection refused"));
        // Second attempt: renewed, or refused and signed out; either way nothing is stale.
        stale = false;
        co_return;
    };
    startup = std::make_unique<Startup>(std::move(pieces));
    // The retry goes through a zero timer, so it arrives from the event loop after the code that
    // changed the note has moved on, not in the middle of its signal.
    QObject::connect(startup.get(), &Startup::noteChanged, [&] {
        notes.append(startup->note());
        // The second pause is long: only the retry request ends it.
        if (!startup->note().isEmpty() && attempts == 1)
            QTimer::singleShot(0, startup.get(), &Startup::retryNow);
    });
    await(startup->run());
    EXPECT_EQ(attempts, 2);
    EXPECT_EQ(rig.journal.calls.constLast(), "ui.start");
    EXPECT_LT(rig.journal.calls.indexOf("window.show"), rig.journal.calls.indexOf("renew"));
    ASSERT_FALSE(notes.isEmpty());
    EXPECT_EQ(notes.first(), "서버에 연결할 수 없습니다. 잠시 후 다시 시도합니다.");
    EXPECT_TRUE(startup->note().isEmpty());
    EXPECT_FALSE(startup->waiting());
}

// Closing hides the window only into a tray that shows its icon; with none it is
// minimised, so it stays reachable from the desktop's task list.
TEST(AppShell, CloseHidesIntoATrayOrMinimises)
{
    enum class TrayKind { none, shown, notShown, failed };
    const std::pair<TrayKind, const char*> cases[] = {
        {TrayKind::shown, "window.hide"},
        {TrayKind::none, "window.minimize"},
        {TrayKind::notShown, "window.minimize"},
        {TrayKind::failed, "window.minimize"},
    };
    for (const auto& [kind, expected] : cases) {
        Journal journal;
        FakeWindow window(journal);
        FakeTray tray(journal);
        tray.shown = kind != TrayKind::notShown;
        if (kind == TrayKind::failed)
            tray.failing = QStringLiteral("setIcon");
        AppShell shell(window, kind == TrayKind::none ? nullptr : &tray);
        window.requestClose();
        // While closing is not prevented the shell leaves the request alone. The empty journal
        // also shows that constructing the shell makes no recorded call.
        EXPECT_TRUE(journal.calls.isEmpty());
        window.setPreventClose(true);
        window.requestClose();
        // Only the last entry is compared, since setPreventClose writes one of its own.
        EXPECT_EQ(journal.calls.constLast(), expected);
    }
}

// Without a tray the first close says how to quit; later closes, in this run or
// the next, do not.
TEST(AppShell, TellsHowToQuitOnceWithoutATray)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("preferences.json"));
    Journal journal;
    // Shared by both runs below, so that the notices and minimise calls of all three closes add up
    // in one place.
    FakeNotifier notifier(journal);
    {
        Preferences preferences(path);
        FakeWindow window(journal);
        window.setPreventClose(true);
        AppShell shell(window, nullptr, &notifier, &preferences);
        window.requestClose();
        window.requestClose();
    }
    {
        // Stands for the next start: the first Preferences object is gone, so the fact that the
        // notice was given can only come from the file.
        Preferences preferences(path);
        FakeWindow window(journal);
        window.setPreventClose(true);
        AppShell shell(window, nullptr, &notifier, &preferences);
        window.requestClose();
    }
    ASSERT_EQ(notifier.shown.size(), 1);
    EXPECT_EQ(notifier.shown.first(), AppShell::noTrayNoticeTitle + "|" + AppShell::noTrayNoticeBody);
    EXPECT_TRUE(notifier.shown.first().contains("종료"));
    // The notice is shown once, but the window is minimised on all three closes.
    EXPECT_EQ(journal.calls.count("window.minimize"), 3);

    // With a tray showing its icon nothing is said.
    Journal quiet;
    FakeNotifier silent(quiet);
    FakeWindow window(quiet);
    FakeTray tray(quiet);
    window.setPreventClose(true);
    AppShell shell(window, &tray, &silent, nullptr);
    window.requestClose();
    EXPECT_TRUE(silent.shown.isEmpty());
}

// A start at login or for a quick save leaves the window hidden, or minimised
// when no tray shows an icon to bring it back.
TEST(Startup, StartsHiddenWhenAsked)
{
    for (const bool trayFails : {false, true}) {
        Rig rig;
        if (trayFails)
            rig.tray.failing = QStringLiteral("setIcon");
        auto startup = rig.make(true);
        await(startup->run());
        EXPECT_FALSE(rig.journal.calls.contains("window.show"));
        // With a working tray the window stays hidden and is not minimised; with a failing icon it
        // must be minimised, so the expected value is trayFails itself.
        EXPECT_EQ(rig.journal.calls.contains("window.minimize"), trayFails);
        EXPECT_TRUE(rig.journal.calls.contains("ui.start"));
        // Closing prevention holds all the same.
        EXPECT_TRUE(rig.window.isPreventClose());
    }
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
        // Drops the entry made by setPreventClose, because the whole journal is compared below and
        // the unknown menu key must leave it empty.
        journal.calls.clear();
        AppShell shell(window, &tray);
        event(tray);
        EXPECT_EQ(journal.calls, expected);
    }
}
