// The physical-key table against the X11 registrar: every keyboard key
// round-trips from usage to key code and back, a grab on each key code
// fires for a real key press, and a combination another X client holds
// leaves the other hotkeys working.
#include "platform/system_hotkey_registrar.h"
#include "services/hotkey_service.h"
#include "services/preferences.h"
#include "support/await.h"

#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

using namespace kepto;

namespace {

bool onX11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }
bool haveXdotool() { return !QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty(); }

constexpr qint64 usage(int key) { return (qint64(0x7) << 16) | key; }

// The keys a usage's key code belongs to without being the first of them
// (e.g. the non-US hash shares the backslash key).
bool isCanonical(qint64 u) { return SystemHotkeyRegistrar::usageFromX11KeyCode(SystemHotkeyRegistrar::x11KeyCode(u)) == u; }

} // namespace

TEST(HidUsage, WholeKeyboardPageRoundTripsThroughX11KeyCodes)
{
    const QList<qint64> usages = SystemHotkeyRegistrar::keyboardUsages();
    // Letters, digits, Enter … punctuation, F1–F12, navigation, keypad, F13–F24,
    // editing: every usage from A to F24 has a key; so do the eight modifiers.
    for (int key = 0x04; key <= 0x73; ++key)
        EXPECT_TRUE(usages.contains(usage(key))) << std::hex << key;
    for (int key = 0xE0; key <= 0xE7; ++key)
        EXPECT_TRUE(usages.contains(usage(key))) << std::hex << key;

    for (qint64 u : usages) {
        const int keyCode = SystemHotkeyRegistrar::x11KeyCode(u);
        ASSERT_GE(keyCode, 8) << std::hex << u;
        const qint64 back = SystemHotkeyRegistrar::usageFromX11KeyCode(keyCode);
        EXPECT_EQ(SystemHotkeyRegistrar::x11KeyCode(back), keyCode) << std::hex << u;
    }

    const std::tuple<qint64, int, qint64> cases[] = {
        // usage, X11 key code, usage read back from that key code
        {usage(0x04), 38, usage(0x04)},   // A
        {usage(0x3E), 71, usage(0x3E)},   // F5
        {usage(0x68), 191, usage(0x68)},  // F13
        {usage(0x73), 202, usage(0x73)},  // F24
        {usage(0x58), 104, usage(0x58)},  // keypad Enter
        {usage(0x62), 90, usage(0x62)},   // keypad 0
        {usage(0x35), 49, usage(0x35)},   // grave accent
        {usage(0x90), 130, usage(0x90)},  // Hangul
        {usage(0x91), 131, usage(0x91)},  // Hanja
        {usage(0x32), 51, usage(0x31)},   // non-US hash shares the backslash key
        {usage(0x9C), 119, usage(0x4C)},  // Clear shares Delete
        {usage(0xE0), 37, usage(0xE0)},   // left Control
        {usage(0xE7), 134, usage(0xE7)},  // right meta
    };
    for (const auto& [u, keyCode, back] : cases) {
        EXPECT_EQ(SystemHotkeyRegistrar::x11KeyCode(u), keyCode) << std::hex << u;
        EXPECT_EQ(SystemHotkeyRegistrar::usageFromX11KeyCode(keyCode), back) << keyCode;
    }
    EXPECT_EQ(SystemHotkeyRegistrar::usageFromX11KeyCode(0), 0);
    EXPECT_EQ(SystemHotkeyRegistrar::usageFromX11KeyCode(255), 0);
    EXPECT_EQ(SystemHotkeyRegistrar::usageFromX11KeyCode(-1), 0);
}

TEST(HidUsage, QtKeysWithoutScanCodeFallBackToTheUsLayout)
{
    const std::pair<int, qint64> cases[] = {
        {Qt::Key_S, usage(0x16)},      {Qt::Key_0, usage(0x27)},        {Qt::Key_F5, usage(0x3E)},
        {Qt::Key_F24, usage(0x73)},    {Qt::Key_Slash, usage(0x38)},    {Qt::Key_Question, usage(0x38)},
        {Qt::Key_PageDown, usage(0x4E)}, {Qt::Key_Left, usage(0x50)},   {Qt::Key_unknown, 0},
    };
    for (const auto& [key, expected] : cases)
        EXPECT_EQ(SystemHotkeyRegistrar::usageFromQtKey(key), expected) << key;
    // A scan code wins over the Qt key on X11 (a layout may put another symbol on the key).
    if (onX11())
        EXPECT_EQ(SystemHotkeyRegistrar::usageFromKeyEvent(39, Qt::Key_O), usage(0x16));
    EXPECT_EQ(SystemHotkeyRegistrar::usageFromKeyEvent(0, Qt::Key_O), usage(0x12));
}

