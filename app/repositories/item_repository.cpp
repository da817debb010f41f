/*
 * Stores, reads, locks, searches and merges saved links through table requests and server
 * procedures. A link added by hand gets its page details from OgMetadataService before the insert,
 * and locking moves title, note and highlights into an encrypted blob while those columns are
 * blanked. Unlocking for good reverses this: decrypt first, then one update restores the columns
 * and drops the blob. Bulk work is bounded: inBatches cuts drafts into lists insertDrafts can send
 * one at a time, and findSaved splits its own lookups. Inserts announce the collections they
 * touched through the service's itemSaved signal, once the request has succeeded.
 */
#include "repositories/item_repository.h"

#include "core/errors.h"
#include "repositories/rows.h"
#include "services/encryption_service.h"
#include "services/og_metadata_service.h"
#include "services/supabase_service.h"

#include "supabase/errors.h"

#include <QSet>

#include <algorithm>

namespace kepto {

using rows::Json;

namespace {

const QString kItems = QStringLiteral("items");

// Each item only the first time its id is met, in the given order.
QList<Item> uniqueById(const QList<Item>& items)
{
    QList<Item> unique;
    QSet<QString> seen;
    for (const Item& item : items) {
        if (!seen.contains(item.id())) {
            seen.insert(item.id());
            unique.append(item);
        }
    }
    return unique;
}

// Addresses per lookup: the procedure's answer (one row per address) stays within the
// 1,000 rows one answer may hold, and the body well within what the server takes.
constexpr int kLookupAddresses = 1000;
// Counted at three bytes per UTF-16 unit, this allows 349,525 units in a batch. The row limit is
// therefore reached first unless 1,000 addresses average more than about 349 units.
constexpr qsizetype kLookupBytes = 1024 * 1024;

Json draftRow(const ItemDraft& draft, const QString& userId)
{
    // Every row carries the same keys (the server reads the first row's keys for all).
    // No time and no position are sent as null and 0: the backend then takes the time of
    // the insert, and 0 is the column's default.
    Json row = Json::object();
    row["id"] = rows::text(draft.id);
    row["collection_id"] = rows::text(draft.collectionId);
    row["created_by"] = rows::text(userId);
    row["url"] = rows::text(draft.url);
    row["title"] = rows::textOrNull(draft.title);
    row["description"] = rows::textOrNull(draft.description);
    row["thumbnail_url"] = rows::textOrNull(draft.thumbnailUrl);
    row["site_name"] = rows::textOrNull(draft.siteName);
    row["note"] = rows::textOrNull(draft.note);
    // A draft without highlights holds null, while the row is sent an empty list, the same value
    // the other inserts use.
    row["highlights"] = draft.highlights.is_array() ? draft.highlights : Json::array();
    row["tags"] = rows::textList(draft.tags);
    row["is_locked"] = draft.isLocked;
    row["encrypted_blob"] = rows::textOrNull(draft.encryptedBlob);
    row["encryption_salt"] = rows::textOrNull(draft.encryptionSalt);
    // Sent in UTC with milliseconds, so the time zone of the draft does not matter: 09:00 at
    // +09:00 goes out as 00:00:00.000Z. An invalid time is treated like a missing one.
    row["created_at"] = draft.createdAt && draft.createdAt->isValid()
        ? rows::text(draft.createdAt->toUTC().toString(Qt::ISODateWithMs))
        : Json();
    row["position"] = draft.position.value_or(0);
    return row;
}

// A whole collection is read at once only by callers that need it all (tests, the demo
// seed); the screens read pages.
constexpr int kMaxListedItems = 100000;

// The common start of both collection listings, so that paged and complete reads agree on which
// items count as live. Order and limit are left to the page readers.
supa::FilterBuilder liveItemsOf(supa::Client& client, const QString& collectionId)
{
    return client.from(kItems)
        .select(QStringLiteral("*"))
        .eq(QStringLiteral("collection_id"), collectionId)
        .is(QStringLiteral("deleted_at"), nullptr);
}

QList<Item> readItems(const Json& answer) { return rows::readList<Item>(answer, "items", &Item::fromRow); }

// The private part of an item, in the key order the blob format fixes.
Json lockedContent(const Json& title, const Json& note, const Json& highlights)
{
    Json content = Json::object();
    content["title"] = title;
    content["note"] = note;
    content["highlights"] = highlights;
    return content;
}

} // namespace

ItemRepository::ItemRepository(SupabaseService& supabase)
    : m_supabase(&supabase)
{
}

QCoro::Task<Page<Item>> ItemRepository::listPage(QString collectionId, std::optional<PageKey> after, int limit) const
{
    supa::Client& client = m_supabase->client();
    rows::RawPage page = co_await rows::readPage(liveItemsOf(client, collectionId), std::move(after), limit);
    co_return Page<Item>{readItems(page.rows), std::move(page.next)};
}

QCoro::Task<QList<Item>> ItemRepository::listByCollection(QString collectionId) const
{
    supa::Client& client = m_supabase->client();
    const Json answer = co_await rows::readAllPages(liveItemsOf(client, collectionId), "items", kMaxListedItems);
    co_return readItems(answer);
}

// Has no filter on deleted_at, unlike the listings, so an item marked as deleted can still be read
// by its id. Asking for a single row makes a missing id an error rather than an empty result.
QCoro::Task<Item> ItemRepository::getById(QString id) const
{
    supa::Client& client = m_supabase->client();
    const Json row =
        co_await client.from(kItems).select(QStringLiteral("*")).eq(QStringLiteral("id"), id).single().execute();
    co_return Item::fromRow(row);
}

QCoro::Task<Item> ItemRepository::addUnlocked(QString collectionId, QString url, std::optional<QString> note,
                                              QStringList tags) const
{
    // Asked before the download, so that a signed-out user gets the error at once instead of after
    // waiting for the page.
    const QString userId = m_supabase->requireUserId();
    supa::Client& client = m_supabase->client();
    const OgMetadata metadata = co_await OgMetadataService::fetch(url);

    Json values = Json::object();
    values["collection_id"] = rows::text(collectionId);
    values["created_by"] = rows::text(userId);
    values["url"] = rows::text(url);
    values["title"] = rows::textOrNull(metadata.title);
    values["description"] = rows::textOrNull(metadata.description);
    values["thumbnail_url"] = rows::textOrNull(metadata.thumbnailUrl);
    values["site_name"] = rows::textOrNull(metadata.siteName);
    values["note"] = rows::textOrNull(note);
    values["highlights"] = Json::array();
    values["tags"] = rows::textList(tags);
    values["is_locked"] = false;
    const Json row = co_await client.from(kItems).insert(values).select().single().execute();
    // Emitted only after the insert has returned; a failed request throws above and listeners hear
    // nothing.
    emit m_supabase->itemSaved(collectionId);
    co_return Item::fromRow(row);
}

QCoro::Task<Item> ItemRepository::updateNote(QString itemId, std::optional<QString> note) const
{
    supa::Client& client = m_supabase->client();
    Json values = Json::object();
    // No note is sent as null and clears the stored one; the key is not left out, because the
    // update would then change nothing.
    values["note"] = rows::textOrNull(note);
    const Json row =
        co_await client.from(kItems).update(values).eq(QStringLiteral("id"), itemId).select().single().execute();
    co_return Item::fromRow(row);
}

QCoro::Task<> ItemRepository::softDelete(QString itemId) const
{
    supa::Client& client = m_supabase->client();
    Json params = Json::object();
    params["p_item_id"] = rows::text(itemId);
    co_await client.rpc(QStringLiteral("soft_delete_item"), params).execute();
}

QCoro::Task<QList<Item>> ItemRepository::search(QString text) const
{
    // Blank input is answered with an empty list before the sign-in check, so clearing the search
    // field neither sends a request nor raises an error.
    const QString query = text.trimmed();
    if (query.isEmpty())
        co_return QList<Item>();
    m_supabase->requireUserId();
    supa::Client& client = m_supabase->client();

    // One procedure runs both matches (text, then whole tags) where the database can use
    // its indexes; under row security two filtered table reads scanned every row. The
    // procedure builds the pattern itself, so '%', '_' and '*' typed by the user keep
    // their pattern meaning and no filter syntax is involved.
    Json params = Json::object();
    params["p_query"] = rows::text(query);
    const Json answer = co_await client.rpc(QStringLiteral("search_items"), params).execute();
    // Already merged and ranked; the merge only guards against a repeated row.
    co_return uniqueById(readItems(answer));
}

QCoro::Task<Item> ItemRepository::addLocked(QString collectionId, QString url, QString password,
                                            std::optional<QString> note, QStringList tags) const
{
    const QString userId = m_supabase->requireUserId();
    supa::Client& client = m_supabase->client();
    // The download comes first: the key derivation is the slow step and should not be wasted
    // on nothing, and a failed download is no failure anyway.
    const OgMetadata metadata = co_await OgMetadataService::fetch(url);
    // The title is encrypted together with the note, and the plain columns for both are sent as
    // null below. Address, description, thumbnail, site name and tags stay in ordinary columns, so
    // lists can show them without the password.
    const QString blob = co_await EncryptionService::encrypt(
        password, lockedContent(rows::textOrNull(metadata.title), rows::textOrNull(note), Json::array()));

    Json values = Json::object();
    values["collection_id"] = rows::text(collectionId);
    values["created_by"] = rows::text(userId);
    values["url"] = rows::text(url);
    values["title"] = nullptr;
    values["description"] = rows::textOrNull(metadata.description);
    values["thumbnail_url"] = rows::textOrNull(metadata.thumbnailUrl);
    values["site_name"] = rows::textOrNull(metadata.siteName);
    values["note"] = nullptr;
    values["highlights"] = Json::array();
    values["tags"] = rows::textList(tags);
    values["is_locked"] = true;
    values["encrypted_blob"] = rows::text(blob);
    const Json row = co_await client.from(kItems).insert(values).select().single().execute();
    emit m_supabase->itemSaved(collectionId);
    co_return Item::fromRow(row);
}

QCoro::Task<Item> ItemRepository::lockItem(Item item, QString password) const
{
    // The row of a locked item holds blanks; encrypting those would destroy the real content.
    if (item.isLocked() || item.encryptedBlob())
        throw StateError(QStringLiteral("이미 잠긴 항목입니다"));
    supa::Client& client = m_supabase->client();
    const QString blob = co_await EncryptionService::encrypt(
        password, lockedContent(rows::textOrNull(item.title()), rows::textOrNull(item.note()), item.highlights()));

    // The blob and the blanked columns travel in one update, so there is no moment at which the
    // row has lost its content without holding the blob. Encryption has finished by then; if it
    // throws, the row is untouched.
    Json values = Json::object();
    values["is_locked"] = true;
    values["encrypted_blob"] = rows::text(blob);
    values["title"] = nullptr;
    values["note"] = nullptr;
    values["highlights"] = Json::array();
    const Json row =
        co_await client.from(kItems).update(values).eq(QStringLiteral("id"), item.id()).select().single().execute();
    co_return Item::fromRow(row);
}

// Returns the decrypted content without changing the stored row. Both the flag and the blob must
// be present, since a flag alone leaves nothing to decrypt.
QCoro::Task<Json> ItemRepository::unlock(Item item, QString password) const
{
    if (!item.isLocked() || !item.encryptedBlob())
        throw StateError(QStringLiteral("잠긴 항목이 아닙니다"));
    co_return co_await EncryptionService::decrypt(*item.encryptedBlob(), password);
}

QCoro::Task<Item> ItemRepository::unlockItemPermanently(Item item, QString password) const
{
    // The pointer and the id are copied before the wait: the item is moved into unlock, and after
    // the wait the code works from locals alone.
    SupabaseService* supabase = m_supabase;
    const QString itemId = item.id();
    const Json content = co_await unlock(std::move(item), std::move(password));

    // A missing or null list becomes an empty one. Any other type throws before the update is
    // sent, so the row stays locked with its blob intact.
    Json highlights = Json::array();
    if (const auto it = content.find("highlights"); it != content.end() && !it->is_null()) {
        if (!it->is_array())
            throw FormatException(QStringLiteral("highlights: expected a list, found %1")
                                      .arg(QString::fromLatin1(it->type_name())));
        highlights = *it;
    }
    // Clearing the blob is part of the same update that writes the content back, because from here
    // on the blob would be the only other copy. A title or note absent from the content is written
    // as null.
    Json values = Json::object();
    values["is_locked"] = false;
    values["encrypted_blob"] = nullptr;
    values["title"] = content.value("title", Json());
    values["note"] = content.value("note", Json());
    values["highlights"] = highlights;
    const Json row =
        co_await supabase->client().from(kItems).update(values).eq(QStringLiteral("id"), itemId).select().single().execute();
    co_return Item::fromRow(row);
}

// Splits the drafts in order, keeping each batch within both limits. Sizes are estimates, and a
// draft larger than maxBytes is not rejected but gets a batch to itself, so a batch can exceed the
// limit only when it holds a single draft.
QList<QList<ItemDraft>> ItemRepository::inBatches(QList<ItemDraft> drafts, int maxRows, qsizetype maxBytes)
{
    // An upper bound of a draft's share of the body: text as UTF-8 (at most 3 bytes per
    // UTF-16 unit, escapes aside), plus keys, ids and punctuation.
    const auto bytesOf = [](const ItemDraft& d) {
        // For a draft with a 100-unit address and nothing else the estimate is 100 * 3 + 4 * 2 +
        // 400 = 708 bytes, the 4 being the length of the dumped "null". Each tag adds three units
        // for its quotes and comma.
        qsizetype units = d.url.size() + d.title.value_or(QString()).size() + d.description.value_or(QString()).size()
            + d.thumbnailUrl.value_or(QString()).size() + d.siteName.value_or(QString()).size()
            + d.note.value_or(QString()).size() + d.encryptedBlob.value_or(QString()).size()
            + d.encryptionSalt.value_or(QString()).size();
        for (const QString& tag : d.tags)
            units += tag.size() + 3;
        return units * 3 + qsizetype(d.highlights.dump().size()) * 2 + 400;
    };
    QList<QList<ItemDraft>> batches;
    qsizetype bytes = 0;
    for (ItemDraft& draft : drafts) {
        const qsizetype size = bytesOf(draft);
        // With maxRows 2 and maxBytes 2000, three drafts of 708 bytes give batches of two and one,
        // by the row limit; with maxBytes 1000 each stands alone, as 1416 is too much. A maxRows
        // below 1 counts as 1.
        if (batches.isEmpty() || batches.last().size() >= std::max(1, maxRows)
            || (!batches.last().isEmpty() && bytes + size > maxBytes)) {
            batches.append(QList<ItemDraft>());
            bytes = 0;
        }
        batches.last().append(std::move(draft));
        bytes += size;
    }
    return batches;
}

// Sends all the drafts in one request and does not split them itself; a long list should go
// through inBatches first.
QCoro::Task<> ItemRepository::insertDrafts(QList<ItemDraft> drafts) const
{
    if (drafts.isEmpty())
        co_return;
    const QString userId = m_supabase->requireUserId();
    SupabaseService* supabase = m_supabase;
    Json body = Json::array();
    // Each collection once, in the order first met, so that 500 drafts for one collection cause
    // one itemSaved signal and not 500. The signal also goes out when the rows were already stored
    // and the backend skipped them.
    QStringList collections;
    for (const ItemDraft& draft : drafts) {
        body.push_back(draftRow(draft, userId));
        if (!collections.contains(draft.collectionId))
            collections.append(draft.collectionId);
    }
    co_await supabase->client().from(kItems).upsert(body, QStringLiteral("id"), true).execute();
    for (const QString& collectionId : collections)
        emit supabase->itemSaved(collectionId);
}

// Looks the addresses up in batches, one after the other, and gathers the hits in one map. An
// address that is not saved has no entry. A failure in a later batch throws and discards the
// earlier hits.
QCoro::Task<QHash<QString, SavedAddress>> ItemRepository::findSaved(QStringList canonicalUrls) const
{
    QHash<QString, SavedAddress> saved;
    canonicalUrls.removeDuplicates();
    if (canonicalUrls.isEmpty())
        co_return saved;
    m_supabase->requireUserId();
    SupabaseService* supabase = m_supabase;

    qsizetype next = 0;
    while (next < canonicalUrls.size()) {
        Json batch = Json::array();
        qsizetype bytes = 0;
        // The first address of a batch is taken whatever its size, so next moves forward on each
        // round and the outer loop ends. With 2,500 short addresses the batches hold 1,000, 1,000
        // and 500.
        while (next < canonicalUrls.size() && batch.size() < std::size_t(kLookupAddresses)
               && (batch.empty() || bytes + canonicalUrls.at(next).size() * 3 <= kLookupBytes)) {
            bytes += canonicalUrls.at(next).size() * 3; // UTF-16 units to UTF-8 bytes, at most
            batch.push_back(rows::text(canonicalUrls.at(next)));
            ++next;
        }
        Json params = Json::object();
        params["p_canonical_urls"] = std::move(batch);
        const Json answer = co_await supabase->client().rpc(QStringLiteral("find_saved"), params).execute();
        rows::requireList(answer, "find_saved");
        for (const Json& row : answer) {
            const auto address = rows::optionalTextCell(row, "canonical_url", "find_saved");
            const auto itemId = rows::optionalTextCell(row, "item_id", "find_saved");
            const auto collectionId = rows::optionalTextCell(row, "collection_id", "find_saved");
            if (!address || !itemId || !collectionId)
                throw FormatException(QStringLiteral("find_saved: a row without its address, item or collection"));
            // Keyed by the address as the procedure returns it, so callers must look it up in the
            // same canonical form. Should an address come back twice, the later row wins.
            saved.insert(*address, SavedAddress{*itemId, *collectionId});
        }
    }
    co_return saved;
}

QCoro::Task<> ItemRepository::fillDetails(QString itemId, OgMetadata details, bool setTitle) const
{
    // Only what the page gave: a detail the file carried stays when the page has none.
    Json values = Json::object();
    // With setTitle false the stored title stays even when the page has one; the other details are
    // written whenever the page gave them.
    if (setTitle && details.title)
        values["title"] = rows::text(*details.title);
    if (details.description)
        values["description"] = rows::text(*details.description);
    if (details.thumbnailUrl)
        values["thumbnail_url"] = rows::text(*details.thumbnailUrl);
    if (details.siteName)
        values["site_name"] = rows::text(*details.siteName);
    // Nothing to write means no request at all, rather than an update with an empty body.
    if (values.empty())
        co_return;
    co_await m_supabase->client().from(kItems).update(values).eq(QStringLiteral("id"), itemId).execute();
}

namespace {

// For cells a row cannot do without: a missing value throws with the procedure's and the column's
// name, where optional cells such as the collection's name fall back to an empty text.
QString requiredCell(const Json& row, const char* key, const char* what)
{
    const std::optional<QString> value = rows::optionalTextCell(row, key, what);
    if (!value)
        throw FormatException(QStringLiteral("%1: a row without %2").arg(QLatin1String(what), QLatin1String(key)));
    return *value;
}

// Lenient on purpose of display: a missing, null or non-boolean cell reads as false and does not
// throw.
bool boolCell(const Json& row, const char* key)
{
    const auto it = row.find(key);
    return it != row.end() && it->is_boolean() && it->get<bool>();
}

} // namespace

QCoro::Task<QList<SavedPlace>> ItemRepository::savedPlaces(QString canonicalUrl, int limit) const
{
    QList<SavedPlace> places;
    if (canonicalUrl.trimmed().isEmpty())
        co_return places;
    m_supabase->requireUserId();
    Json params = Json::object();
    params["p_canonical_url"] = rows::text(canonicalUrl);
    // A limit outside the range is pulled in rather than refused: 0 becomes 1, and 5000 becomes
    // 1000.
    params["p_limit"] = std::clamp(limit, 1, 1000);
    const Json answer = co_await m_supabase->client().rpc(QStringLiteral("saved_places"), params).execute();
    rows::requireList(answer, "saved_places");
    for (const Json& row : answer) {
        places.append(SavedPlace{.itemId = requiredCell(row, "item_id", "saved_places"),
                                 .collectionId = requiredCell(row, "collection_id", "saved_places"),
                                 .collectionName = rows::optionalTextCell(row, "collection_name", "saved_places").value_or(QString()),
                                 .collectionIcon = rows::optionalTextCell(row, "collection_icon", "saved_places").value_or(QString()),
                                 .isLocked = boolCell(row, "is_locked")});
    }
    co_return places;
}

// Reads one page of groups of items that share an address, continuing after the given key. Since a
// page ends by row count, a group can be split across two pages; groupSize still tells its full
// size.
QCoro::Task<DuplicatePage> ItemRepository::duplicatesPage(std::optional<DuplicateKey> after, int limit) const
{
    m_supabase->requireUserId();
    limit = std::clamp(limit, 1, 1000);
    Json params = Json::object();
    // The four values describe one position and are sent together or not at all; without them the
    // procedure starts from the first page.
    if (after) {
        params["p_after_newest"] = rows::text(after->groupNewest);
        params["p_after_url"] = rows::text(after->groupUrl);
        params["p_after_created"] = rows::text(after->createdAt);
        params["p_after_id"] = rows::text(after->itemId);
    }
    params["p_limit"] = limit;
    const Json answer = co_await m_supabase->client().rpc(QStringLiteral("duplicate_items"), params).execute();
    rows::requireList(answer, "duplicate_items");
    DuplicatePage page;
    for (const Json& row : answer) {
        DuplicateEntry entry;
        entry.groupUrl = requiredCell(row, "group_url", "duplicate_items");
        const auto size = row.find("group_size");
        entry.groupSize = size != row.end() && size->is_number_integer() ? size->get<int>() : 0;
        // The item's own columns and the group's columns lie side by side in the same row, so the
        // model reads the row as it is.
        entry.item = Item::fromRow(row);
        entry.collectionName = rows::optionalTextCell(row, "collection_name", "duplicate_items").value_or(QString());
        entry.collectionIcon = rows::optionalTextCell(row, "collection_icon", "duplicate_items").value_or(QString());
        entry.key = DuplicateKey{requiredCell(row, "group_newest", "duplicate_items"), entry.groupUrl,
                                 requiredCell(row, "created_at", "duplicate_items"), entry.item.id()};
        page.entries.append(std::move(entry));
    }
    // A full page is taken to mean that more may follow. With a limit of 50 and exactly 100 rows,
    // the second page still carries a key and a third, empty page ends the listing. The clamp
    // above keeps limit at 1 or more, so there is a last entry whenever this holds.
    if (page.entries.size() >= limit)
        page.next = page.entries.constLast().key;
    co_return page;
}

QCoro::Task<Item> ItemRepository::mergeDuplicates(QString keepId, QStringList otherIds) const
{
    m_supabase->requireUserId();
    // The kept item must not be among those merged into it. With keepId A and others A, B, B only
    // B remains; with A alone nothing does, and the call is refused before any request.
    otherIds.removeAll(keepId);
    otherIds.removeDuplicates();
    if (otherIds.isEmpty())
        throw StateError(QStringLiteral("합칠 항목을 두 개 이상 고르세요"));
    Json params = Json::object();
    params["p_keep"] = rows::text(keepId);
    params["p_others"] = rows::textList(otherIds);
    // Declared outside the try block so that only the request is covered by it: an error while
    // reading the answer below is not mistaken for a refusal by the procedure.
    Json answer;
    try {
        answer = co_await m_supabase->client().rpc(QStringLiteral("merge_duplicates"), params).execute();
    } catch (const supa::PostgrestException& refused) {
        // The procedure's refusals, in the user's words; anything else as it came.
        if (refused.code() == u"42501")
            throw StateError(QStringLiteral("합칠 수 없는 항목이 있어요. 이미 지워졌거나 바꿀 수 없는 컬렉션에 있어요"));
        if (refused.code() == u"55000")
            throw StateError(QStringLiteral("잠긴 항목이 있어요. 잠금을 푼 뒤에 합칠 수 있어요"));
        if (refused.code() == u"22023")
            throw StateError(QStringLiteral("주소가 같은 항목끼리만 합칠 수 있어요"));
        throw;
    }
    const QList<Item> kept = readItems(answer);
    // Exactly one row is expected, the kept item after the merge. The merge request has already
    // succeeded here, so this error means an unusable answer, not that nothing was merged.
    if (kept.size() != 1)
        throw FormatException(QStringLiteral("merge_duplicates: expected the kept item, found %1 rows").arg(kept.size()));
    co_return kept.constFirst();
}

} // namespace kepto
