#pragma once

#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <optional>

namespace kepto {

// A yes/no question.
struct ConfirmRequest {
    QString title{};
    QString message{};
    QString confirmLabel = QStringLiteral("확인");
    QString cancelLabel = QStringLiteral("취소");
    // The yes is destructive: a filled red button instead of a text button.
    bool destructive = false;
};

// A question answered with a text.
struct TextRequest {
    QString title{};
    // The field's label (floats above the text) and its placeholder.
    QString label{};
    QString hint{};
    // What the field holds when the dialog opens.
    QString text{};
    QString confirmLabel = QStringLiteral("확인");
    QString cancelLabel = QStringLiteral("취소");
    // Hidden while typed.
    bool password = false;
    // More than one: a multi-line field of that many visible lines, where Enter
    // starts a new line.
    int lines = 1;
    // Enter in a one-line field answers as the confirm button does.
    bool enterConfirms = true;
};

// A file to open or to save, chosen in the system's file dialog.
struct FileRequest {
    QString title{};
    // Name filters as the file dialog takes them ("북마크 파일 (*.html *.htm)").
    QStringList filters{};
    // Saving: the dialog asks for a new name, starting from this one.
    bool save = false;
    QString suggestedName{};
};

// Modal questions a controller asks the user; the QML shell answers them and
// tests hand in their own.
class Dialogs {
public:
    virtual ~Dialogs() = default;

    // True when the user pressed the confirm action; any other way out is no.
    virtual QCoro::Task<bool> ask(ConfirmRequest request) = 0;
    // The field's text exactly as typed; none when cancelled or dismissed.
    virtual QCoro::Task<std::optional<QString>> ask(TextRequest request) = 0;
    // The chosen file's local path; none when cancelled. Without a file dialog: none.
    virtual QCoro::Task<std::optional<QString>> ask(FileRequest request)
    {
        Q_UNUSED(request);
        co_return std::nullopt;
    }

    // The requests are named locals handed over by move: GCC 12 destroys a braced
    // temporary passed straight to a coroutine twice.
    QCoro::Task<bool> confirm(QString title, QString message, QString confirmLabel)
    {
        ConfirmRequest request;
        request.title = std::move(title);
        request.message = std::move(message);
        request.confirmLabel = std::move(confirmLabel);
        return ask(std::move(request));
    }
    QCoro::Task<std::optional<QString>> askText(QString title, QString hint, bool password)
    {
        TextRequest request;
        request.title = std::move(title);
        request.label = std::move(hint);
        request.password = password;
        return ask(std::move(request));
    }
    // The lock password, taken exactly as typed.
    QCoro::Task<std::optional<QString>> askPassword(QString title)
    {
        TextRequest request;
        request.title = std::move(title);
        request.label = QStringLiteral("잠금 비밀번호");
        request.password = true;
        return ask(std::move(request));
    }
};

// The transient message bar at the bottom of the window (shown 4 seconds).
class Notices {
public:
    virtual ~Notices() = default;
    virtual void show(const QString& text) = 0;
};

} // namespace kepto
