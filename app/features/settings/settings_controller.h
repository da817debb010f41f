#pragma once

#include "screen_kit/controller_base.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QString>

#include <QCoroTask>

namespace kepto {

// The settings screen: the account line, the legal pages and the contact
// address, sign-out and the account deletion request.
class SettingsController : public kepto::ControllerBase {
    Q_OBJECT
    QML_ELEMENT

    // The signed-in user's e-mail address, "-" without one.
    Q_PROPERTY(QString accountLine READ accountLine NOTIFY accountChanged)
    Q_PROPERTY(QString supportEmail READ supportEmail CONSTANT)
    // A deletion request is running.
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    // Kepto starts, hidden, when the user logs in (read back from the system).
    Q_PROPERTY(bool startAtLogin READ startAtLogin NOTIFY startAtLoginChanged)
    // The system has a place for starting at login.
    Q_PROPERTY(bool canStartAtLogin READ canStartAtLogin NOTIFY servicesChanged)
    // The background link check runs (on unless turned off).
    Q_PROPERTY(bool linkCheck READ linkCheck NOTIFY linkCheckChanged)

public:
    static inline const QString deletionTitle = QStringLiteral("계정 삭제");
    static inline const QString deletionMessage = QStringLiteral(
        "계정과 모든 컬렉션·항목이 삭제됩니다.\n30일 안에는 복구 문의가 가능하지만, 이후에는 영구 삭제되어 되돌릴 수 "
        "없어요.\n\n정말 삭제할까요?");

    explicit SettingsController(QObject* parent = nullptr);

    QString accountLine() const;
    static QString supportEmail();
    bool busy() const { return m_busy; }
    bool startAtLogin() const;
    bool canStartAtLogin() const;
    bool linkCheck() const;

    Q_INVOKABLE void openTheme();
    // Import and export share one screen.
    Q_INVOKABLE void openImportExport();
    Q_INVOKABLE void openDuplicates();
    Q_INVOKABLE void openTerms();
    Q_INVOKABLE void openPrivacy();
    Q_INVOKABLE void contact();
    Q_INVOKABLE void signOut() { signOutAndWait(); }
    Q_INVOKABLE void deleteAccount() { deleteAccountAndWait(); }
    // Writes or removes the start-at-login entry; a failure is told as a notice.
    Q_INVOKABLE void setStartAtLogin(bool on);
    // Turns the background link check on or off; a failed write is told as a notice.
    Q_INVOKABLE void setLinkCheck(bool on);
    // Ends the application (the tray menu's "종료", reachable without a tray).
    Q_INVOKABLE void quitApp();

    // Never throw; complete when the step has ended.
    QCoro::Task<> signOutAndWait();
    QCoro::Task<> deleteAccountAndWait();

signals:
    void accountChanged();
    void busyChanged();
    void startAtLoginChanged();
    void linkCheckChanged();

private:
    void servicesSet() override;
    void setBusy(bool busy);

    QMetaObject::Connection m_authConnection;
    bool m_busy = false;
};

} // namespace kepto
