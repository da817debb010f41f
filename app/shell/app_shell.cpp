/*
 * Turns close requests, tray clicks and menu choices into window operations. What a close request
 * does depends on two things read at that moment: the prevent-close flag and whether the tray icon
 * is shown. showWindow() and quit() are public, and the tray's signals reach the same two methods.
 */
#include "shell/app_shell.h"

#include "platform/notifier.h"
#include "platform/tray.h"
#include "platform/window_control.h"
#include "services/preferences.h"

namespace kepto {

AppShell::AppShell(WindowControl& window, Tray* tray, Notifier* notifier, Preferences* preferences, QObject* parent)
    : QObject(parent)
    , m_window(window)
    , m_tray(tray)
    , m_notifier(notifier)
    , m_preferences(preferences)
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

void AppShell::quit()
{
    // The flag drops first: onWindowClose() returns early without it, so a close request arriving
    // during destroy() is not turned into hiding or minimising.
    m_window.setPreventClose(false);
    m_window.destroy();
}

void AppShell::onWindowClose()
{
    if (!m_window.isPreventClose())
        return;
    // A tray object whose icon is not shown counts as no tray.
    if (m_tray && m_tray->isShown()) {
        m_window.hide();
        return;
    }
    // A hidden window with no tray icon could be reached only from a terminal.
    m_window.minimize();
    tellHowToQuit();
}

void AppShell::tellHowToQuit()
{
    if (!m_notifier)
        return;
    try {
        if (m_preferences && m_preferences->getBool(noTrayNoticeKey).value_or(false))
            return;
        // The preference is written only after show() returns, so a notice that throws is tried
        // again at the next close.
        m_notifier->show(noTrayNoticeTitle, noTrayNoticeBody);
        if (m_preferences)
            m_preferences->setBool(noTrayNoticeKey, true);
    } catch (...) {
        // An unreadable or unwritable preference costs at most a repeated notice.
    }
}

void AppShell::onMenuItem(const QString& key)
{
    if (key == QLatin1String("show"))
        showWindow();
    else if (key == QLatin1String("quit"))
        quit();
}

} // namespace kepto
