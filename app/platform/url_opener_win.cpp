#include "platform/url_opener.h"

#include <QDesktopServices>

namespace kepto {

DesktopUrlOpener::DesktopUrlOpener(QString launcher, std::chrono::milliseconds wait)
    : m_launcher(std::move(launcher))
    , m_wait(wait)
{
}

QCoro::Task<bool> DesktopUrlOpener::open(QUrl url)
{
    // The shell reports a missing handler itself.
    co_return QDesktopServices::openUrl(url);
}

} // namespace kepto
