#pragma once

#include "platform/clipboard.h"

#include <QString>

#include <chrono>
#include <optional>

namespace kepto {

// The program asked, and how long and how much it may answer.
struct ClipboardHelper {
    QString program = QStringLiteral("wl-paste");
    std::chrono::milliseconds timeout{2000};
    qsizetype maxBytes = 1024 * 1024;  // more is cut off: a link sits at the start
};

// The system clipboard's plain text. On Wayland a window without focus is not given
// the clipboard, so a hotkey's quick save with no shown window in focus asks a helper
// program (wl-paste, which reads it through the compositor's
// data-control protocol where there is one).
class SystemClipboard : public Clipboard {
public:
    using Helper = ClipboardHelper;

    // `useHelper`: whether the helper is asked at all (a Wayland session by default).
    explicit SystemClipboard(std::optional<bool> useHelper = std::nullopt, Helper helper = {});

    std::optional<QString> text() override;
    QCoro::Task<std::optional<QString>> read() override;

    // The helper's plain text: none when it is missing, fails, finds no text or is too slow.
    static QCoro::Task<std::optional<QString>> readThrough(Helper helper);

private:
    bool m_useHelper;
    Helper m_helper;
};

} // namespace kepto
