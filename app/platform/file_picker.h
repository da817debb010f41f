#pragma once
// The system's file dialog, opened without blocking the window.

#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <optional>

namespace kepto {

struct FilePick {
    QString title;
    QStringList filters;
    bool save = false;
    QString suggestedName;
};

// The chosen file's local path; none when the dialog was cancelled.
QCoro::Task<std::optional<QString>> pickFile(FilePick pick);

}  // namespace kepto
