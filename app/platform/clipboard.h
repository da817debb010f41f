#pragma once

#include <QString>

#include <QCoroTask>

#include <optional>

namespace kepto {

// The system clipboard, reduced to what the application reads from it.
class Clipboard {
public:
    virtual ~Clipboard() = default;

    // The clipboard's plain text; none when it holds no text.
    virtual std::optional<QString> text() = 0;
    // The same for a caller that can wait: some desktops hand the clipboard only to a
    // focused window, and a hidden one has to ask another way.
    virtual QCoro::Task<std::optional<QString>> read() { co_return text(); }
};

} // namespace kepto
