#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>

namespace kepto {

class AppShell;
class Notifier;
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
    // Registers the global hotkeys with their handlers.
    std::function<QCoro::Task<>()> registerHotkeys;
    // Starts the user interface inside the window.
    std::function<void()> startUi;
};

// The start-up sequence. Steps up to showing the window fail start-up (run()
// throws and no interface starts); the tray block and the background set-up
// of notifications and hotkeys swallow their failures.
class Startup : public QObject {
    Q_OBJECT

public:
    explicit Startup(StartupPieces pieces, QObject* parent = nullptr);
    ~Startup() override;

    QCoro::Task<> run();

    // The window and tray listener, once the window exists.
    AppShell* shell() const { return m_shell.get(); }
    bool backgroundFinished() const { return m_backgroundFinished; }

signals:
    // The background set-up (notifications, then hotkeys) has ended.
    void backgroundDone();

private:
    void setUpTray();
    QCoro::Task<> background();

    StartupPieces m_pieces;
    WindowControl* m_window = nullptr;
    std::unique_ptr<AppShell> m_shell;
    bool m_backgroundFinished = false;
};

} // namespace kepto
