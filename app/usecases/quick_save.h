#pragma once

#include <QString>

#include <QCoroTask>

#include <optional>

namespace kepto {

class Clipboard;
class ItemRepository;
class Notifier;
class Preferences;

// Saves the clipboard's link into the last-used collection without the window,
// and the two small helpers other parts share: finding a link on the clipboard
// and remembering the last-used collection. Keeps no state of its own.
class QuickSave {
public:
    static inline const QString lastCollectionKey = QStringLiteral("last_collection_id");

    // Saves the clipboard's first link into the last-used collection and reports the outcome
    // as a notification; a failed save is reported, not raised.
    static QCoro::Task<> run(Clipboard& clipboard, Preferences& preferences, Notifier& notifier, ItemRepository& items);

    // The first http:// or https:// link in `text`, exactly as written (trailing
    // punctuation included); none when there is none.
    static std::optional<QString> findLink(const QString& text);

    // The first link in the clipboard's plain text, or none.
    static QCoro::Task<std::optional<QString>> urlFromClipboard(Clipboard& clipboard);

    // The collection the last successful save on the save screen went into, or none.
    static QCoro::Task<std::optional<QString>> lastCollection(Preferences& preferences);
    static QCoro::Task<> setLastCollection(Preferences& preferences, QString collectionId);
};

} // namespace kepto
