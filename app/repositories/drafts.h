#pragma once
// Rows written as they are, with ids chosen by the caller (imports).

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>

namespace kepto {

struct ItemDraft {
    QString id;
    QString collectionId;
    QString url;
    std::optional<QString> title, description, thumbnailUrl, siteName, note;
    QStringList tags;
    nlohmann::ordered_json highlights = nlohmann::ordered_json::array();
    bool isLocked = false;
    std::optional<QString> encryptedBlob, encryptionSalt;
    std::optional<QDateTime> createdAt;
    std::optional<int> position;
};

struct CollectionDraft {
    QString id;
    QString name;
    QString icon;
    QString color;
    std::optional<int> position;
};

struct SavedAddress {
    QString itemId;
    QString collectionId;
};

}  // namespace kepto
