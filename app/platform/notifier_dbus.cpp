/*
 * Shows desktop notifications over the session bus and, at set-up, makes sure that the launcher
 * entry exists. setup() stores the application name and checks the entry and the bus; show() works
 * without it, under Qt's application name. Showing takes two asynchronous steps: the server is
 * asked for its capabilities, and its answer decides how the body is sent.
 */
#include "platform/notifier.h"

#include "core/errors.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QVariantMap>

namespace kepto {

namespace {

constexpr auto kService = "org.freedesktop.Notifications";
constexpr auto kPath = "/org/freedesktop/Notifications";

QByteArray desktopEntry(const QString& appName)
{
    const QString exec = QCoreApplication::applicationFilePath();
    // Both values go into one arg() call, so a "%2" inside the name is not taken for a
    // placeholder.
    return QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=\"%2\"\nIcon=kepto\n"
                          "Categories=Network;Utility;\nStartupWMClass=%1\n")
        .arg(appName, exec)
        .toUtf8();
}

} // namespace

DesktopNotifier::DesktopNotifier(QString desktopEntryPath)
    : m_entryPath(std::move(desktopEntryPath))
{
    if (m_entryPath.isEmpty())
        m_entryPath = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation)
                      + QStringLiteral("/kepto.desktop");
}

QCoro::Task<> DesktopNotifier::setup(QString appName, ShortcutPolicy policy)
{
    // Stored before the checks, so show() uses this name even when set-up fails.
    m_appName = appName;
    // An entry that is already there is accepted as it is; its content is not compared or
    // refreshed.
    if (policy != ShortcutPolicy::ignore && !QFileInfo::exists(m_entryPath)) {
        if (policy == ShortcutPolicy::requireNoCreate)
            throw StateError(QStringLiteral("the desktop entry %1 is missing").arg(m_entryPath));
        QDir().mkpath(QFileInfo(m_entryPath).absolutePath());
        // QSaveFile replaces the target on commit, so a failed write leaves no half-written entry
        // behind.
        QSaveFile file(m_entryPath);
        if (!file.open(QIODevice::WriteOnly) || file.write(desktopEntry(appName)) < 0 || !file.commit())
            throw StateError(QStringLiteral("the desktop entry %1 could not be written").arg(m_entryPath));
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        throw StateError(QStringLiteral("no session bus for notifications"));
    // Makes this a coroutine although nothing above waits: the errors reach the caller through the
    // task, when it is awaited.
    co_return;
}

void DesktopNotifier::show(const QString& title, const QString& body)
{
    const QString app = m_appName.isEmpty() ? QCoreApplication::applicationName() : m_appName;
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The body is plain text, but a server that reads markup would take "&" or "<"
    // in a link as markup (and may drop the notification): ask it first. Asked
    // every time, since the server may be replaced while the app runs.
    const QDBusMessage ask = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                            QString::fromLatin1(kService),
                                                            QStringLiteral("GetCapabilities"));
    // On the heap, because show() returns before the answer arrives. The lambda copies the strings
    // for the same reason.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(ask));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [app, title, body](QDBusPendingCallWatcher* w) {
        const QDBusPendingReply<QStringList> capabilities = *w;
        w->deleteLater();
        // A failed query counts as "no markup", and the notification is still sent with its plain
        // body.
        const bool readsMarkup = !capabilities.isError()
                                 && capabilities.value().contains(QStringLiteral("body-markup"));
        QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                           QString::fromLatin1(kService), QStringLiteral("Notify"));
        QVariantMap hints;
        hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("kepto"));
        hints.insert(QStringLiteral("suppress-sound"), false);
        // The arguments are matched by position and D-Bus type, hence the explicit uint and int.
        // The 0 replaces no earlier notification, and -1 leaves the display time to the server.
        call << app << uint(0) << QString() << title << (readsMarkup ? body.toHtmlEscaped() : body) << QStringList()
             << hints << int(-1);
        QDBusConnection::sessionBus().asyncCall(call);
    });
}

} // namespace kepto
