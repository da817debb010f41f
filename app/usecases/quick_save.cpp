#include "usecases/quick_save.h"

#include "core/canonical_url.h"
#include "core/errors.h"
#include "platform/clipboard.h"
#include "platform/notifier.h"
#include "repositories/item_repository.h"
#include "services/preferences.h"
#include "usecases/duplicates.h"

#include <QRegularExpression>

namespace kepto {

QCoro::Task<> QuickSave::run(Clipboard& clipboard, Preferences& preferences, Notifier& notifier,
                                    ItemRepository& items)
{
    const std::optional<QString> link = co_await urlFromClipboard(clipboard);
    if (!link) {
        notifier.show(QStringLiteral("클립보드에 링크가 없어요"), QStringLiteral("먼저 저장할 링크를 복사해 주세요"));
        co_return;
    }
    const std::optional<QString> collectionId = co_await lastCollection(preferences);
    if (!collectionId) {
        notifier.show(QStringLiteral("저장할 컬렉션이 아직 없어요"),
                      QStringLiteral("Kepto에서 한 번 저장하면 그다음부터 바로 저장돼요"));
        co_return;
    }
    // Where the link was saved before, asked before this save adds one more; the save goes
    // ahead whatever the answer, and a failed lookup only leaves the hint out.
    QString savedBefore;
    try {
        savedBefore = savedPlacesText(co_await items.savedPlaces(canonicalUrl(*link)));
    } catch (...) {
    }
    std::optional<QString> failure;
    try {
        co_await items.addUnlocked(*collectionId, *link);
    } catch (...) {
        failure = userText(std::current_exception());
    }
    if (failure)
        notifier.show(QStringLiteral("저장 실패"), *failure);
    else
        notifier.show(QStringLiteral("✓ Kepto에 저장했어요"),
                      savedBefore.isEmpty() ? *link : *link + QLatin1Char('\n') + savedBefore);
}

std::optional<QString> QuickSave::findLink(const QString& text)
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

QCoro::Task<std::optional<QString>> QuickSave::urlFromClipboard(Clipboard& clipboard)
{
    const std::optional<QString> text = clipboard.text();
    if (!text)
        co_return std::nullopt;
    co_return findLink(*text);
}

QCoro::Task<std::optional<QString>> QuickSave::lastCollection(Preferences& preferences)
{
    co_return preferences.getString(lastCollectionKey);
}

QCoro::Task<> QuickSave::setLastCollection(Preferences& preferences, QString collectionId)
{
    preferences.setString(lastCollectionKey, collectionId);
    co_return;
}

} // namespace kepto
