/*
 * Gives failures two texts: errorText() with the kind's prefix and userText() with the message
 * alone. Both recognise the application's and the backend's exceptions by dynamic type and use
 * what() for the rest. The exception_ptr overloads go through textOf(), which rethrows to reach
 * the object.
 */
#include "core/errors.h"

#include "supabase/errors.h"

namespace kepto {

AppError::AppError(QString message)
    : m_message(std::move(message))
    , m_what(m_message.toUtf8())
{
}

QString StateError::toString() const { return QStringLiteral("Bad state: ") + message(); }
QString EncryptionException::toString() const { return QStringLiteral("EncryptionException: ") + message(); }
QString FormatException::toString() const { return QStringLiteral("FormatException: ") + message(); }

namespace {

// The text `describe` gives the failure held by `error`; `unknown` for one that is
// not a std::exception (or none).
QString textOf(std::exception_ptr error, QString (*describe)(const std::exception&), const QString& unknown)
{
    try {
        // A null pointer must not be rethrown; it ends in the unknown text, as does anything that
        // is not a std::exception.
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return describe(e);
    } catch (...) {
    }
    return unknown;
}

} // namespace

QString errorText(const std::exception& error)
{
    if (const auto* app = dynamic_cast<const AppError*>(&error))
        return app->toString();
    if (const auto* backend = dynamic_cast<const supa::Exception*>(&error))
        return backend->toString();
    return QString::fromUtf8(error.what());
}

QString errorText(std::exception_ptr error)
{
    // The parameter type of textOf() picks the other overload here, so this does not call itself.
    return textOf(error, &errorText, QStringLiteral("Unknown error"));
}

QString userText(const std::exception& error)
{
    if (const auto* app = dynamic_cast<const AppError*>(&error))
        return app->message();
    if (const auto* backend = dynamic_cast<const supa::Exception*>(&error))
        return backend->message();
    return QString::fromUtf8(error.what());
}

QString userText(std::exception_ptr error)
{
    return textOf(error, &userText, QStringLiteral("알 수 없는 오류"));
}

} // namespace kepto
