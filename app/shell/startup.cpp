#include "shell/startup.h"

#include "core/errors.h"
#include "core/guarded.h"
#include "platform/notifier.h"
#include "platform/tray.h"
#include "platform/window_control.h"
#include "shell/app_shell.h"

#include <QCoroSignal>

#include <algorithm>
#include <chrono>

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
    // The backend starts first; whatever it fails on without the network (its
    // configuration) fails start-up before any window. Waiting on the network (renewing
    // an expired session) happens with the window already shown.
    QCoro::Task<> backend = m_pieces.initBackend();
    const bool backendReady = backend.isReady();
    if (backendReady)
        co_await backend;

    m_window = m_pieces.initWindow();
    if (!m_window)
        throw StateError(QStringLiteral("the main window could not be created"));
    m_window->setPreventClose(true);
    // The listener exists before anything can be clicked or closed.
    m_shell = std::make_unique<AppShell>(*m_window, m_pieces.tray, m_pieces.notifier, m_pieces.preferences);
    if (!m_pieces.startHidden)
        m_shell->showWindow();

    setUpTray();
    // Started hidden with no tray to come back through: in the task list instead.
    if (m_pieces.startHidden && !(m_pieces.tray && m_pieces.tray->isShown()))
        m_window->minimize();
    background();

    if (!backendReady || (m_pieces.sessionStale && m_pieces.sessionStale())) {
        setWaiting(true);
        if (!backendReady)
            co_await whileAlive(this, std::move(backend));
        co_await waitForSession();
        setWaiting(false);
    }
    m_pieces.startUi();
}

QCoro::Task<> Startup::waitForSession()
{
    int attempt = 0;
    while (m_pieces.sessionStale && m_pieces.sessionStale()) {
        setNote(QStringLiteral("서버에 연결할 수 없습니다. 잠시 후 다시 시도합니다."));
        const QList<int>& delays = m_pieces.retryDelaysMs;
        const int delay = delays.isEmpty() ? 0 : delays.at(std::min<qsizetype>(attempt, delays.size() - 1));
        ++attempt;
        co_await whileAlive(this, qCoro(this, &Startup::wake, std::chrono::milliseconds(delay)));
        if (!m_pieces.sessionStale())
            break;
        setNote(QString());
        try {
            if (m_pieces.renewSession)
                co_await whileAlive(this, m_pieces.renewSession());
        } catch (const std::exception&) {
            // Still unreachable: say so again and wait for the next attempt.
        }
    }
    setNote(QString());
}

void Startup::retryNow()
{
    emit wake();
}

void Startup::sessionChanged()
{
    emit wake();
}

void Startup::setWaiting(bool waiting)
{
    if (m_waiting == waiting)
        return;
    m_waiting = waiting;
    emit waitingChanged();
}

void Startup::setNote(const QString& note)
{
    if (m_note == note)
        return;
    m_note = note;
    emit noteChanged();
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
    if (m_pieces.notifier) {
        try {
            co_await whileAlive(this, m_pieces.notifier->setup(QStringLiteral("Kepto"), ShortcutPolicy::requireCreate));
        } catch (const std::exception&) {
            // Notifications are optional; hotkeys register regardless.
        }
    }
    if (m_pieces.registerHotkeys) {
        try {
            co_await whileAlive(this, m_pieces.registerHotkeys());
        } catch (const std::exception&) {
            // A combination held elsewhere, or no global hotkeys on this system.
        }
    }
    m_backgroundFinished = true;
    emit backgroundDone();
}

} // namespace kepto
