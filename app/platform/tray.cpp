#include "platform/tray.h"

#include "core/errors.h"

#include <QCursor>
#include <QFileInfo>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

namespace kepto {

SystemTray::SystemTray(QObject* parent)
    : Tray(parent)
{
}

SystemTray::~SystemTray() = default;

QSystemTrayIcon& SystemTray::icon()
{
    if (!m_icon) {
        if (!QSystemTrayIcon::isSystemTrayAvailable())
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

} // namespace kepto
