#include "platform/system_clipboard.h"

#include "core/logging.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QProcess>
#include <QWindow>

#include <QCoroProcess>

#include <memory>

namespace kepto {

SystemClipboard::SystemClipboard(std::optional<bool> useHelper, Helper helper)
    : m_useHelper(useHelper.value_or(QGuiApplication::platformName() == QLatin1String("wayland")))
    , m_helper(std::move(helper))
{
}

std::optional<QString> SystemClipboard::text()
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!data || !data->hasText())
        return std::nullopt;
    return data->text();
}

QCoro::Task<std::optional<QString>> SystemClipboard::read()
{
    // Without focus the toolkit's copy may be empty or an older selection: the helper's
    // answer comes first, the toolkit's when the helper has none. A hidden window may
    // still count as active (a compositor need not say otherwise), so it must be shown too.
    const QWindow* focused = QGuiApplication::focusWindow();
    const bool focusShown = QGuiApplication::applicationState() == Qt::ApplicationActive && focused
                            && focused->isExposed();
    if (m_useHelper && !focusShown) {
        std::optional<QString> current = co_await readThrough(m_helper);
        qCDebug(lcClipboard) << "asked" << m_helper.program << "without focus:" << (current ? "text" : "nothing");
        if (current)
            co_return current;
    }
    co_return text();
}

QCoro::Task<std::optional<QString>> SystemClipboard::readThrough(Helper helper)
{
    auto process = std::make_unique<QProcess>();
    // Read as it comes, so a huge clipboard is never held whole. Shared with the handler,
    // which may still run while the process is torn down.
    struct Output {
        QByteArray bytes;
        bool cut = false;
    };
    auto output = std::make_shared<Output>();
    const qsizetype maxBytes = helper.maxBytes;
    QObject::connect(process.get(), &QProcess::readyReadStandardOutput, process.get(),
                     [output, maxBytes, p = process.get()] {
                         output->bytes.append(p->read(maxBytes - output->bytes.size()));
                         if (output->bytes.size() >= maxBytes && !output->cut) {
                             output->cut = true;
                             p->kill();
                         }
                     });
    process->setProcessChannelMode(QProcess::SeparateChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    // "text": the helper picks the best plain-text form on offer.
    process->start(helper.program, {QStringLiteral("--no-newline"), QStringLiteral("--type"), QStringLiteral("text")});
    auto wait = qCoro(process.get());
    const bool started = co_await wait.waitForStarted(helper.timeout);
    if (!started) {
        qCDebug(lcClipboard) << helper.program << "did not start:" << process->errorString();
        co_return std::nullopt;
    }
    const bool finished = co_await wait.waitForFinished(helper.timeout);
    if (!finished) {
        process->kill();
        process->waitForFinished(100);
        co_return std::nullopt;
    }
    if (!output->cut)
        output->bytes.append(process->read(maxBytes - output->bytes.size()));
    // Exit status 1 is the helper's "nothing is copied".
    if (!output->cut && (process->exitStatus() != QProcess::NormalExit || process->exitCode() != 0)) {
        qCDebug(lcClipboard) << helper.program << "ended with" << process->exitCode()
                             << process->readAllStandardError().left(200);
        co_return std::nullopt;
    }
    if (output->bytes.isEmpty())
        co_return std::nullopt;
    co_return QString::fromUtf8(output->bytes);
}

} // namespace kepto
