/*
 * Shows an icon in the desktop's tray and turns Qt's activation and menu events into the Tray
 * signals. The Qt icon is built on first use by icon(), which refuses when no tray is present, so
 * setting an image, tooltip or menu can throw, while popUpContextMenu and isShown work only with
 * what already exists. A menu built by setContextMenu is held until the next one replaces it, and
 * it opens only when popUpContextMenu is called.
 */
#include "platform/tray.h"

#include "core/errors.h"

#include <QCursor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFileInfo>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

namespace kepto {

SystemTray::SystemTray(QObject* parent)
    : Tray(parent)
{
}

// Defined here, where QMenu and QSystemTrayIcon are complete types: the header only
// forward-declares them, and unique_ptr needs the full type to delete its object.
SystemTray::~SystemTray() = default;

QSystemTrayIcon& SystemTray::icon()
{
    if (!m_icon) {
        if (!systemTrayAvailable())
            throw StateError(QStringLiteral("no system tray is available"));
        m_icon = std::make_unique<QSystemTrayIcon>();
        connect(m_icon.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger)
                emit leftMouseDown();
            else if (reason == QSystemTrayIcon::Context)
                emit rightMouseDown();
        });
    }
    return *m_icon;
}

void SystemTray::setIcon(const QString& imagePath)
{
    if (!QFileInfo::exists(imagePath) && !imagePath.startsWith(QLatin1Char(':')))
        throw StateError(QStringLiteral("tray image not found: %1").arg(imagePath));
    QSystemTrayIcon& tray = icon();
    tray.setIcon(QIcon(imagePath));
    tray.show();
}

void SystemTray::setToolTip(const QString& text) { icon().setToolTip(text); }

void SystemTray::setContextMenu(const QList<TrayMenuItem>& items)
{
    QSystemTrayIcon& tray = icon();
    auto menu = std::make_unique<QMenu>();
    for (const TrayMenuItem& item : items) {
        if (item.key.isEmpty()) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(item.label);
        // The key is copied into the lambda because the list may be gone by the time of the click.
        // The action belongs to the menu, so replacing the menu drops these connections too.
        connect(action, &QAction::triggered, this, [this, key = item.key] { emit menuItemClicked(key); });
    }
    // The right click is answered by popUpContextMenu, not by Qt on its own.
    tray.setContextMenu(nullptr);
    m_menu = std::move(menu);
}

void SystemTray::popUpContextMenu()
{
    if (m_menu)
        m_menu->popup(QCursor::pos());
}

bool SystemTray::isShown() const
{
    // Asked every time: a panel may come or go while the application runs.
    return m_icon && m_icon->isVisible() && systemTrayAvailable();
}

bool SystemTray::systemTrayAvailable()
{
    if (QSystemTrayIcon::isSystemTrayAvailable())
        return true;
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString watcher = QStringLiteral("org.kde.StatusNotifierWatcher");
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(watcher))
        return false;
    QDBusMessage get = QDBusMessage::createMethodCall(watcher, QStringLiteral("/StatusNotifierWatcher"),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << watcher << QStringLiteral("IsStatusNotifierHostRegistered");
    // Blocks the calling thread for at most one second; a timeout comes back as an error message
    // and so counts as no tray.
    const QDBusMessage reply = bus.call(get, QDBus::Block, 1000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    return reply.arguments().constFirst().value<QDBusVariant>().variant().toBool();
}

} // namespace kepto
