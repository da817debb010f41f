// Global shortcuts through the desktop portal, against a stand-in portal on a
// private session bus: the three actions reach the desktop with their texts
// and proposed keys, Activated runs the right action, a settings change binds
// again (also where the desktop binds a session only once), the desktop's own
// key changes are heard, and a bus without the interface is reported plainly.
#include "platform/portal_shortcuts.h"
#include "services/hotkey_service.h"
#include "services/preferences.h"
#include "support/await.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <map>

using namespace kepto;

namespace {

// Puts the key on usage page 7, so usage(0x16) is 0x70016. The widening to 64 bits comes before
// the shift to match the type the usages are passed in.
constexpr qint64 usage(int key) { return (qint64(0x7) << 16) | key; }

// The ids are the link between both sides: the portal lists its bindings under them, Activate
// names the action by them, and boundTriggers is keyed by them.
const PortalShortcuts::Descriptions kTexts = {
    {QStringLiteral("openSave"), QStringLiteral("저장 화면 열기")},
    {QStringLiteral("quickSave"), QStringLiteral("빠른 저장")},
    {QStringLiteral("showWindow"), QStringLiteral("Kepto 열기")},
};

// A private session bus, with the stand-in portal on it when asked.
class PortalBus {
public:
    // The test's own connection goes first, then the portal, then the daemon that carries it.
    // Waiting after each kill makes sure that neither process outlives its QProcess object.
    ~PortalBus()
    {
        QDBusConnection::disconnectFromBus(m_name);
        for (QProcess* process : {&m_portal, &m_daemon}) {
            process->kill();
            process->waitForFinished();
        }
    }

    // False when this machine has no dbus-daemon.
    bool start(std::optional<QStringList> portalArguments)
    {
        if (QStandardPaths::findExecutable(QStringLiteral(KEPTO_DBUS_DAEMON)).isEmpty())
            return false;
        // Without forking the daemon stays this object's child, so the destructor can kill it. It
        // prints its address on standard output, which is read below.
        m_daemon.start(QStringLiteral(KEPTO_DBUS_DAEMON),
                       {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        if (!m_daemon.waitForReadyRead())
            return false;
        const QString address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        // No value means a bus with no portal at all; an empty list still starts the portal, just
        // without extra arguments.
        if (portalArguments) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            // Points the portal at the private bus instead of the user's own session; the
            // offscreen platform spares it a display.
            env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
            m_portal.setProcessEnvironment(env);
            // The portal's error output goes to the test's own, which leaves standard output to
            // the ready line.
            m_portal.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            m_portal.start(QStringLiteral(KEPTO_FAKE_PORTAL), *portalArguments);
            // Waiting for the ready line keeps a test from calling a portal that is still
            // starting. A portal that fails to report ready makes start return false too, and the
            // callers turn that into a skip.
            if (!m_portal.waitForReadyRead() || !m_portal.readLine().startsWith("ready"))
                return false;
        }
        // connectToBus hands back the existing connection when a name is already in use, so the
        // name includes the address to keep one bus apart from the next.
        m_name = QStringLiteral("portal-test-") + address;
        return QDBusConnection::connectToBus(address, m_name).isConnected();
    }

    // Looks the connection up by name, so it is usable only after start has succeeded.
    QDBusConnection bus() const { return QDBusConnection(m_name); }

    QVariantList control(const QString& method, const QVariantList& arguments = {})
    {
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.portal.Desktop"),
                                                           QStringLiteral("/org/kepto/FakePortal"),
                                                           QStringLiteral("org.kepto.FakePortal"), method);
        call.setArguments(arguments);
        const QDBusMessage reply = bus().call(call);
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << qPrintable(reply.errorMessage());
        return reply.arguments();
    }

    // What the portal holds as bound: id → {description, preferred trigger}.
    std::map<QString, std::pair<QString, QString>> bound()
    {
        std::map<QString, std::pair<QString, QString>> result;
        // The reply's first value is JSON text holding an array of shortcuts. Keying the result by
        // id makes comparisons independent of the order in which the portal lists them.
        const QJsonArray list = QJsonDocument::fromJson(control(QStringLiteral("Bound")).value(0).toString().toUtf8()).array();
        for (const QJsonValue& value : list) {
            const QJsonObject shortcut = value.toObject();
            result[shortcut[QStringLiteral("id")].toString()] = {shortcut[QStringLiteral("description")].toString(),
                                                                 shortcut[QStringLiteral("preferred_trigger")].toString()};
        }
        return result;
    }

private:
    QProcess m_daemon;
    QProcess m_portal;
    QString m_name;
};

// Writes a binding straight into the preferences under the service's own keys. Unlike
// HotkeyService::save it needs no service, so a test can lay down the state before one exists.
void store(Preferences& preferences, HotkeyAction action, const HotkeyBinding& binding)
{
    preferences.setInt(HotkeyService::key(action, QStringLiteral("usage")), binding.usage);
    preferences.setString(HotkeyService::key(action, QStringLiteral("label")), binding.label);
    preferences.setStringList(HotkeyService::key(action, QStringLiteral("mods")), binding.mods);
    preferences.setBool(HotkeyService::key(action, QStringLiteral("enabled")), binding.enabled);
}

} // namespace

