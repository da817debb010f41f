#pragma once

#include "models/row_reader.h"

#include <QDateTime>
#include <QMetaType>
#include <QString>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>

namespace kepto {

// A named group of items: an immutable row of the `collections` table.
class Collection {
public:
    static inline const QString defaultIcon = QStringLiteral("📁");
    static inline const QString defaultColor = QStringLiteral("#6366F1");

    // An empty record (for containers and QVariant); real ones come from fromRow().
    Collection() = default;

    // Reads a `collections` row object; throws FormatException naming the field it cannot read.
    static Collection fromRow(const nlohmann::ordered_json& row);

    const QString& id() const { return m_id; }
    const QString& ownerId() const { return m_ownerId; }
    const QString& name() const { return m_name; }
    const QString& icon() const { return m_icon; }
    // "#RRGGBB" as stored; not checked here (hexColor reads it leniently).
    const QString& color() const { return m_color; }
    bool isShared() const { return m_isShared; }
    bool isLocked() const { return m_isLocked; }
    qint64 position() const { return m_position; }
    qint64 itemsCount() const { return m_itemsCount; }
    std::optional<QDateTime> deletedAt() const;
    std::optional<QDateTime> createdAt() const;
    std::optional<QDateTime> updatedAt() const;

    friend bool operator==(const Collection& a, const Collection& b);
    friend size_t qHash(const Collection& collection, size_t seed) noexcept;

private:
    QString m_id;
    QString m_ownerId;
    QString m_name;
    QString m_icon = defaultIcon;
    QString m_color = defaultColor;
    bool m_isShared = false;
    bool m_isLocked = false;
    qint64 m_position = 0;
    qint64 m_itemsCount = 0;
    std::optional<Timestamp> m_deletedAt;
    std::optional<Timestamp> m_createdAt;
    std::optional<Timestamp> m_updatedAt;
};

size_t qHash(const Collection& collection, size_t seed = 0) noexcept;

} // namespace kepto

template <>
struct std::hash<kepto::Collection> {
    size_t operator()(const kepto::Collection& collection) const noexcept { return qHash(collection); }
};

Q_DECLARE_METATYPE(kepto::Collection)
