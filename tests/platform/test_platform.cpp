/*
 * Exercises the desktop-facing classes against real or simulated counterparts: an X server with
 * xdotool or a second xcb client, shell scripts in place of the URL launcher, and a notification
 * server on the session bus. Tests that need an X11 display, xdotool or a free notification name
 * skip themselves when it is not there, and one test runs only where X11 is absent. Coroutines are
 * driven to their end by a blocking wait, while key presses and D-Bus calls come in through the
 * event loop and need a timed wait.
 */
#include "core/errors.h"
#include "platform/notifier.h"
#include "platform/url_opener.h"
#include "platform/system_hotkey_registrar.h"
#include "platform/window_control.h"
#include "support/await.h"

#include <QCoroTask>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

using namespace kepto;

namespace {

bool onX11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

} // namespace

TEST(HidUsage, MapsPhysicalKeysToX11KeyCodes)
{
    // The usage page sits above the low 16 bits and the key within them: 0x70004 is page 7, key 4.
    // Anything without a key, including the same key number on page 9, maps to 0, which callers
    // can take as "no key code".
    const std::pair<qint64, int> cases[] = {
        {0x70004, 38},  // A
        {0x70016, 39},  // S
        {0x70007, 40},  // D
        {0x70012, 32},  // O
        {0x7001E, 10},  // 1
        {0x70027, 19},  // 0
        {0x7003A, 67},  // F1
        {0x70045, 96},  // F12
        {0x70052, 111}, // Up
        {0x70000, 0},   // no key
        {0x90004, 0},   // another usage page
        {0x7FFFF, 0},   // out of range
    };
    for (const auto& [usage, keyCode] : cases)
        EXPECT_EQ(SystemHotkeyRegistrar::x11KeyCode(usage), keyCode) << std::hex << usage;
}

TEST(WindowControl, ClosePreventionTurnsCloseIntoARequest)
{
    QWindow window;
    QtWindowControl control(&window);
    QSignalSpy requests(&control, &WindowControl::closeRequested);
    // Shown first because QWindow::close() on a window with no platform window returns true
    // without sending a close event, so there would be nothing to prevent.
    control.show();
    control.setPreventClose(true);
    EXPECT_TRUE(control.isPreventClose());
    EXPECT_FALSE(window.close());
    EXPECT_EQ(requests.count(), 1);
    control.setPreventClose(false);
    EXPECT_TRUE(window.close());
    // Still 1: a close that is let through is not reported as a request.
    EXPECT_EQ(requests.count(), 1);
}

TEST(SystemHotkeys, KeyPressOnTheDisplayReachesTheHandler)
{
    if (!onX11() || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "needs an X11 display and xdotool";
    SystemHotkeyRegistrar registrar;
    int pressed = 0;
    HotKeyDescription ctrlShiftS{QStringLiteral("a"), 0x70016, {HotKeyModifier::control, HotKeyModifier::shift}};
    QCoro::waitFor(registrar.registerHotKey(ctrlShiftS, [&] { ++pressed; }));

    const auto press = [](const char* keys) {
        // This blocks until xdotool has ended and does not run the event loop, so the handler gets
        // its turn only in the wait that follows each press.
        QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QString::fromLatin1(keys)});
    };
    press("ctrl+shift+s");
    EXPECT_TRUE(QTest::qWaitFor([&] { return pressed == 1; }, 3000));
    press("ctrl+s"); // another combination: not ours
    // A press that must not arrive gives nothing to wait for, so a fixed time is allowed for a
    // stray one to show up before the count is compared.
    QTest::qWait(200);
    EXPECT_EQ(pressed, 1);

    QCoro::waitFor(registrar.unregisterAll());
    // The same combination that counted before must now leave the count at 1, which shows that
    // unregistering took effect.
    press("ctrl+shift+s");
    QTest::qWait(200);
    EXPECT_EQ(pressed, 1);
}

TEST(SystemHotkeys, ACombinationHeldByAnotherClientFailsToRegister)
{
    if (!onX11())
        GTEST_SKIP() << "needs an X11 display";
    // Another X client grabs Ctrl+Alt+F9 first.
    xcb_connection_t* other = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(other), 0);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
    const auto keyCode = xcb_keycode_t(SystemHotkeyRegistrar::x11KeyCode(0x70042));
    // The mask has to match what the registrar grabs for control and alt, otherwise the two grabs
    // would not collide. Mod1 is the modifier that usually carries Alt.
    const uint16_t mods = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;
    // The checked request makes a round trip to the X server, so a null result means the grab is
    // already in force before the registrar tries the same key.
    ASSERT_EQ(xcb_request_check(other, xcb_grab_key_checked(other, 1, root, mods, keyCode, XCB_GRAB_MODE_ASYNC,
                                                            XCB_GRAB_MODE_ASYNC)),
              nullptr);

    SystemHotkeyRegistrar registrar;
    HotKeyDescription taken{QStringLiteral("x"), 0x70042, {HotKeyModifier::control, HotKeyModifier::alt}};
    EXPECT_ANY_THROW(kepto::test::await(registrar.registerHotKey(taken, [] {})));
    // The rest still register.
    HotKeyDescription free{QStringLiteral("y"), 0x70043, {HotKeyModifier::control, HotKeyModifier::alt}};
    // Same modifiers on the neighbouring key, so the earlier failure belongs to that one
    // combination and has not spoiled the registrar.
    EXPECT_NO_THROW(kepto::test::await(registrar.registerHotKey(free, [] {})));
    // Usage 0x70000 maps to key code 0, so there is no key to grab and registering has to throw.
    HotKeyDescription unknown{QStringLiteral("z"), 0x70000, {HotKeyModifier::control}};
    EXPECT_ANY_THROW(kepto::test::await(registrar.registerHotKey(unknown, [] {})));
    // The X server drops a client's grabs when its connection closes, which frees the combination
    // for later tests.
    xcb_disconnect(other);
}

