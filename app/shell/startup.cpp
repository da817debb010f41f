#include "shell/startup.h"

#include "core/errors.h"
#include "platform/notifier.h"
#include "platform/tray.h"
#include "platform/window_control.h"
#include "shell/app_shell.h"

namespace kepto {

Startup::Startup(StartupPieces pieces, QObject* parent)
    : QObject(parent)
    , m_pieces(std::move(pieces))
{
}

Startup::~Startup() = default;

QCoro::Task<> Startup::run()
{
    // Step 1, the interface runtime, is the QApplication main() made.
    m_pieces.loadEnv();
    co_await m_pieces.initBackend();

    m_window = m_pieces.initWindow();
    if (!m_window)
        throw StateError(QStringLiteral("the main window could not be created"));
    m_window->setPreventClose(true);
    // The listener exists before anything can be clicked or closed.
    m_shell = std::make_unique<AppShell>(*m_window, m_pieces.tray);
    m_shell->showWindow();

    setUpTray();
    background();
    m_pieces.startUi();
}

void Startup::setUpTray()
{
    if (!m_pieces.tray)
        return;
    try {
        m_pieces.tray->setIcon(m_pieces.trayIconPath);
        m_pieces.tray->setToolTip(QStringLiteral("Kepto"));
        m_pieces.tray->setContextMenu({
            {QStringLiteral("show"), QStringLiteral("Kepto 열기")},
            TrayMenuItem::separator(),
            {QStringLiteral("quit"), QStringLiteral("종료")},
        });
    } catch (...) {
        // Without a tray (or part of it) the application still runs.
    }
}

QCoro::Task<> Startup::background()
{
    QPointer<Startup> self(this);
    if (m_pieces.notifier) {
        try {
            co_await m_pieces.notifier->setup(QStringLiteral("Kepto"), ShortcutPolicy::requireCreate);
        } catch (...) {
            // Notifications are optional; hotkeys register regardless.
        }
    }
    if (!self)
        co_return;
    if (m_pieces.registerHotkeys) {
        try {
            co_await m_pieces.registerHotkeys();
        } catch (...) {
            // A combination held elsewhere, or no global hotkeys on this system.
        }
    }
    if (!self)
        co_return;
    m_backgroundFinished = true;
    emit backgroundDone();
}

} // namespace kepto
