#pragma once

#include <QString>

#include <QCoroTask>

#include <optional>

namespace kepto {

// Modal questions a controller asks the user; the QML shell answers them and
// tests hand in their own.
class Dialogs {
public:
    virtual ~Dialogs() = default;

    // A yes/no question; true when the user pressed `confirmLabel`.
    virtual QCoro::Task<bool> confirm(QString title, QString message, QString confirmLabel) = 0;
    // A one-line text (hidden while typed when `password`); none when cancelled.
    virtual QCoro::Task<std::optional<QString>> askText(QString title, QString hint, bool password) = 0;

    QCoro::Task<std::optional<QString>> askPassword(QString title)
    {
        return askText(std::move(title), QStringLiteral("비밀번호"), true);
    }
};

// The transient message bar at the bottom of the window (shown 4 seconds).
class Notices {
public:
    virtual ~Notices() = default;
    virtual void show(const QString& text) = 0;
};

} // namespace kepto
