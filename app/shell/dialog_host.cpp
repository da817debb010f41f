/*
 * Lets a coroutine ask a question and sleep until the view answers it. open() files a shared
 * answer object under a fresh id, the request signal carries that id out, and answer() takes the
 * object from the table and finishes it, which resumes the waiting ask(). File requests skip the
 * table and go to the platform's picker.
 */
#include "shell/dialog_host.h"

#include "platform/file_picker.h"

#include <QCoroSignal>

#include <algorithm>

namespace kepto {

// What the view answered to one request.
class DialogAnswer : public QObject {
    Q_OBJECT
public:
    bool done = false;
    bool accepted = false;
    QString text;

    void finish(bool isAccepted, const QString& value)
    {
        // The first answer wins; a later one changes nothing and emits nothing.
        if (done)
            return;
        // The fields are filled before the signal, because the resumed coroutine reads them.
        done = true;
        accepted = isAccepted;
        text = value;
        emit finished();
    }

signals:
    void finished();
};

DialogHost::DialogHost(QObject* parent)
    : QObject(parent)
{
}

DialogHost::~DialogHost()
{
    // Whoever still waits gets a cancel rather than hanging for ever.
    const auto pending = m_pending;
    // Emptied before anyone is resumed, so a call back into answer() finds no entry; the local
    // copy keeps the answers alive through the loop.
    m_pending.clear();
    for (const auto& answer : pending)
        answer->finish(false, {});
}

std::shared_ptr<DialogAnswer> DialogHost::open(int& id)
{
    id = m_nextId++;
    auto answer = std::make_shared<DialogAnswer>();
    m_pending.insert(id, answer);
    return answer;
}

QCoro::Task<bool> DialogHost::ask(ConfirmRequest request)
{
    int id = 0;
    // This shared pointer keeps the answer alive after answer() has removed it from the table.
    auto answer = open(id);
    emit confirmRequested(id, {{QStringLiteral("title"), request.title},
                               {QStringLiteral("message"), request.message},
                               {QStringLiteral("confirmLabel"), request.confirmLabel},
                               {QStringLiteral("cancelLabel"), request.cancelLabel},
                               {QStringLiteral("destructive"), request.destructive}});
    // The view may answer inside the emit. finished() has then already fired, and awaiting it
    // would never resume.
    if (!answer->done)
        co_await qCoro(answer.get(), &DialogAnswer::finished);
    co_return answer->accepted;
}

QCoro::Task<std::optional<QString>> DialogHost::ask(TextRequest request)
{
    int id = 0;
    auto answer = open(id);
    // A line count below 1 is raised to 1, so 0 reaches the view as 1.
    emit textRequested(id, {{QStringLiteral("title"), request.title},
                            {QStringLiteral("label"), request.label},
                            {QStringLiteral("hint"), request.hint},
                            {QStringLiteral("text"), request.text},
                            {QStringLiteral("confirmLabel"), request.confirmLabel},
                            {QStringLiteral("cancelLabel"), request.cancelLabel},
                            {QStringLiteral("password"), request.password},
                            {QStringLiteral("lines"), std::max(1, request.lines)},
                            {QStringLiteral("enterConfirms"), request.enterConfirms}});
    if (!answer->done)
        co_await qCoro(answer.get(), &DialogAnswer::finished);
    // Only a cancel gives no value; an accepted empty text is still an answer.
    if (!answer->accepted)
        co_return std::nullopt;
    co_return answer->text;
}

void DialogHost::answer(int id, bool accepted, const QString& text)
{
    // Taking the entry out makes a repeated or unknown id yield a null pointer, which is ignored.
    const auto answer = m_pending.take(id);
    if (answer)
        answer->finish(accepted, text);
}

QCoro::Task<std::optional<QString>> DialogHost::ask(FileRequest request)
{
    co_return co_await pickFile({request.title, request.filters, request.save, request.suggestedName});
}

} // namespace kepto

#include "dialog_host.moc"
