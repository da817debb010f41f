#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace supa {

// Base of every failure the client raises; toString() is what screens show.
class Exception : public std::exception {
public:
    explicit Exception(QString message);
    const QString& message() const { return m_message; }
    virtual QString toString() const;
    const char* what() const noexcept override { return m_what.constData(); }

private:
    QString m_message;
    QByteArray m_what;
};

// A refused or failed REST / rpc request, with the fields PostgREST sends.
class PostgrestException : public Exception {
public:
    PostgrestException(QString message, QString code = {}, QString details = {}, QString hint = {},
                       int status = 0);
    const QString& code() const { return m_code; }
    const QString& details() const { return m_details; }
    const QString& hint() const { return m_hint; }
    int status() const { return m_status; }
    QString toString() const override;

private:
    QString m_code;
    QString m_details;
    QString m_hint;
    int m_status;
};

// A refused authentication request.
class AuthException : public Exception {
public:
    AuthException(QString message, int status = 0, QString code = {});
    int status() const { return m_status; }
    const QString& code() const { return m_code; }
    QString toString() const override;

private:
    int m_status;
    QString m_code;
};

// The backend could not be reached or the connection broke.
class NetworkException : public Exception {
public:
    using Exception::Exception;
    QString toString() const override;
};

} // namespace supa
