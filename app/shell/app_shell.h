#pragma once

#include <QObject>
#include <QString>

namespace kepto {

class Notifier;
class Preferences;
class Tray;
class WindowControl;

// The root's desktop role: closing the window hides it to the tray, the tray
// icon and its menu bring it back or quit. With no tray to come back through,
// closing minimises the window instead, and the first time a notification says
// how to quit.
class AppShell : public QObject {
    Q_OBJECT

public:
    // Preference remembering that the user has been told how to quit without a tray.
    static inline const QString noTrayNoticeKey = QStringLiteral("no_tray_notice_shown");
    static inline const QString noTrayNoticeTitle = QStringLiteral("Kepto는 계속 실행 중이에요");
    static inline const QString noTrayNoticeBody = QStringLiteral(
        "트레이 아이콘을 표시할 수 없어 창을 최소화했어요. 완전히 끄려면 설정의 ‘앱’에서 ‘종료’를 누르세요.");

    // Listens to the window and, when there is one, the tray for its lifetime.
    // `notifier` and `preferences` (either may be null) serve the notice above.
    AppShell(WindowControl& window, Tray* tray, Notifier* notifier = nullptr, Preferences* preferences = nullptr,
             QObject* parent = nullptr);

    // Shows the window, then gives it the focus.
    void showWindow();
    // Ends the application although closing is prevented (the tray's "종료").
    void quit();

private:
    void onWindowClose();
    void onMenuItem(const QString& key);
    void tellHowToQuit();

    WindowControl& m_window;
    Tray* m_tray;
    Notifier* m_notifier;
    Preferences* m_preferences;
};

} // namespace kepto
