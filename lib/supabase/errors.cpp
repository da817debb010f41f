/*
 * Builds the client's exceptions and their display texts. The base class keeps the message as a
 * QString and as UTF-8 bytes, because what() hands out a pointer that must stay valid as long as
 * the exception lives.
 */
#include "supabase/errors.h"

namespace supa {

// m_what converts the member, not the parameter, which has already been moved from; this relies on
// m_message being declared first.
Exception::Exception(QString message)
    : m_message(std::move(message))
    , m_what(m_message.toUtf8())
{
}

QString Exception::toString() const { return m_message; }

PostgrestException::PostgrestException(QString message, QString code, QString details, QString hint,
                                       int status)
    : Exception(std::move(message))
    , m_code(std::move(code))
    , m_details(std::move(details))
    , m_hint(std::move(hint))
    , m_status(status)
{
}

QString PostgrestException::toString() const
{
    // One arg() call fills all four places in a single pass, so a "%2" inside the server's message
    // stays as text.
    return QStringLiteral("PostgrestException(message: %1, code: %2, details: %3, hint: %4)")
        .arg(message(), m_code.isEmpty() ? QStringLiteral("null") : m_code,
             m_details.isEmpty() ? QStringLiteral("null") : m_details,
             m_hint.isEmpty() ? QStringLiteral("null") : m_hint);
}

AuthException::AuthException(QString message, int status, QString code)
    : Exception(std::move(message))
    , m_status(status)
    , m_code(std::move(code))
{
}

QString AuthException::toString() const
{
    return QStringLiteral("AuthException(message: %1, statusCode: %2)").arg(message()).arg(m_status);
}

QString NetworkException::toString() const
{
    return QStringLiteral("NetworkException: %1").arg(message());
}

} // namespace supa
