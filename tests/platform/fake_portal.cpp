// A stand-in desktop portal for tests: org.freedesktop.portal.GlobalShortcuts
// on whatever session bus it is started on, with Request objects answering
// CreateSession, BindShortcuts and ListShortcuts, and a control object
// (org.kepto.FakePortal at /org/kepto/FakePortal) through which a test reads
// what was bound and fires Activated or ShortcutsChanged.
//
//   kepto_fake_portal [--version N] [--bind-once]
// --version 0 leaves the GlobalShortcuts interface out; --bind-once refuses a
// second bind on one session, as some desktops do. Prints "ready" once named.
#include "platform/portal_shortcuts.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTimer>

#include <cstdio>

using kepto::PortalShortcut;

namespace {

// Also the parent of the session and request paths made up below.
const QString kRoot = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kShortcuts = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString kControlPath = QStringLiteral("/org/kepto/FakePortal");

// A virtual object, because session and request paths come into being while it runs and cannot be
// registered one by one. Messages for all of them arrive in handleMessage, and the maps keyed by
// session path hold the state.
class FakePortal : public QDBusVirtualObject {
public:
    FakePortal(QDBusConnection bus, uint version, bool bindOnce)
        : m_bus(std::move(bus))
        , m_version(version)
        , m_bindOnce(bindOnce)
    {
    }

    // No interface description is offered, so callers must name interfaces and methods themselves.
    QString introspect(const QString&) const override { return {}; }

