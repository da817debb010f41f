#pragma once

#include "models/row_reader.h"

#include <QDateTime>
#include <QMetaType>
#include <QString>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>

namespace kepto {

// One user's membership in a shared collection: a `collection_members` row
// joined with the member's `email` and `display_name` from `profiles`.
class CollectionMember {
public:
    static inline const QString defaultRole = QStringLiteral("editor");

    // An empty record (for containers and QVariant); real ones come from fromRow().
    CollectionMember() = default;

    // Reads a member row object; throws FormatException naming the field it cannot read.
    static CollectionMember fromRow(const nlohmann::ordered_json& row);

    const QString& collectionId() const { return m_collectionId; }
    const QString& userId() const { return m_userId; }
    const QString& role() const { return m_role; }
    std::optional<QDateTime> joinedAt() const;
    const std::optional<QString>& email() const { return m_email; }
    const std::optional<QString>& displayName() const { return m_displayName; }

    friend bool operator==(const CollectionMember& a, const CollectionMember& b);
    friend size_t qHash(const CollectionMember& member, size_t seed) noexcept;

private:
    QString m_collectionId;
    QString m_userId;
    QString m_role = defaultRole;
    std::optional<Timestamp> m_joinedAt;
    std::optional<QString> m_email;
    std::optional<QString> m_displayName;
};

size_t qHash(const CollectionMember& member, size_t seed = 0) noexcept;

} // namespace kepto

template <>
struct std::hash<kepto::CollectionMember> {
    size_t operator()(const kepto::CollectionMember& member) const noexcept { return qHash(member); }
};

Q_DECLARE_METATYPE(kepto::CollectionMember)
