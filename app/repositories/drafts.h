#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>

namespace kepto {

// An item to be stored as it stands, with an id chosen by the caller: storing the same
// draft again leaves the stored row as it is.
struct ItemDraft {
    QString id;
    QString collectionId;
    QString url;
    std::optional<QString> title, description, thumbnailUrl, siteName, note;
    QStringList tags;
    nlohmann::ordered_json highlights;  // null when none: an empty array would cost an allocation a link
    bool isLocked = false;
    std::optional<QString> encryptedBlob, encryptionSalt;
    // A past time is kept; a future one, or none, becomes the time of storing.
    std::optional<QDateTime> createdAt;
    std::optional<int> position;
};

// A collection to be stored with an id chosen by the caller, like ItemDraft.
struct CollectionDraft {
    QString id;
    QString name;
    QString icon;
    QString color;
    std::optional<int> position;
};

// Where an address is already saved: one live item the user can see.
struct SavedAddress {
    QString itemId;
    QString collectionId;

    bool operator==(const SavedAddress&) const = default;
};

} // namespace kepto
