/*
 * Backs a settings screen by passing each request to the service that handles it and by reading
 * switch states back from those services. Apart from the busy flag and the sign-in connection it
 * keeps no state of its own, so a failed change shows again as the old value once the change
 * signal is sent. Most actions quietly do nothing when their service is absent. Sign-out and
 * account deletion are coroutines that move to the sign-in screen only after success.
 */
#include "settings_controller.h"

#include "core/build_settings.h"
#include "core/errors.h"
#include "core/guarded.h"
#include "core/logging.h"
#include "core/router.h"
#include "platform/autostart.h"
#include "repositories/profile_repository.h"
#include "screen_kit/dialogs.h"
#include "screen_kit/open_link.h"
#include "services/preferences.h"
#include "services/supabase_service.h"
#include "usecases/link_checker.h"

#include <QUrl>

#include <exception>

namespace kepto {

namespace {

const QString kSignInLocation = QStringLiteral("/auth/sign-in");

} // namespace

SettingsController::SettingsController(QObject* parent)
    : ControllerBase(parent)
{
}

void SettingsController::servicesSet()
{
    // Drops the connection of an earlier call, so that one sign-in change is not announced twice.
    // On the first call the handle is empty and this has no effect.
    disconnect(m_authConnection);
    if (SupabaseService* supabase = part(&AppServices::supabase))
        m_authConnection = connect(supabase, &SupabaseService::authStateChanged, this,
                                   &SettingsController::accountChanged);
    // Values read before the services came were "-" and false, so the view is told to read them
    // again.
    emit accountChanged();
    emit startAtLoginChanged();
}

bool SettingsController::startAtLogin() const
{
    Autostart* autostart = part(&AppServices::autostart);
    return autostart && autostart->isEnabled();
}

bool SettingsController::canStartAtLogin() const { return services() && services()->autostart(); }

void SettingsController::setStartAtLogin(bool on)
{
    Autostart* autostart = part(&AppServices::autostart);
    if (!autostart)
        return;
    try {
        autostart->setEnabled(on);
    } catch (const std::exception& e) {
        qCWarning(lcSettings) << "start at login:" << errorText(e);
        if (Notices* notices = services()->notices())
            notices->show(on ? QStringLiteral("로그인 시 실행을 켜지 못했어요")
                             : QStringLiteral("로그인 시 실행을 끄지 못했어요"));
    }
    // What the system now holds, whether or not the change went through.
    emit startAtLoginChanged();
}

bool SettingsController::linkCheck() const
{
    Preferences* preferences = part(&AppServices::preferences);
    try {
        // Checking counts as on when there is no preferences service, when nothing was stored and
        // when reading fails; only a stored false turns it off.
        return !preferences || preferences->getBool(QString::fromLatin1(LinkChecker::kEnabledKey)).value_or(true);
    } catch (const std::exception&) {
        return true;
    }
}

void SettingsController::setLinkCheck(bool on)
{
    Preferences* preferences = part(&AppServices::preferences);
    if (!preferences)
        return;
    try {
        preferences->setBool(QString::fromLatin1(LinkChecker::kEnabledKey), on);
    } catch (const std::exception& e) {
        qCWarning(lcSettings) << "link check:" << errorText(e);
        if (Notices* notices = services()->notices())
            notices->show(on ? QStringLiteral("링크 검사를 켜지 못했어요") : QStringLiteral("링크 검사를 끄지 못했어요"));
    }
    // Sent after a failed write too, so the switch returns to the value linkCheck() really reads.
    emit linkCheckChanged();
}

void SettingsController::quitApp()
{
    // quit() hands out a callable, which the second pair of parentheses runs. Without one the
    // request does nothing.
    if (services() && services()->quit())
        services()->quit()();
}

QString SettingsController::accountLine() const
{
    SupabaseService* supabase = part(&AppServices::supabase);
    const auto user = supabase ? supabase->currentUser() : std::nullopt;
    // No service, no signed-in user and a user without an address all end in the same placeholder.
    if (!user || user->email.isEmpty())
        return QStringLiteral("-");
    return user->email;
}

QString SettingsController::supportEmail() { return settings::supportEmail(); }

void SettingsController::setBusy(bool busy)
{
    // Setting the same value again is silent, which lets the deletion's error handler clear the
    // flag without knowing whether it was ever set.
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit busyChanged();
}

void SettingsController::openTheme()
{
    if (Router* router = part(&AppServices::router))
        router->open(QStringLiteral("/theme"));
}

void SettingsController::openImportExport()
{
    if (Router* router = part(&AppServices::router))
        router->open(QStringLiteral("/import"));
}

void SettingsController::openDuplicates()
{
    if (Router* router = part(&AppServices::router))
        router->open(QStringLiteral("/duplicates"));
}

void SettingsController::openTerms() { openLegalPage(services(), termsPageUrl()); }

void SettingsController::openPrivacy() { openLegalPage(services(), privacyPageUrl()); }

void SettingsController::contact()
{
    // Without a configured address there is nothing to write to.
    const QString address = supportEmail();
    if (address.isEmpty())
        return;
    openLink(services(), QUrl(QStringLiteral("mailto:") + address));
}

QCoro::Task<> SettingsController::signOutAndWait()
{
    try {
        // requireBackend() is called inside the try block, so an exception from it is logged like
        // one from the sign-out itself.
        co_await whileAlive(this, requireBackend(services()).signOut());
    } catch (const std::exception& e) {
        // Not reported, and the screen stays.
        qCWarning(lcSettings) << "sign-out failed:" << errorText(e);
        // Leaving here keeps a user whose sign-out failed away from the sign-in screen.
        co_return;
    }
    if (Router* router = part(&AppServices::router))
        router->navigate(kSignInLocation);
}

QCoro::Task<> SettingsController::deleteAccountAndWait()
{
    // A request already running blocks a second one, and services() is used without further checks
    // below.
    if (m_busy || !services())
        co_return;
    try {
        Dialogs* dialogs = services()->dialogs();
        if (!dialogs)
            co_return;
        // A named request: GCC 12 mishandles braced temporaries inside co_await.
        ConfirmRequest request{.title = deletionTitle,
                               .message = deletionMessage,
                               .confirmLabel = deletionTitle,
                               .cancelLabel = QStringLiteral("취소"),
                               .destructive = true};
        const bool yes = co_await whileAlive(this, dialogs->ask(std::move(request)));
        if (!yes)
            co_return;
        // Raised only after the user agreed, so declining the dialog never shows the screen as
        // busy.
        setBusy(true);
        co_await whileAlive(this, requireProfiles(services()).requestAccountDeletion());
        // Cleared before navigating, so the flag does not outlast the request.
        setBusy(false);
        if (Router* router = part(&AppServices::router))
            router->navigate(kSignInLocation);
    } catch (const std::exception& e) {
        // Also reached when the dialog itself fails, before the flag was raised.
        setBusy(false);
        if (Notices* notices = part(&AppServices::notices))
            notices->show(QStringLiteral("삭제 실패: ") + userText(e));
    }
}

} // namespace kepto
