#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <QList>

#include <functional>
#include <memory>

namespace kepto {

class AppShell;
class Notifier;
class Preferences;
class Tray;
class WindowControl;

// The pieces start-up drives, in the order it uses them. main() gives the real
// ones; tests give fakes.
struct StartupPieces {
    // Reads the ".env" asset; throws when it is missing, empty or unreadable.
    std::function<void()> loadEnv;
    // Reads the backend configuration and connects the backend client,
    // restoring a saved session; throws on missing keys or a failed connection.
    std::function<QCoro::Task<>()> initBackend;
    // Creates the main window, hidden and ready to be shown; throws on failure.
    std::function<WindowControl*()> initWindow;
    // The tray; null runs without one.
    Tray* tray = nullptr;
    QString trayIconPath;
    // Desktop notifications; null runs without them.
    Notifier* notifier = nullptr;
    // Where the shell remembers what it has told the user once; may be null.
    Preferences* preferences = nullptr;
    // The window stays hidden at start (started at login, or for a quick save);
    // minimised when there is no tray to bring it back.
    bool startHidden = false;
    // Registers the global hotkeys with their handlers.
    std::function<QCoro::Task<>()> registerHotkeys;
    // Starts the user interface inside the window.
    std::function<void()> startUi;
    // True while a restored session is kept but its token could not be renewed
    // (backend unreachable); the screens wait for a renewal or a sign-out. Null: never.
    std::function<bool()> sessionStale;
    // One renewal attempt; a refusal signs out, network trouble throws.
    std::function<QCoro::Task<>()> renewSession;
    // Pauses between renewal attempts while the backend stays unreachable.
    QList<int> retryDelaysMs{2000, 5000, 10000, 30000, 60000};
};

// The start-up sequence. Steps up to showing the window fail start-up (run()
// throws and no interface starts); the tray block and the background set-up
// of notifications and hotkeys swallow their failures. The window appears
// without waiting for the network: while the saved session is being renewed it
// shows a neutral waiting state (`waiting`), with `note` saying so when the
// backend cannot be reached.
class Startup : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool waiting READ waiting NOTIFY waitingChanged)
    Q_PROPERTY(QString note READ note NOTIFY noteChanged)

public:
    explicit Startup(StartupPieces pieces, QObject* parent = nullptr);
    ~Startup() override;

    QCoro::Task<> run();

    // The window and tray listener, once the window exists.
    AppShell* shell() const { return m_shell.get(); }
    bool backgroundFinished() const { return m_backgroundFinished; }
    bool waiting() const { return m_waiting; }
    QString note() const { return m_note; }

    // Tries to renew the session now instead of after the pause.
    Q_INVOKABLE void retryNow();
    // The sign-in state changed elsewhere (e.g. a renewal of the client's own): look again.
    void sessionChanged();

signals:
    void waitingChanged();
    void noteChanged();
    // Ends a pause between renewal attempts.
    void wake();
    // The background set-up (notifications, then hotkeys) has ended.
    void backgroundDone();

private:
    void setUpTray();
    QCoro::Task<> background();
    QCoro::Task<> waitForSession();
    void setWaiting(bool waiting);
    void setNote(const QString& note);

    StartupPieces m_pieces;
    WindowControl* m_window = nullptr;
    std::unique_ptr<AppShell> m_shell;
    bool m_backgroundFinished = false;
    bool m_waiting = false;
    QString m_note;
};

} // namespace kepto
