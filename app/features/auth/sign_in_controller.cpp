/*
 * Runs the sign-in in two steps: the first checks address and consent and requests a mailed code,
 * the second sends the typed code back with the address and goes home. The demo address skips the
 * second step by signing in with a password. Both requests share one busy flag, so neither starts
 * while the other is running. Outcomes reach the view through setters that signal only when a
 * value really changes.
 */
#include "features/auth/sign_in_controller.h"

#include "core/build_settings.h"
#include "core/guarded.h"
#include "core/router.h"
#include "screen_kit/open_link.h"
#include "services/supabase_service.h"

#include "supabase/errors.h"

#include <optional>

namespace kepto {
namespace {

const QString kInvalidEmail = QStringLiteral("올바른 이메일을 입력해주세요");
const QString kConsentNeeded = QStringLiteral("약관 및 개인정보 처리방침에 동의해주세요");
const QString kSendFailed = QStringLiteral("코드 발송에 실패했어요. 잠시 후 다시 시도해주세요");
const QString kShortCode = QStringLiteral("6자리 코드를 입력해주세요");
const QString kWrongCode = QStringLiteral("코드가 틀렸거나 만료됐어요. 다시 받아주세요");

// Deliberately loose: the backend is the judge of an address.
bool looksLikeEmail(const QString& email)
{
    return !email.isEmpty() && email.contains(QLatin1Char('@')) && email.contains(QLatin1Char('.'));
}

} // namespace

SignInController::SignInController(QObject* parent)
    : ControllerBase(parent)
{
}

void SignInController::setEmail(const QString& email)
{
    // Writing the same value back emits nothing, so a two-way binding from a text field settles
    // instead of looping.
    if (m_email == email)
        return;
    m_email = email;
    emit emailChanged();
}

void SignInController::setCode(const QString& code)
{
    if (m_code == code)
        return;
    m_code = code;
    emit codeChanged();
}

void SignInController::setAgreed(bool agreed)
{
    if (m_agreed == agreed)
        return;
    m_agreed = agreed;
    emit agreedChanged();
}

void SignInController::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit busyChanged();
}

void SignInController::setCodeSent(bool sent)
{
    if (m_codeSent == sent)
        return;
    m_codeSent = sent;
    emit codeSentChanged();
}

void SignInController::setErrorText(const QString& message)
{
    if (m_errorText == message)
        return;
    m_errorText = message;
    emit errorTextChanged();
}

void SignInController::setInfoMessage(const QString& message)
{
    if (m_infoMessage == message)
        return;
    m_infoMessage = message;
    emit infoMessageChanged();
}

// Navigating replaces the whole stack, so the sign-in screen is not left underneath to return to.
// Without services or a router nothing happens.
void SignInController::goHome()
{
    if (services() && services()->router())
        services()->router()->navigate(QStringLiteral("/"));
}

QCoro::Task<> SignInController::sendCodeAndWait()
{
    // Nothing is awaited between this check and setBusy(true), so a second tap cannot slip in
    // between.
    if (m_busy)
        co_return;
    // A local copy, because the field can still be edited while the request is waiting.
    const QString email = m_email.trimmed();
    if (!looksLikeEmail(email)) {
        setErrorText(kInvalidEmail);
        co_return;
    }
    if (!m_agreed) {
        setErrorText(kConsentNeeded);
        co_return;
    }
    setBusy(true);
    setErrorText({});
    setInfoMessage({});

    // Stays unset on success; the handlers fill it and the text is shown once, after the try
    // block.
    std::optional<QString> failure;
    try {
        // Fetched inside the try block, so an exception thrown here also ends in a handler and the
        // busy flag is cleared below.
        SupabaseService& supabase = requireBackend(services());
        // Only a non-empty address gets here, so an unset demo address never matches.
        if (email == settings::demoEmail()) {
            co_await whileAlive(this, supabase.signInWithPassword(email, settings::demoPassword()));
            goHome();
        } else {
            co_await whileAlive(this, supabase.requestEmailCode(email));
            setCodeSent(true);
            setInfoMessage(email + QStringLiteral(" 으로\n6자리 인증코드를 보냈어요"));
        }
    } catch (const supa::AuthException& error) {
        // A refusal shows the backend's own message; other failures get the general text.
        failure = error.message();
    } catch (const std::exception&) {
        failure = kSendFailed;
    }
    if (failure)
        setErrorText(*failure);
    // Reached after success and after a handled failure alike; a flag left set would turn away
    // every later attempt.
    setBusy(false);
}

QCoro::Task<> SignInController::verifyCodeAndWait()
{
    if (m_busy)
        co_return;
    const QString code = m_code.trimmed();
    // Only too short a code is stopped here, counted after trimming. A longer one goes to the
    // backend.
    if (code.size() < 6) {
        setErrorText(kShortCode);
        co_return;
    }
    setBusy(true);
    setErrorText({});

    bool refused = false;
    try {
        SupabaseService& supabase = requireBackend(services());
        // The address is read from the field again, not remembered from the first step, so it must
        // still be the one the code was mailed to.
        co_await whileAlive(this, supabase.verifyEmailCode(m_email.trimmed(), code));
        goHome();
    } catch (const supa::AuthException&) {
        refused = true;
    } catch (const std::exception&) {
        // Anything but a refusal shows nothing: the user may simply try again.
    }
    // A refused code gets this fixed text, not the backend's message as in the sending step.
    if (refused)
        setErrorText(kWrongCode);
    setBusy(false);
}

// The address and the consent are kept, so the user can correct the address and ask again; the
// typed code is dropped.
void SignInController::backToEmail()
{
    setCodeSent(false);
    setCode({});
    setErrorText({});
    setInfoMessage({});
}

void SignInController::openTerms()
{
    openLegalPage(services(), termsPageUrl());
}

void SignInController::openPrivacy()
{
    openLegalPage(services(), privacyPageUrl());
}

} // namespace kepto
