/*
 * Builds a CollectionMember from one JSON row through a RowReader and defines its equality and
 * hash over the same six fields. A bad field throws out of fromRow() before a member is returned.
 */
#include "models/collection_member.h"

namespace kepto {

CollectionMember CollectionMember::fromRow(const nlohmann::ordered_json& row)
{
    const RowReader r("CollectionMember", row);
    CollectionMember member;
    member.m_collectionId = r.requiredText("collectionId", "collection_id");
    member.m_userId = r.requiredText("userId", "user_id");
    // Whatever text the row holds is accepted as the role; only a missing or null one becomes
    // defaultRole.
    member.m_role = r.textOr("role", "role", defaultRole);
    member.m_joinedAt = r.optionalTimestamp("joinedAt", "joined_at");
    member.m_email = r.optionalText("email", "email");
    member.m_displayName = r.optionalText("displayName", "display_name");
    return member;
}

std::optional<QDateTime> CollectionMember::joinedAt() const
{
    return detail::toDateTime(m_joinedAt);
}

bool operator==(const CollectionMember& a, const CollectionMember& b)
{
    return a.m_collectionId == b.m_collectionId && a.m_userId == b.m_userId && a.m_role == b.m_role
        && a.m_joinedAt == b.m_joinedAt && a.m_email == b.m_email && a.m_displayName == b.m_displayName;
}

size_t qHash(const CollectionMember& member, size_t seed) noexcept
{
    size_t h = qHashMulti(seed, member.m_collectionId, member.m_userId, member.m_role);
    // Optional fields go through hashOptional(), which mixes in a 0 for an absent value and the
    // value's hash plus 1 for a present one.
    h = detail::hashOptional(member.m_joinedAt, h);
    h = detail::hashOptional(member.m_email, h);
    return detail::hashOptional(member.m_displayName, h);
}

} // namespace kepto