    // Each branch sends its own answer, error replies included, and returns true. Returning false
    // would tell Qt that the message was not handled.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override
    {
        const QString iface = message.interface();
        const QString member = message.member();
        const QVariantList args = message.arguments();
        // Checked before the interface, so the control methods also work with version 0.
        if (message.path() == kControlPath)
            return control(message, member, args);
        if (iface == QLatin1String("org.freedesktop.DBus.Properties") && member == QLatin1String("Get")) {
            if (m_version == 0 || args.value(0).toString() != kShortcuts)
                return replyError(message, QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface"));
            // A property value travels as a D-Bus variant, hence the extra wrapper around the
            // number.
            return reply(message, {QVariant::fromValue(QDBusVariant(m_version))});
        }
        if (iface == QLatin1String("org.freedesktop.portal.Session") && member == QLatin1String("Close")) {
            m_bound.remove(message.path());
            return reply(message, {});
        }
        if (iface != kShortcuts || m_version == 0)
            return replyError(message, QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"));

        if (member == QLatin1String("CreateSession")) {
            // A nested map arrives still marshalled, so it needs qdbus_cast and not a plain
            // conversion.
            const QVariantMap options = qdbus_cast<QVariantMap>(args.value(0));
            // Sender ":1.42" with token "abc" gets <root>/session/1_42/abc, so clients with equal
            // tokens still have separate sessions.
            const QString session = kRoot + QStringLiteral("/session/") + sender(message) + QLatin1Char('/')
                                    + options.value(QStringLiteral("session_handle_token")).toString();
            m_sessions.insert(session);
            // The handle goes out as a string, although BindShortcuts takes it back as an object
            // path.
            return respond(message, options, 0, {{QStringLiteral("session_handle"), session}});
        }
        if (member == QLatin1String("BindShortcuts")) {
            const QString session = args.value(0).value<QDBusObjectPath>().path();
            const QList<PortalShortcut> shortcuts = qdbus_cast<QList<PortalShortcut>>(args.value(1));
            // The options are the fourth argument; the parent window before them is not used.
            const QVariantMap options = qdbus_cast<QVariantMap>(args.value(3));
            // A refusal is still a normal reply followed by a Response, here with code 2 and no
            // results. It returns before the counter and the stored list change, so an earlier
            // binding survives.
            if (!m_sessions.contains(session) || (m_bindOnce && m_bound.contains(session)))
                return respond(message, options, 2, {});
            ++m_binds;
            // A second bind replaces the whole list and does not merge with it.
            m_bound[session] = shortcuts;
            // The control methods act on the session bound last.
            m_session = session;
            return respond(message, options, 0, {{QStringLiteral("shortcuts"), QVariant::fromValue(described(shortcuts))}});
        }
        if (member == QLatin1String("ListShortcuts")) {
            const QString session = args.value(0).value<QDBusObjectPath>().path();
            const QVariantMap options = qdbus_cast<QVariantMap>(args.value(1));
            // A session without a binding gives an empty list with code 0, not an error.
            return respond(message, options, 0,
                           {{QStringLiteral("shortcuts"), QVariant::fromValue(described(m_bound.value(session)))}});
        }
        // With version 1 this falls through to UnknownMethod. The call is answered directly,
        // without a Request object.
        if (member == QLatin1String("ConfigureShortcuts") && m_version >= 2) {
            ++m_configures;
            return reply(message, {});
        }
        return replyError(message, QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"));
    }

private:
    // What the desktop shows as bound: its own key when the user changed it, else the proposal.
    QList<PortalShortcut> described(QList<PortalShortcut> shortcuts) const
    {
        // The list was passed by value, so the added descriptions do not reach the stored binding.
        for (PortalShortcut& shortcut : shortcuts) {
            const QString preferred = shortcut.properties.value(QStringLiteral("preferred_trigger")).toString();
            // The user's key wins over the proposal: with "CTRL+K" preferred and "ALT+K" set by
            // the user, the text is "Press ALT+K". If the chosen key is empty, the description
            // stays empty, without a bare "Press ".
            const QString trigger = m_userTriggers.value(shortcut.id, preferred);
            shortcut.properties.insert(QStringLiteral("trigger_description"),
                                       trigger.isEmpty() ? QString() : QStringLiteral("Press ") + trigger);
        }
        return shortcuts;
    }

    // Serves the test's side. Before the first bind m_session is empty and has no entry, so Bound
    // answers with an empty JSON array.
    bool control(const QDBusMessage& message, const QString& member, const QVariantList& args)
    {
        if (member == QLatin1String("Bound")) {
            QJsonArray list;
            for (const PortalShortcut& shortcut : m_bound.value(m_session)) {
                list.append(QJsonObject{
                    {QStringLiteral("id"), shortcut.id},
                    {QStringLiteral("description"), shortcut.properties.value(QStringLiteral("description")).toString()},
                    {QStringLiteral("preferred_trigger"),
                     shortcut.properties.value(QStringLiteral("preferred_trigger")).toString()},
                });
            }
            return reply(message, {QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact))});
        }
        if (member == QLatin1String("Counts"))
            return reply(message, {m_binds, m_configures});
        if (member == QLatin1String("Activate")) {
            QDBusMessage signal = QDBusMessage::createSignal(kRoot, kShortcuts, QStringLiteral("Activated"));
            // The argument types fix the signal's D-Bus signature, so the time must be an unsigned
            // 64-bit value and the empty option map has to be sent too.
            signal << QVariant::fromValue(QDBusObjectPath(m_session)) << args.value(0).toString()
                   << qulonglong(QDateTime::currentMSecsSinceEpoch()) << QVariantMap{};
            // Sent before the reply, so the signal is already on its way when the test's call
            // returns.
            m_bus.send(signal);
            return reply(message, {});
        }
        if (member == QLatin1String("UserChanges")) {
            // Stored by shortcut id and not by session, so later bind and list answers show the
            // user's key as well.
            m_userTriggers.insert(args.value(0).toString(), args.value(1).toString());
            QDBusMessage signal = QDBusMessage::createSignal(kRoot, kShortcuts, QStringLiteral("ShortcutsChanged"));
            signal << QVariant::fromValue(QDBusObjectPath(m_session))
                   << QVariant::fromValue(described(m_bound.value(m_session)));
            m_bus.send(signal);
            return reply(message, {});
        }
        return replyError(message, QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"));
    }

    static QString sender(const QDBusMessage& message)
    {
        // Drops the leading colon of the unique bus name and replaces the dots, since neither may
        // stand in an object path element: ":1.42" becomes "1_42".
        QString name = message.service().mid(1);
        return name.replace(QLatin1Char('.'), QLatin1Char('_'));
    }

    // The call returns its Request handle; the Response follows on that object.
    bool respond(const QDBusMessage& message, const QVariantMap& options, uint code, const QVariantMap& results)
    {
        // Built only from the sender and its handle_token, so a client can work out the path and
        // subscribe before it calls. The Response follows the reply at once, and a later
        // subscription could miss it.
        const QString request = kRoot + QStringLiteral("/request/") + sender(message) + QLatin1Char('/')
                                + options.value(QStringLiteral("handle_token")).toString();
        reply(message, {QVariant::fromValue(QDBusObjectPath(request))});
        QDBusMessage response =
            QDBusMessage::createSignal(request, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        // The code has to stay a uint, because the Response signal carries an unsigned number
        // followed by the result map.
        response << code << results;
        m_bus.send(response);
        return true;
    }

    bool reply(const QDBusMessage& message, const QVariantList& values)
    {
        m_bus.send(message.createReply(values));
        return true;
    }

    bool replyError(const QDBusMessage& message, const QString& name)
    {
        // The error text is the method name, which shows the caller which call was refused.
        m_bus.send(message.createErrorReply(name, message.member()));
        return true;
    }

    QDBusConnection m_bus;
    uint m_version;
    bool m_bindOnce;
    QSet<QString> m_sessions;
    // Having a key here is what counts as bound for --bind-once, even if the list is empty.
    QHash<QString, QList<PortalShortcut>> m_bound;
    QHash<QString, QString> m_userTriggers;
    QString m_session;
    uint m_binds = 0;
    uint m_configures = 0;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The element and the list are separate D-Bus types; both must be known before the first
    // message that carries shortcuts is read or written.
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<QList<PortalShortcut>>();
    const QStringList args = app.arguments();
    const int at = args.indexOf(QStringLiteral("--version"));
    // Without the option the version is 2. If the number is missing or unreadable, toUInt gives 0,
    // which leaves the interface out.
    const uint version = at >= 0 ? args.value(at + 1).toUInt() : 2;
    const bool bindOnce = args.contains(QStringLiteral("--bind-once"));

    QDBusConnection bus = QDBusConnection::sessionBus();
    FakePortal portal(bus, version, bindOnce);
    // SubPath brings in messages for the session and request paths below the root. The service
    // name is claimed last, so a client that sees it finds both objects in place.
    if (!bus.registerVirtualObject(kRoot, &portal, QDBusConnection::SubPath)
        || !bus.registerVirtualObject(kControlPath, &portal)
        || !bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"))) {
        std::fprintf(stderr, "fake portal: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    std::printf("ready\n");
    // Output to a pipe is buffered, so without the flush a parent process waiting for "ready"
    // would not see it while the event loop runs.
    std::fflush(stdout);
    return app.exec();
}
