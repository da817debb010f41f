#pragma once

#include "screen_kit/controller_base.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QString>
#include <QUrl>

#include <QCoroTask>

namespace kepto {

// The sign-in screen's state and actions: e-mail step, one-time code step and
// the configured demo account.
class SignInController : public kepto::ControllerBase {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY codeChanged)
    Q_PROPERTY(bool agreed READ agreed WRITE setAgreed NOTIFY agreedChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool codeSent READ codeSent NOTIFY codeSentChanged)
    // Empty when there is none.
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)
    Q_PROPERTY(QString infoMessage READ infoMessage NOTIFY infoMessageChanged)

public:
    explicit SignInController(QObject* parent = nullptr);

    QString email() const { return m_email; }
    void setEmail(const QString& email);
    QString code() const { return m_code; }
    void setCode(const QString& code);
    bool agreed() const { return m_agreed; }
    void setAgreed(bool agreed);
    bool busy() const { return m_busy; }
    bool codeSent() const { return m_codeSent; }
    QString errorText() const { return m_errorText; }
    QString infoMessage() const { return m_infoMessage; }

    // Checks the address and the consent, then mails a code (or signs the demo
    // account in). Never throws; completes when the request has ended.
    QCoro::Task<> sendCodeAndWait();
    // Verifies the typed code and goes home. Never throws.
    QCoro::Task<> verifyCodeAndWait();

    Q_INVOKABLE void sendCode() { sendCodeAndWait(); }
    Q_INVOKABLE void verifyCode() { verifyCodeAndWait(); }
    Q_INVOKABLE void backToEmail();
    Q_INVOKABLE void openTerms();
    Q_INVOKABLE void openPrivacy();

signals:
    void emailChanged();
    void codeChanged();
    void agreedChanged();
    void busyChanged();
    void codeSentChanged();
    void errorTextChanged();
    void infoMessageChanged();

private:
    void setBusy(bool busy);
    void setCodeSent(bool sent);
    void setErrorText(const QString& message);
    void setInfoMessage(const QString& message);
    void goHome();

    QString m_email;
    QString m_code;
    bool m_agreed = false;
    bool m_busy = false;
    bool m_codeSent = false;
    QString m_errorText;
    QString m_infoMessage;
};

} // namespace kepto
