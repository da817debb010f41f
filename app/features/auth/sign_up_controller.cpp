/*
 * Registers an account with e-mail and password once the user has agreed to the terms. A single
 * coroutine does the work: it sets the busy flag, waits for the backend, then either shows a
 * notice and moves to the sign-in page or puts the refusal into the error text. The setters signal
 * only on a real change.
 */
#include "features/auth/sign_up_controller.h"

#include "core/guarded.h"
#include "core/router.h"
#include "screen_kit/dialogs.h"
#include "screen_kit/open_link.h"
#include "services/supabase_service.h"

#include "supabase/errors.h"

#include <optional>

namespace kepto {

SignUpController::SignUpController(QObject* parent)
    : ControllerBase(parent)
{
}

void SignUpController::setEmail(const QString& email)
{
    if (m_email == email)
        return;
    m_email = email;
    emit emailChanged();
}

void SignUpController::setPassword(const QString& password)
{
    if (m_password == password)
        return;
    m_password = password;
    emit passwordChanged();
}

void SignUpController::setAgreed(bool agreed)
{
    if (m_agreed == agreed)
        return;
    m_agreed = agreed;
    emit agreedChanged();
}

void SignUpController::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit busyChanged();
}

void SignUpController::setErrorText(const QString& message)
{
    if (m_errorText == message)
        return;
    m_errorText = message;
    emit errorTextChanged();
}

QCoro::Task<> SignUpController::signUpAndWait()
{
    // A second press during a running request is dropped here; no wait lies between this check and
    // setBusy(true).
    if (m_busy)
        co_return;
    // The address and the password are left to the backend to judge.
    if (!m_agreed) {
        setErrorText(QStringLiteral("약관 및 개인정보 처리방침에 동의해야 가입할 수 있어요"));
        co_return;
    }
    setBusy(true);
    setErrorText({});

    std::optional<QString> failure;
    try {
        // The address is trimmed, but the password goes out exactly as typed, since spaces may
        // belong to it.
        co_await whileAlive(this, requireBackend(services()).signUp(m_email.trimmed(), m_password));
        if (services()) {
            // Notices and router are checked separately, so the lack of one does not hold back the
            // other.
            if (services()->notices())
                services()->notices()->show(QStringLiteral("가입 메일을 확인해주세요"));
            // When the backend signed the user in at once, the route guard goes on to "/".
            if (services()->router())
                services()->router()->navigate(QStringLiteral("/auth/sign-in"));
        }
    } catch (const supa::AuthException& error) {
        failure = error.message();
    } catch (const std::exception&) {
        // Only a refusal has something to tell the user.
    }
    if (failure)
        setErrorText(*failure);
    // Handled failures come through here too, so the form can be sent again.
    setBusy(false);
}

void SignUpController::openTerms()
{
    openLegalPage(services(), termsPageUrl());
}

void SignUpController::openPrivacy()
{
    openLegalPage(services(), privacyPageUrl());
}

} // namespace kepto