// Run by the offscreen pass of this program: a platform without an X11 connection
// (offscreen, Wayland) must start and report hotkeys as unavailable, not crash.
TEST(SystemHotkeys, WithoutAnX11ConnectionRegisteringFailsCleanly)
{
    if (onX11())
        GTEST_SKIP() << "needs a platform without an X11 connection";
    SystemHotkeyRegistrar registrar;
    HotKeyDescription ctrlShiftS{QStringLiteral("a"), 0x70016, {HotKeyModifier::control, HotKeyModifier::shift}};
    // The exact type matters here: the missing connection must surface as StateError from
    // registering, after the constructor has succeeded.
    EXPECT_THROW(kepto::test::await(registrar.registerHotKey(ctrlShiftS, [] {})), StateError);
    // Nothing was registered, so this also covers clearing an empty registrar.
    EXPECT_NO_THROW(kepto::test::await(registrar.unregisterAll()));
}

namespace {

// A stand-in notification daemon on the session bus.
class NotificationsAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    explicit NotificationsAdaptor(QObject* parent)
        : QDBusAbstractAdaptor(parent)
    {
    }
    QStringList received;
public slots:
    uint Notify(const QString& app, uint, const QString&, const QString& summary, const QString& body,
                const QStringList&, const QVariantMap&, int)
    {
        // One string per notification, so a single comparison checks application name, summary and
        // body together.
        received << app + QLatin1Char('|') + summary + QLatin1Char('|') + body;
        return 1;
    }
};

} // namespace

TEST(DesktopUrlOpener, TheLaunchersOutcomeDecidesAndTheAddressStaysOneArgument)
{
    QTemporaryDir dir;
    const QString received = dir.filePath(QStringLiteral("received"));
    // Writes an executable script that stores its first argument in the received file and then
    // runs the given last line. Only $1 is stored, so an address split into several arguments
    // would come out short. The file is closed before use because Linux refuses to execute a file
    // that is still open for writing.
    auto launcher = [&](const QString& name, const QString& body) {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > '%1'\n%2\n").arg(received, body).toUtf8());
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    };
    struct Case {
        const char* name;
        QString launcher;
        bool opened;
    };
    const Case cases[] = {
        {"a handler started and the launcher ended", launcher("ok", "exit 0"), true},
        {"no handler for the address", launcher("none", "exit 3"), false},
        {"the launcher waits for the browser it started", launcher("waits", "sleep 5"), true},
        {"no launcher at all", dir.filePath(QStringLiteral("missing")), false},
    };
    // Characters a shell would act on reach the launcher as they are.
    const QUrl url(QStringLiteral("https://a.example/p?q=$(touch%20x)&b='c';d"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removed so that the address left by the previous case cannot satisfy this one.
        QFile::remove(received);
        // With a limit of 500 ms, "exit 3" is known in time and counts as not opened, while "sleep
        // 5" is still running at the limit and counts as opened.
        DesktopUrlOpener opener(c.launcher, std::chrono::milliseconds(500));
        EXPECT_EQ(kepto::test::await(opener.open(url)), c.opened);
        // The case with no launcher has no script to write the file, so there is no argument to
        // compare.
        if (QFile::exists(c.launcher)) {
            QFile file(received);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(QString::fromUtf8(file.readAll()), url.toString(QUrl::FullyEncoded));
        }
    }
}

TEST(DesktopNotifier, SetUpCreatesTheDesktopEntryAndNotificationsReachTheDaemon)
{
    QTemporaryDir dir;
    // The temporary directory starts empty, so setup has to create the applications folder as well
    // as the entry.
    const QString entry = dir.filePath(QStringLiteral("applications/kepto.desktop"));
    DesktopNotifier notifier(entry);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        GTEST_SKIP() << "needs a session bus";
    if (bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications")))
        GTEST_SKIP() << "a notification daemon is already running";

    QObject daemon;
    auto* adaptor = new NotificationsAdaptor(&daemon);
    ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &daemon));
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.Notifications")));

    QCoro::waitFor(notifier.setup(QStringLiteral("Kepto"), ShortcutPolicy::requireCreate));
    EXPECT_TRUE(QFile::exists(entry));
    QCoro::waitFor(notifier.setup(QStringLiteral("Kepto"), ShortcutPolicy::requireCreate)); // already there

    notifier.show(QStringLiteral("✓ Kepto에 저장했어요"), QStringLiteral("https://a.b"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !adaptor->received.isEmpty(); }, 3000));
    EXPECT_EQ(adaptor->received.value(0), QStringLiteral("Kepto|✓ Kepto에 저장했어요|https://a.b"));
    // Gives the name back, so a later test in this process does not take it for a running daemon
    // and skip.
    bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
}

TEST(DesktopNotifier, NoCreatePolicyFailsWithoutTheEntry)
{
    QTemporaryDir dir;
    DesktopNotifier notifier(dir.filePath(QStringLiteral("missing.desktop")));
    EXPECT_ANY_THROW(kepto::test::await(notifier.setup(QStringLiteral("Kepto"), ShortcutPolicy::requireNoCreate)));
}

#include "test_platform.moc"
