/*
 * Chooses the texts and colours of list entries in free functions, which the ListLook object
 * forwards to for QML. The title and second-line rules test the lock first, so a locked item's own
 * texts are never used. Otherwise they fall through from the preferred text to the next one, with
 * present() making an empty text count as missing.
 */
#include "screen_kit/list_look.h"

#include "core/utils/hex_color.h"
#include "theme/app_theme.h"

#include <QUrl>

#include <cmath>

namespace kepto {
namespace list_look {
namespace {

// Without this, value_or would keep an empty title instead of falling back to the address.
std::optional<QString> present(const std::optional<QString>& text)
{
    if (!text || text->isEmpty())
        return std::nullopt;
    return text;
}

std::optional<QString> present(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

} // namespace

QColor siteColor(const std::optional<QString>& siteName)
{
    // Looked up for the light theme whichever theme is active.
    return AppTheme::siteColor(siteName.value_or(QString()), Brightness::light);
}

QString hostOf(const QString& url)
{
    // StrictMode rejects malformed addresses rather than repairing them. A text without a scheme,
    // such as example.com/a, parses as a path and so has an empty host too.
    const QUrl parsed(url, QUrl::StrictMode);
    return parsed.isValid() ? parsed.host() : QString();
}

QString tileTitle(bool locked, const std::optional<QString>& title, const QString& url)
{
    if (locked)
        return QStringLiteral("잠긴 항목");
    return present(title).value_or(url);
}

QString tileSecondLine(bool locked, const std::optional<QString>& note, const std::optional<QString>& siteName,
                       const QString& url)
{
    if (locked)
        return QStringLiteral("🔒 비밀번호로 잠김");
    if (auto text = present(note))
        return *text;
    if (auto text = present(siteName))
        return *text;
    return hostOf(url);
}

QString rowItemTitle(bool locked, const std::optional<QString>& title, const QString& url)
{
    if (locked)
        return QStringLiteral("🔒 잠긴 항목");
    return present(title).value_or(url);
}

QString savedCount(qint64 count) { return QString::number(count) + QStringLiteral("개 저장"); }

QString emojiFontFamily()
{
#ifdef Q_OS_WIN
    return QStringLiteral("Segoe UI Emoji");
#else
    return QStringLiteral("Noto Color Emoji");
#endif
}

} // namespace list_look

ListLook::ListLook(QObject* parent)
    : QObject(parent)
{
}

QString ListLook::emojiFont() const { return list_look::emojiFontFamily(); }

QColor ListLook::siteColor(const QString& siteName) const
{
    return list_look::siteColor(list_look::present(siteName));
}

QString ListLook::tileTitle(bool locked, const QString& title, const QString& url) const
{
    // The plain strings become filled optionals here, even when empty; the free function sorts
    // those out.
    return list_look::tileTitle(locked, title, url);
}

QString ListLook::tileSecondLine(bool locked, const QString& note, const QString& siteName, const QString& url) const
{
    return list_look::tileSecondLine(locked, note, siteName, url);
}

QString ListLook::rowItemTitle(bool locked, const QString& title, const QString& url) const
{
    return list_look::rowItemTitle(locked, title, url);
}

// QML numbers arrive as doubles, and rounding goes to the nearest whole: 11.9999 gives 12, not 11.
QString ListLook::savedCount(double count) const { return list_look::savedCount(qint64(std::llround(count))); }

// Qualified because the bare name would find this member instead of the free function.
QColor ListLook::hexColor(const QString& text) const { return kepto::hexColor(text); }

QColor ListLook::darken(const QColor& color, double amount) const { return kepto::darken(color, amount); }

QColor ListLook::alpha(const QColor& color, double opacity) const { return withOpacity(color, opacity); }

QColor ListLook::readableOn(const QColor& ink, const QColor& background) const
{
    return kepto::readableOn(ink, background);
}

} // namespace kepto
