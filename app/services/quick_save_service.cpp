#include "services/quick_save_service.h"

#include "platform/clipboard.h"
#include "platform/preferences.h"

#include <QRegularExpression>

namespace kepto {

std::optional<QString> QuickSaveService::findLink(const QString& text)
{
    // Unicode-aware \s so that no-break and ideographic spaces end a link too;
    // U+FEFF is excluded as well, as in the usual (ECMAScript) notion of white space.
    static const QRegularExpression linkPattern(QStringLiteral("https?://[^\\s\\x{FEFF}]+"),
                                                QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch match = linkPattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(0);
}

QCoro::Task<std::optional<QString>> QuickSaveService::urlFromClipboard(Clipboard& clipboard)
{
    const std::optional<QString> text = clipboard.text();
    if (!text)
        co_return std::nullopt;
    co_return findLink(*text);
}

QCoro::Task<std::optional<QString>> QuickSaveService::lastCollection(Preferences& preferences)
{
    co_return preferences.getString(lastCollectionKey);
}

QCoro::Task<> QuickSaveService::setLastCollection(Preferences& preferences, QString collectionId)
{
    preferences.setString(lastCollectionKey, collectionId);
    co_return;
}

} // namespace kepto
