#pragma once

#include <QObject>

namespace kepto {

class Tray;
class WindowControl;

// The root's desktop role: closing the window hides it to the tray, the tray
// icon and its menu bring it back or quit.
class AppShell : public QObject {
    Q_OBJECT

public:
    // Listens to the window and, when there is one, the tray for its lifetime.
    AppShell(WindowControl& window, Tray* tray, QObject* parent = nullptr);

    // Shows the window, then gives it the focus.
    void showWindow();

private:
    void onWindowClose();
    void onMenuItem(const QString& key);

    WindowControl& m_window;
    Tray* m_tray;
};

} // namespace kepto
