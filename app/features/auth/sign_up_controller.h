#pragma once

#include "screen_kit/controller_base.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QString>

#include <QCoroTask>

namespace kepto {

// The sign-up screen's state and its one action: register with e-mail and password.
class SignUpController : public kepto::ControllerBase {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(bool agreed READ agreed WRITE setAgreed NOTIFY agreedChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    // Empty when there is none.
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)

public:
    explicit SignUpController(QObject* parent = nullptr);

    QString email() const { return m_email; }
    void setEmail(const QString& email);
    QString password() const { return m_password; }
    void setPassword(const QString& password);
    bool agreed() const { return m_agreed; }
    void setAgreed(bool agreed);
    bool busy() const { return m_busy; }
    QString errorText() const { return m_errorText; }

    // Checks the consent, registers, then asks the user to confirm by mail and
    // goes to the sign-in screen. Never throws; completes when the request has ended.
    QCoro::Task<> signUpAndWait();

    Q_INVOKABLE void signUp() { signUpAndWait(); }
    Q_INVOKABLE void openTerms();
    Q_INVOKABLE void openPrivacy();

signals:
    void emailChanged();
    void passwordChanged();
    void agreedChanged();
    void busyChanged();
    void errorTextChanged();

private:
    void setBusy(bool busy);
    void setErrorText(const QString& message);

    QString m_email;
    QString m_password;
    bool m_agreed = false;
    bool m_busy = false;
    QString m_errorText;
};

} // namespace kepto
