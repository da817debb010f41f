/*
 * Builds an Item from one JSON row, turns its highlights into display text, and defines equality
 * and hashing. RowReader does the type checks, so an Item from fromRow() has m_highlights as an
 * array of bounded depth, which the recursive comparing and hashing in json_value rely on.
 */
#include "models/item.h"

namespace kepto {

Item Item::fromRow(const nlohmann::ordered_json& row)
{
    const RowReader r("Item", row);
    Item item;
    item.m_id = r.requiredText("id", "id");
    item.m_collectionId = r.requiredText("collectionId", "collection_id");
    item.m_createdBy = r.requiredText("createdBy", "created_by");
    item.m_url = r.requiredText("url", "url");
    item.m_title = r.optionalText("title", "title");
    item.m_description = r.optionalText("description", "description");
    item.m_thumbnailUrl = r.optionalText("thumbnailUrl", "thumbnail_url");
    item.m_siteName = r.optionalText("siteName", "site_name");
    item.m_note = r.optionalText("note", "note");
    // Elements of any JSON type are kept here, whereas the tags below must each be a text or the
    // whole row is refused.
    item.m_highlights = r.jsonList("highlights", "highlights");
    item.m_tags = r.textList("tags", "tags");
    item.m_isLocked = r.boolOr("isLocked", "is_locked", false);
    // The two encryption fields are read independently of is_locked: a locked row without them, or
    // an unlocked one with them, is still accepted.
    item.m_encryptedBlob = r.optionalText("encryptedBlob", "encrypted_blob");
    item.m_encryptionSalt = r.optionalText("encryptionSalt", "encryption_salt");
    item.m_position = r.integerOr("position", "position", 0);
    item.m_deletedAt = r.optionalTimestamp("deletedAt", "deleted_at");
    item.m_createdAt = r.optionalTimestamp("createdAt", "created_at");
    item.m_updatedAt = r.optionalTimestamp("updatedAt", "updated_at");
    return item;
}

std::optional<QDateTime> Item::deletedAt() const { return detail::toDateTime(m_deletedAt); }
std::optional<QDateTime> Item::createdAt() const { return detail::toDateTime(m_createdAt); }
std::optional<QDateTime> Item::updatedAt() const { return detail::toDateTime(m_updatedAt); }

QStringList Item::highlightTexts() const
{
    QStringList texts;
    // An element yields exactly one text, so index i in the result matches index i in
    // m_highlights.
    texts.reserve(qsizetype(m_highlights.size()));
    for (const auto& highlight : m_highlights)
        texts.append(highlightText(highlight));
    return texts;
}

QString Item::highlightText(const nlohmann::ordered_json& highlight)
{
    return json_value::textForm(highlight);
}

bool operator==(const Item& a, const Item& b)
{
    // Highlights go through json_value::equal() because ordered_json's own comparison would treat
    // objects with reordered keys as different.
    return a.m_id == b.m_id && a.m_collectionId == b.m_collectionId && a.m_createdBy == b.m_createdBy
        && a.m_url == b.m_url && a.m_title == b.m_title && a.m_description == b.m_description
        && a.m_thumbnailUrl == b.m_thumbnailUrl && a.m_siteName == b.m_siteName && a.m_note == b.m_note
        && json_value::equal(a.m_highlights, b.m_highlights) && a.m_tags == b.m_tags
        && a.m_isLocked == b.m_isLocked && a.m_encryptedBlob == b.m_encryptedBlob
        && a.m_encryptionSalt == b.m_encryptionSalt && a.m_position == b.m_position
        && a.m_deletedAt == b.m_deletedAt && a.m_createdAt == b.m_createdAt && a.m_updatedAt == b.m_updatedAt;
}

size_t qHash(const Item& item, size_t seed) noexcept
{
    using detail::hashOptional;
    // Hashes the fields that operator== compares; hashing one that it ignores would give equal
    // items different hashes.
    size_t h = qHashMulti(seed, item.m_id, item.m_collectionId, item.m_createdBy, item.m_url, item.m_tags,
                          item.m_isLocked, item.m_position);
    for (const auto* text : {&item.m_title, &item.m_description, &item.m_thumbnailUrl, &item.m_siteName,
                             &item.m_note, &item.m_encryptedBlob, &item.m_encryptionSalt})
        h = hashOptional(*text, h);
    // Must be json_value::hash(), the partner of the comparison used in operator==, so that
    // reordered keys inside a highlight leave the hash unchanged.
    h = json_value::hash(item.m_highlights, h);
    for (const auto* time : {&item.m_deletedAt, &item.m_createdAt, &item.m_updatedAt})
        h = hashOptional(*time, h);
    return h;
}

} // namespace kepto
