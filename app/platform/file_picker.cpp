/*
 * Shows a file dialog and suspends the calling coroutine until the user closes it, so the event
 * loop keeps running meanwhile.
 */
#include "platform/file_picker.h"

#include <QDir>
#include <QFileDialog>
#include <QPointer>

#include <QCoroSignal>

namespace kepto {

QCoro::Task<std::optional<QString>> pickFile(FilePick pick)
{
    // A desktop with a file-chooser portal or its own theme plugin shows its own dialog here.
    QPointer<QFileDialog> dialog = new QFileDialog(nullptr, pick.title, QDir::homePath());
    dialog->setAcceptMode(pick.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog->setFileMode(pick.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (!pick.filters.isEmpty())
        dialog->setNameFilters(pick.filters);
    if (!pick.suggestedName.isEmpty())
        dialog->selectFile(pick.suggestedName);
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->open();
    const int result = co_await qCoro(dialog.data(), &QFileDialog::finished);
    // The dialog may have been destroyed during the wait; the QPointer is then null, and the
    // result counts as a cancel.
    if (!dialog)
        co_return std::nullopt;
    std::optional<QString> chosen;
    const QStringList files = dialog->selectedFiles();
    if (result == QDialog::Accepted && !files.isEmpty())
        chosen = files.constFirst();
    // Deferred deletion, since the coroutine may be resumed from inside the dialog's own finished
    // signal.
    dialog->deleteLater();
    co_return chosen;
}

}  // namespace kepto
