#pragma once

#include "models/row_reader.h"

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>

namespace kepto {

// One saved link: an immutable row of the `items` table.
class Item {
public:
    // An empty record (for containers and QVariant); real ones come from fromRow().
    Item() = default;

    // Reads an `items` row object; throws FormatException naming the field it cannot read.
    static Item fromRow(const nlohmann::ordered_json& row);

    const QString& id() const { return m_id; }
    const QString& collectionId() const { return m_collectionId; }
    const QString& createdBy() const { return m_createdBy; }
    const QString& url() const { return m_url; }
    const std::optional<QString>& title() const { return m_title; }
    const std::optional<QString>& description() const { return m_description; }
    const std::optional<QString>& thumbnailUrl() const { return m_thumbnailUrl; }
    const std::optional<QString>& siteName() const { return m_siteName; }
    const std::optional<QString>& note() const { return m_note; }
    // A JSON array, each element exactly as the row held it.
    const nlohmann::ordered_json& highlights() const { return m_highlights; }
    const QStringList& tags() const { return m_tags; }
    bool isLocked() const { return m_isLocked; }
    const std::optional<QString>& encryptedBlob() const { return m_encryptedBlob; }
    const std::optional<QString>& encryptionSalt() const { return m_encryptionSalt; }
    qint64 position() const { return m_position; }
    std::optional<QDateTime> deletedAt() const;
    std::optional<QDateTime> createdAt() const;
    std::optional<QDateTime> updatedAt() const;

    // The highlights by their text form, as screens show them.
    QStringList highlightTexts() const;
    // A highlight's text form: a JSON string is its text, anything else its compact JSON.
    static QString highlightText(const nlohmann::ordered_json& highlight);

    friend bool operator==(const Item& a, const Item& b);
    friend size_t qHash(const Item& item, size_t seed) noexcept;

private:
    QString m_id;
    QString m_collectionId;
    QString m_createdBy;
    QString m_url;
    std::optional<QString> m_title;
    std::optional<QString> m_description;
    std::optional<QString> m_thumbnailUrl;
    std::optional<QString> m_siteName;
    std::optional<QString> m_note;
    nlohmann::ordered_json m_highlights = nlohmann::ordered_json::array();
    QStringList m_tags;
    bool m_isLocked = false;
    std::optional<QString> m_encryptedBlob;
    std::optional<QString> m_encryptionSalt;
    qint64 m_position = 0;
    std::optional<Timestamp> m_deletedAt;
    std::optional<Timestamp> m_createdAt;
    std::optional<Timestamp> m_updatedAt;
};

size_t qHash(const Item& item, size_t seed = 0) noexcept;

} // namespace kepto

template <>
struct std::hash<kepto::Item> {
    size_t operator()(const kepto::Item& item) const noexcept { return qHash(item); }
};

Q_DECLARE_METATYPE(kepto::Item)
