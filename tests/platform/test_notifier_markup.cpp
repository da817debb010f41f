/*
 * Puts a notification server on the session bus from inside the test process and checks the body
 * text that DesktopNotifier delivers to it. The server answers GetCapabilities from a list the
 * test fills in and keeps the body of each Notify call. Each case therefore sets the capabilities,
 * clears the recorded bodies, shows one notification, waits and compares. The bus name has to be
 * free beforehand, because the test claims it itself.
 */
#include "platform/notifier.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QTest>

#include <gtest/gtest.h>

using namespace kepto;

namespace {

// A stand-in notification server that states its capabilities.
class MarkupServer : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    explicit MarkupServer(QObject* parent)
        : QDBusAbstractAdaptor(parent)
    {
    }
    QStringList capabilities;
    QStringList bodies;
public slots:
    QStringList GetCapabilities() { return capabilities; }
    uint Notify(const QString&, uint, const QString&, const QString&, const QString& body, const QStringList&,
                const QVariantMap&, int)
    {
        bodies << body;
        return 1;
    }
};

} // namespace

TEST(DesktopNotifier, PlainTextBodiesAreEscapedOnlyForServersThatReadMarkup)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        GTEST_SKIP() << "needs a session bus";
    if (bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications")))
        GTEST_SKIP() << "a notification daemon is already running";

    QObject daemon;
    // The parent owns the adaptor and deletes it. It must be attached to daemon, since
    // registerObject exports an object's adaptors by default.
    auto* server = new MarkupServer(&daemon);
    ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &daemon));
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.Notifications")));

    struct Case {
        QStringList capabilities;
        QString body;
        QString delivered;
    };
    const QString link = QStringLiteral("https://a.example/?x=1&y=<b>\"q\"");
    // Of these lists only the one with body-markup turns escaping on: there x=1&y arrives with the
    // ampersand as an entity. With body-hyperlinks alone, or no capabilities, the text arrives
    // unchanged.
    const Case cases[] = {
        {{"body", "body-markup", "actions"}, link, QStringLiteral("https://a.example/?x=1&amp;y=&lt;b&gt;&quot;q&quot;")},
        {{"body", "body-hyperlinks"}, link, link},
        {{}, QStringLiteral("로그인이 필요합니다 <b>"), QStringLiteral("로그인이 필요합니다 <b>")},
    };
    DesktopNotifier notifier;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capabilities.join(QLatin1Char(',')).toStdString());
        server->capabilities = c.capabilities;
        server->bodies.clear();
        notifier.show(QStringLiteral("✓ Kepto에 저장했어요"), c.body);
        // The server's slots run from this thread's event loop, so the body can only arrive while
        // the wait spins it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !server->bodies.isEmpty(); }, 3000));
        EXPECT_EQ(server->bodies.value(0), c.delivered);
    }
    bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    bus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
}

#include "test_notifier_markup.moc"
