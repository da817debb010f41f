#pragma once

#include "platform/clipboard.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>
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

// Opens web and mailto: addresses with the system's handler.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    virtual bool open(const QUrl& url) = 0;
};

class DesktopUrlOpener : public UrlOpener {
public:
    bool open(const QUrl& url) override { return QDesktopServices::openUrl(url); }
};

} // namespace kepto
