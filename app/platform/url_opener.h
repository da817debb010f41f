#pragma once

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <chrono>

namespace kepto {

// Opens web and mailto: addresses with the system's handler.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // False when the system could not open the address (no browser, no handler).
    virtual QCoro::Task<bool> open(QUrl url) = 0;
};

// The desktop's opener. On Linux the launcher's exit status tells whether a handler
// started: it fails at once when there is none, but may stay running for as long as
// the browser it started, so a launcher still running after `wait` counts as success.
class DesktopUrlOpener : public UrlOpener {
public:
    // `launcher` empty: the desktop's usual one (xdg-open on Linux), when installed.
    explicit DesktopUrlOpener(QString launcher = {}, std::chrono::milliseconds wait = std::chrono::seconds(5));

    QCoro::Task<bool> open(QUrl url) override;

private:
    QString m_launcher;
    std::chrono::milliseconds m_wait;
};

} // namespace kepto
