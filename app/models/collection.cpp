/*
 * Builds a Collection from one JSON row and gives it equality and a hash. fromRow() passes each
 * column through a RowReader, which throws on the first field it cannot read, so a caller gets a
 * fully read record or none. Equality and hashing work on the stored Timestamps, while the date
 * getters convert those to QDateTime at each call.
 */
#include "models/collection.h"

namespace kepto {

Collection Collection::fromRow(const nlohmann::ordered_json& row)
{
    const RowReader r("Collection", row);
    Collection collection;
    collection.m_id = r.requiredText("id", "id");
    collection.m_ownerId = r.requiredText("ownerId", "owner_id");
    collection.m_name = r.requiredText("name", "name");
    // A missing or null icon becomes the default, but an empty text is kept as it is and a value
    // of another type throws.
    collection.m_icon = r.textOr("icon", "icon", defaultIcon);
    collection.m_color = r.textOr("color", "color", defaultColor);
    collection.m_isShared = r.boolOr("isShared", "is_shared", false);
    collection.m_isLocked = r.boolOr("isLocked", "is_locked", false);
    collection.m_position = r.integerOr("position", "position", 0);
    collection.m_itemsCount = r.integerOr("itemsCount", "items_count", 0);
    collection.m_deletedAt = r.optionalTimestamp("deletedAt", "deleted_at");
    collection.m_createdAt = r.optionalTimestamp("createdAt", "created_at");
    collection.m_updatedAt = r.optionalTimestamp("updatedAt", "updated_at");
    return collection;
}

std::optional<QDateTime> Collection::deletedAt() const { return detail::toDateTime(m_deletedAt); }
std::optional<QDateTime> Collection::createdAt() const { return detail::toDateTime(m_createdAt); }
std::optional<QDateTime> Collection::updatedAt() const { return detail::toDateTime(m_updatedAt); }

// Covers every field, so two readings of one row differ once its position changes. A field added
// here needs a look at qHash() too.
bool operator==(const Collection& a, const Collection& b)
{
    return a.m_id == b.m_id && a.m_ownerId == b.m_ownerId && a.m_name == b.m_name && a.m_icon == b.m_icon
        && a.m_color == b.m_color && a.m_isShared == b.m_isShared && a.m_isLocked == b.m_isLocked
        && a.m_position == b.m_position && a.m_itemsCount == b.m_itemsCount && a.m_deletedAt == b.m_deletedAt
        && a.m_createdAt == b.m_createdAt && a.m_updatedAt == b.m_updatedAt;
}

size_t qHash(const Collection& collection, size_t seed) noexcept
{
    size_t h = qHashMulti(seed, collection.m_id, collection.m_ownerId, collection.m_name, collection.m_icon,
                          collection.m_color, collection.m_isShared, collection.m_isLocked, collection.m_position,
                          collection.m_itemsCount);
    // The result of one step seeds the next, so which column holds a time matters.
    for (const auto* time : {&collection.m_deletedAt, &collection.m_createdAt, &collection.m_updatedAt})
        h = detail::hashOptional(*time, h);
    return h;
}

} // namespace kepto