TEST(PortalShortcutTrigger, HidUsageAndModifiersInThePortalSyntax)
{
    // The order of the modifiers in the list does not matter: shift then control still gives
    // CTRL+SHIFT+S. Meta is written LOGO, and an empty string stands for no proposal.
    const std::tuple<qint64, QList<HotKeyModifier>, QString> cases[] = {
        {usage(0x16), {HotKeyModifier::shift, HotKeyModifier::control}, QStringLiteral("CTRL+SHIFT+S")},
        {usage(0x3E), {HotKeyModifier::alt}, QStringLiteral("ALT+F5")},
        {usage(0x2C), {HotKeyModifier::meta, HotKeyModifier::control}, QStringLiteral("CTRL+LOGO+space")},
        {usage(0x27), {HotKeyModifier::control}, QStringLiteral("CTRL+0")},
        {usage(0x73), {}, QStringLiteral("F24")},
        {usage(0x4B), {HotKeyModifier::control}, QStringLiteral("CTRL+Page_Up")},
        // Keys without a name in the syntax, and other usage pages, propose nothing.
        {usage(0x87), {HotKeyModifier::control}, QString()},
        {(qint64(0xC) << 16) | 0xCD, {}, QString()},
    };
    for (const auto& [u, modifiers, expected] : cases)
        EXPECT_EQ(PortalShortcuts::trigger(u, modifiers), expected) << std::hex << u;
}

// The parameter is true for a desktop that binds a session only once; it decides whether the
// portal is started with --bind-once.
class PortalShortcutsBinding : public ::testing::TestWithParam<bool> {};

