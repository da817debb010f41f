#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace kepto {

// Base of the application's own failures; toString() is the text form screens show.
class AppError : public std::exception {
public:
    explicit AppError(QString message);
    const QString& message() const { return m_message; }
    virtual QString toString() const = 0;
    const char* what() const noexcept override { return m_what.constData(); }

private:
    QString m_message;
    QByteArray m_what;
};

// An operation called in a state that does not allow it ("Bad state: ...").
class StateError : public AppError {
public:
    using AppError::AppError;
    QString toString() const override;
};

// A failed decryption ("EncryptionException: ...").
class EncryptionException : public AppError {
public:
    using AppError::AppError;
    QString toString() const override;
};

// Text or data that does not have the expected form ("FormatException: ...").
class FormatException : public AppError {
public:
    using AppError::AppError;
    QString toString() const override;
};

// The text form of any caught failure, with its kind's prefix ("Bad state: ..."): for logs.
QString errorText(const std::exception& error);
QString errorText(std::exception_ptr error);

// What the user reads of a failure: its message alone, without a programmer's prefix.
QString userText(const std::exception& error);
QString userText(std::exception_ptr error);

} // namespace kepto
