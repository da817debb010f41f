#include "shell/app_shell.h"

#include "platform/tray.h"
#include "platform/window_control.h"

namespace kepto {

AppShell::AppShell(WindowControl& window, Tray* tray, QObject* parent)
    : QObject(parent)
    , m_window(window)
    , m_tray(tray)
{
    connect(&m_window, &WindowControl::closeRequested, this, &AppShell::onWindowClose);
    if (m_tray) {
        connect(m_tray, &Tray::leftMouseDown, this, &AppShell::showWindow);
        connect(m_tray, &Tray::rightMouseDown, m_tray, &Tray::popUpContextMenu);
        connect(m_tray, &Tray::menuItemClicked, this, &AppShell::onMenuItem);
    }
}

void AppShell::showWindow()
{
    m_window.show();
    m_window.focus();
}

void AppShell::onWindowClose()
{
    if (m_window.isPreventClose())
        m_window.hide();
}

void AppShell::onMenuItem(const QString& key)
{
    if (key == QLatin1String("show")) {
        showWindow();
    } else if (key == QLatin1String("quit")) {
        m_window.setPreventClose(false);
        m_window.destroy();
    }
}

} // namespace kepto