TEST_P(PortalShortcutsBinding, BindsTheThreeActionsActsOnActivatedAndBindsAgainAfterAChange)
{
    const bool bindOnce = GetParam();
    // Declared before the registrar and the service, so it is destroyed after them and the bus
    // outlives its users.
    PortalBus portal;
    if (!portal.start(bindOnce ? QStringList{QStringLiteral("--bind-once")} : QStringList{}))
        GTEST_SKIP() << "no session bus daemon";
    const uint version = PortalShortcuts::offeredVersion(portal.bus());
    ASSERT_EQ(version, 2u);

    QTemporaryDir dir;
    Preferences preferences(dir.filePath(QStringLiteral("preferences.json")));
    // All three actions are switched on before the service exists, so that registerAll finds them
    // together and a single bind can cover them.
    for (HotkeyAction action : allHotkeyActions)
        store(preferences, action, HotkeyService::defaults(action).copyWith({.enabled = true}));
    PortalShortcuts registrar(portal.bus(), version, kTexts);
    HotkeyService hotkeys(preferences, registrar);
    std::map<HotkeyAction, int> runs;
    HotkeyHandlers handlers;
    for (HotkeyAction action : allHotkeyActions)
        handlers[action] = [&runs, action]() -> QCoro::Task<> {
            ++runs[action];
            co_return;
        };

    // The spy has to exist before registerAll so that no finished bind goes uncounted; the check
    // for a second bind further down relies on its total.
    QSignalSpy binds(&registrar, &PortalShortcuts::bindFinished);
    test::await(hotkeys.registerAll(handlers));
    // wait() returns only for a signal that arrives after it is called, so this expects the bind
    // to finish after registerAll has returned.
    ASSERT_TRUE(binds.wait());
    EXPECT_EQ(registrar.bindError(), QString());
    using Bound = std::map<QString, std::pair<QString, QString>>;
    EXPECT_EQ(portal.bound(), (Bound{
                                  {QStringLiteral("openSave"), {QStringLiteral("저장 화면 열기"), QStringLiteral("CTRL+SHIFT+S")}},
                                  {QStringLiteral("quickSave"), {QStringLiteral("빠른 저장"), QStringLiteral("CTRL+SHIFT+D")}},
                                  {QStringLiteral("showWindow"), {QStringLiteral("Kepto 열기"), QStringLiteral("CTRL+SHIFT+O")}},
                              }));
    // The trigger shown is the portal's own wording, "Press CTRL+SHIFT+D", not the proposed
    // CTRL+SHIFT+D that bound() reports.
    EXPECT_EQ(registrar.boundTriggers().value(QStringLiteral("quickSave")), QStringLiteral("Press CTRL+SHIFT+D"));
    EXPECT_EQ(portal.control(QStringLiteral("Counts")).value(0).toUInt(), 1u) << "one bind for the three";

    portal.control(QStringLiteral("Activate"), {QStringLiteral("quickSave")});
    // Activated comes back as a D-Bus signal, so the handler runs during this wait and not inside
    // the control call.
    EXPECT_TRUE(QTest::qWaitFor([&] { return runs[HotkeyAction::quickSave] == 1; }));
    EXPECT_EQ(runs[HotkeyAction::openSave], 0);
    EXPECT_EQ(runs[HotkeyAction::showWindow], 0);

    // A new key for quick save, and show window off.
    test::await(hotkeys.save(HotkeyAction::quickSave,
                             {usage(0x0E), QStringLiteral("K"), {QStringLiteral("control"), QStringLiteral("alt")}, true}));
    // The default for show window is disabled, so saving it takes the action out of the bound set.
    test::await(hotkeys.save(HotkeyAction::showWindow, HotkeyService::defaults(HotkeyAction::showWindow)));
    // Two saves follow each other, and the first new bind may still include show window. Counting
    // binds is therefore not enough; the portal's own list has to have lost the action as well.
    ASSERT_TRUE(QTest::qWaitFor([&] { return binds.size() >= 2 && !portal.bound().contains(QStringLiteral("showWindow")); }));
    EXPECT_EQ(registrar.bindError(), QString());
    EXPECT_EQ(portal.bound()[QStringLiteral("quickSave")].second, QStringLiteral("CTRL+ALT+K"));
    EXPECT_EQ(registrar.boundTriggers().value(QStringLiteral("quickSave")), QStringLiteral("Press CTRL+ALT+K"));

    portal.control(QStringLiteral("Activate"), {QStringLiteral("quickSave")});
    portal.control(QStringLiteral("Activate"), {QStringLiteral("openSave")});
    // Quick save was activated first and D-Bus keeps the order of messages from one sender, so
    // once open save has run, quick save's count is final: one run before the change and one after
    // it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return runs[HotkeyAction::openSave] == 1; }));
    EXPECT_EQ(runs[HotkeyAction::quickSave], 2) << "the new session's Activated reaches the action";

    // The desktop has the last word on the keys.
    QSignalSpy changes(&registrar, &PortalShortcuts::boundChanged);
    // The key changes on the desktop's side without a bind from the application, so only
    // boundChanged can tell that boundTriggers has a new text.
    portal.control(QStringLiteral("UserChanges"), {QStringLiteral("openSave"), QStringLiteral("LOGO+S")});
    ASSERT_TRUE(changes.wait());
    EXPECT_EQ(registrar.boundTriggers().value(QStringLiteral("openSave")), QStringLiteral("Press LOGO+S"));

    ASSERT_TRUE(registrar.canConfigure());
    test::await(registrar.configure());
    // The second count is the number of configure requests the portal has received; the first,
    // used above, is the number of binds.
    EXPECT_EQ(portal.control(QStringLiteral("Counts")).value(1).toUInt(), 1u);
}

// The names replace the bare parameter index in the test output: false runs as BindsAgain, true as
// BindsOncePerSession.
INSTANTIATE_TEST_SUITE_P(Desktops, PortalShortcutsBinding, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "BindsOncePerSession" : "BindsAgain"; });

TEST(PortalShortcutsAbsent, ReportedAsNotAvailableAndEveryRegistrationFails)
{
    // A portal without the interface, and no portal at all.
    const std::optional<QStringList> portals[] = {QStringList{QStringLiteral("--version"), QStringLiteral("0")},
                                                  std::nullopt};
    // Both situations have to look the same to the application: a portal that states version 0 and
    // a bus where nobody answers each give an offered version of 0.
    for (const auto& arguments : portals) {
        PortalBus portal;
        if (!portal.start(arguments))
            GTEST_SKIP() << "no session bus daemon";
        const uint version = PortalShortcuts::offeredVersion(portal.bus());
        EXPECT_EQ(version, 0u);

        QTemporaryDir dir;
        Preferences preferences(dir.filePath(QStringLiteral("preferences.json")));
        PortalShortcuts registrar(portal.bus(), version, kTexts);
        HotkeyService hotkeys(preferences, registrar);
        // registerAll is expected to return normally even though nothing can be registered; the
        // failure is kept per action and read through registrationFailed.
        test::await(hotkeys.registerAll({{HotkeyAction::openSave, []() -> QCoro::Task<> { co_return; }}}));
        EXPECT_TRUE(hotkeys.registrationFailed(HotkeyAction::openSave));
        EXPECT_FALSE(registrar.canConfigure());
    }
}
