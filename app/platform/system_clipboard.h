#pragma once

#include "platform/clipboard.h"

#include <QGuiApplication>
#include <QMimeData>
#include <QClipboard>

namespace kepto {

// The system clipboard's plain text.
class SystemClipboard : public Clipboard {
public:
    std::optional<QString> text() override
    {
        const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
        if (!data || !data->hasText())
            return std::nullopt;
        return data->text();
    }
};

} // namespace kepto