TEST(SystemHotkeys, EveryKeyboardKeyFiresThroughTheRegistrar)
{
    if (!onX11() || !haveXdotool())
        GTEST_SKIP() << "needs an X11 display and xdotool";
    SystemHotkeyRegistrar registrar;
    QList<qint64> expected;
    QList<qint64> fired;
    QStringList keys;
    for (qint64 u : SystemHotkeyRegistrar::keyboardUsages()) {
        // Lock keys would change the display's state for later tests.
        if (!isCanonical(u) || u == usage(0x39) || u == usage(0x47) || u == usage(0x53))
            continue;
        HotKeyDescription hotkey{QString::number(u), u, {}};
        kepto::test::await(registrar.registerHotKey(hotkey, [&fired, u] { fired.append(u); }));
        expected.append(u);
        const int keyCode = SystemHotkeyRegistrar::x11KeyCode(u);
        // xdotool reads a number as a key code, except what is also a key name.
        keys << (keyCode < 10 ? QStringLiteral("Escape") : QString::number(keyCode));
    }
    QProcess::execute(QStringLiteral("xdotool"), QStringList{QStringLiteral("key"), QStringLiteral("--delay"),
                                                             QStringLiteral("1")} + keys);
    EXPECT_TRUE(QTest::qWaitFor([&] { return fired.size() >= expected.size(); }, 10000));
    EXPECT_EQ(fired, expected);
    kepto::test::await(registrar.unregisterAll());
}

TEST(SystemHotkeys, ACombinationHeldElsewhereLeavesTheOtherActionsWorking)
{
    if (!onX11() || !haveXdotool())
        GTEST_SKIP() << "needs an X11 display and xdotool";
    // Another X client holds Ctrl+Shift+S, the save window's default.
    xcb_connection_t* other = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(other), 0);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
    const auto keyCode = xcb_keycode_t(SystemHotkeyRegistrar::x11KeyCode(usage(0x16)));
    const uint16_t mods = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT;
    ASSERT_EQ(xcb_request_check(other, xcb_grab_key_checked(other, 1, root, mods, keyCode, XCB_GRAB_MODE_ASYNC,
                                                            XCB_GRAB_MODE_ASYNC)),
              nullptr);

    QTemporaryDir dir;
    Preferences prefs(dir.filePath(QStringLiteral("preferences.json")));
    SystemHotkeyRegistrar registrar;
    HotkeyService service(prefs, registrar);
    for (HotkeyAction action : {HotkeyAction::quickSave, HotkeyAction::showWindow})
        kepto::test::await(service.save(action, HotkeyService::defaults(action).copyWith({.enabled = true})));
    QList<HotkeyAction> ran;
    HotkeyHandlers handlers;
    for (HotkeyAction action : allHotkeyActions)
        handlers[action] = [&ran, action]() -> QCoro::Task<> {
            ran.append(action);
            co_return;
        };
    kepto::test::await(service.registerAll(handlers));

    EXPECT_TRUE(service.registrationFailed(HotkeyAction::openSave));
    EXPECT_FALSE(service.registrationFailed(HotkeyAction::quickSave));
    EXPECT_FALSE(service.registrationFailed(HotkeyAction::showWindow));
    QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+shift+o"),
                                                  QStringLiteral("ctrl+shift+d")});
    EXPECT_TRUE(QTest::qWaitFor([&] { return ran.size() == 2; }, 3000));
    EXPECT_EQ(ran, (QList<HotkeyAction>{HotkeyAction::showWindow, HotkeyAction::quickSave}));

    // Once the other program lets go, the next change registers it again.
    xcb_disconnect(other);
    kepto::test::await(service.save(HotkeyAction::showWindow, HotkeyService::defaults(HotkeyAction::showWindow)));
    EXPECT_FALSE(service.registrationFailed(HotkeyAction::openSave));
    kepto::test::await(registrar.unregisterAll());
}
