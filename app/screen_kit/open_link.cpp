/*
 * Opens addresses through the services' UrlOpener and reports a failure as a notice; legal page
 * addresses are built from a configured base.
 */
#include "screen_kit/open_link.h"

#include "core/build_settings.h"
#include "platform/url_opener.h"
#include "screen_kit/app_services.h"
#include "screen_kit/dialogs.h"

#include <QPointer>

namespace kepto {

namespace {

QUrl legalPageUrl(const QString& file)
{
    const QString base = settings::legalBaseUrl();
    if (base.isEmpty())
        return {};
    return QUrl(base + QStringLiteral("/storage/v1/object/public/legal/") + file);
}

} // namespace

QUrl termsPageUrl()
{
    return legalPageUrl(QStringLiteral("terms.html"));
}

QUrl privacyPageUrl()
{
    return legalPageUrl(QStringLiteral("privacy.html"));
}

// Starts openLink without awaiting it, so this may return before the page is open.
void openLegalPage(AppServices* services, const QUrl& page)
{
    // Without LEGAL_BASE_URL the address would be a bare local path: open nothing.
    if (!page.isEmpty())
        openLink(services, page);
}

QCoro::Task<> openLink(AppServices* services, QUrl url, QString failure)
{
    // The services may be destroyed while the opener is awaited; the QPointer then turns null and
    // the notice is skipped.
    QPointer<AppServices> alive(services);
    UrlOpener* opener = services ? services->urlOpener() : nullptr;
    if (!opener || url.isEmpty())
        co_return;
    bool opened = false;
    // An exception leaves opened false, so it ends in the same notice as a refusal.
    try {
        opened = co_await opener->open(url);
    } catch (...) {
    }
    if (!opened && alive && alive->notices())
        alive->notices()->show(failure);
}

} // namespace kepto
