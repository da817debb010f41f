#pragma once

#include <QString>

#include <optional>

namespace kepto {

// The system clipboard, reduced to what the application reads from it.
class Clipboard {
public:
    virtual ~Clipboard() = default;

    // The clipboard's plain text; none when it holds no text.
    virtual std::optional<QString> text() = 0;
};

} // namespace kepto
