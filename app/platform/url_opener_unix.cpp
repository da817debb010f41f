#include "platform/url_opener.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>

#include <QCoroProcess>

#include <unistd.h>

namespace kepto {

DesktopUrlOpener::DesktopUrlOpener(QString launcher, std::chrono::milliseconds wait)
    : m_launcher(launcher.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("xdg-open")) : std::move(launcher))
    , m_wait(wait)
{
}

QCoro::Task<bool> DesktopUrlOpener::open(QUrl url)
{
    // Without a launcher, Qt's own search ($BROWSER, known browsers) is all there is.
    if (m_launcher.isEmpty())
        co_return QDesktopServices::openUrl(url);

    // Not parented, and not deleted while running: destroying a QProcess kills it, and
    // the launcher may be the browser's parent for as long as the browser runs.
    auto* process = new QProcess;
    process->setProgram(m_launcher);
    // The address is one argument, never read by a shell.
    process->setArguments({url.toString(QUrl::FullyEncoded)});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    // A session of its own: a Ctrl+C meant for Kepto does not close the browser.
    process->setChildProcessModifier([] { ::setsid(); });
    process->start();
    // Only until exec() has run or failed, a matter of milliseconds.
    if (!process->waitForStarted(1000)) {
        process->deleteLater();
        co_return false;
    }
    if (process->state() != QProcess::NotRunning && !co_await qCoro(*process).waitForFinished(m_wait)) {
        // Still running: it started the browser and waits for it.
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
        co_return true;
    }
    const bool opened = process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
    process->deleteLater();
    co_return opened;
}

} // namespace kepto
