/*
 * Opens a link through the platform's opener and shows the caller's failure text when that does
 * not work.
 */
#include "shell/open_link.h"

#include "shell/app_services.h"
#include "shell/dialogs.h"
#include "platform/url_opener.h"

#include <QPointer>

namespace kepto {

QCoro::Task<> openLink(AppServices* services, QUrl url, QString failure)
{
    QPointer<AppServices> alive(services);
    UrlOpener* opener = services ? services->urlOpener() : nullptr;
    if (!opener || url.isEmpty())
        co_return;
    bool opened = false;
    try {
        opened = co_await opener->open(url);
    } catch (...) {
    }
    // The services may have gone during the await, hence the guarded pointer; an opener that
    // throws counts as not opened.
    if (!opened && alive && alive->notices())
        alive->notices()->show(failure);
}

} // namespace kepto
