#pragma once

#include "models/item.h"
#include "repositories/drafts.h"
#include "repositories/duplicates.h"
#include "repositories/keyset_page.h"
#include "services/og_metadata_service.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <nlohmann/json.hpp>

#include <optional>

namespace kepto {

class SupabaseService;

// Reads, adds, changes, deletes, searches, locks and unlocks saved items; stateless,
// every call goes to the backend.
class ItemRepository {
public:
    explicit ItemRepository(SupabaseService& supabase);

    // A collection's live items (locked ones included), by position, newest first among
    // equals, then by id: up to `limit` of them after `after` (from the top when none).
    QCoro::Task<Page<Item>> listPage(QString collectionId, std::optional<PageKey> after = std::nullopt,
                                     int limit = kPageSize) const;
    // All of a collection's live items in the same order, read page by page.
    QCoro::Task<QList<Item>> listByCollection(QString collectionId) const;
    // One item, deleted or not; an error when there is no such row.
    QCoro::Task<Item> getById(QString id) const;
    // Downloads the page's metadata and saves the link ("로그인이 필요합니다" when signed out).
    QCoro::Task<Item> addUnlocked(QString collectionId, QString url, std::optional<QString> note = std::nullopt,
                                  QStringList tags = {}) const;
    // Sets the note; none clears it.
    QCoro::Task<Item> updateNote(QString itemId, std::optional<QString> note) const;
    // Marks the item deleted on the backend (soft_delete_item); lists no longer show it.
    QCoro::Task<> softDelete(QString itemId) const;
    // Live, unlocked items whose title, note, description, site name or address contains the
    // text (any case; "%" and "_" keep their pattern meaning), newest first, then items carrying
    // the text as a whole tag; each item once. Blank text: empty list, no request.
    QCoro::Task<QList<Item>> search(QString text) const;

    // Saves a link whose title and note are encrypted under `password` from the start.
    // The page is downloaded before the key is derived; nothing is written before the insert.
    QCoro::Task<Item> addLocked(QString collectionId, QString url, QString password,
                                std::optional<QString> note = std::nullopt, QStringList tags = {}) const;
    // Encrypts the item's title, note and highlights (as held by the caller) and blanks them in
    // the row. An item that is already locked is refused ("이미 잠긴 항목입니다"), so an existing
    // blob is never replaced by one made from blanked columns.
    QCoro::Task<Item> lockItem(Item item, QString password) const;
    // The decrypted {"title","note","highlights"} of a locked item; nothing is written.
    // "잠긴 항목이 아닙니다" for an item without a blob; EncryptionException for a wrong password.
    QCoro::Task<nlohmann::ordered_json> unlock(Item item, QString password) const;
    // Decrypts and writes title, note and highlights back in clear, dropping the blob.
    // A wrong password fails before any request.
    QCoro::Task<Item> unlockItemPermanently(Item item, QString password) const;

    // Drafts per request and body size that keep one insertDrafts well within what the
    // backend takes (localbase reads bodies up to 8 MB) and its statement time limit.
    static constexpr int kDraftBatchRows = 500;
    static constexpr qsizetype kDraftBatchBytes = 2 * 1024 * 1024;
    // The drafts cut, in order, into batches of at most `maxRows` drafts and about
    // `maxBytes` of request body each (a draft larger than that alone in its batch).
    static QList<QList<ItemDraft>> inBatches(QList<ItemDraft> drafts, int maxRows = kDraftBatchRows,
                                             qsizetype maxBytes = kDraftBatchBytes);

    // Stores the drafts as they are, in one request, as the signed-in user's. A draft whose
    // id is already stored is left as it is, so storing the same drafts again adds nothing.
    // No request for none. A draft's creation time is kept only when it lies in the past.
    // Ids are the caller's to make fresh (and to keep, to resume): an id taken anywhere,
    // by anyone's row, is skipped without a word. Each collection written to is reported
    // once through SupabaseService::itemSaved.
    QCoro::Task<> insertDrafts(QList<ItemDraft> drafts) const;
    // Where each of these canonical addresses is already saved, among the live items the
    // user can see (their own collections and the shared ones they belong to); addresses
    // saved nowhere are missing from the answer. Any number, asked a thousand at a time.
    QCoro::Task<QHash<QString, SavedAddress>> findSaved(QStringList canonicalUrls) const;
    // Writes a page's details into an item: description, picture and site name where the
    // page gave them, and the title as well when `setTitle`. Nothing given, no request.
    QCoro::Task<> fillDetails(QString itemId, OgMetadata details, bool setTitle) const;

    // Where one canonical address is saved among the live items the user can see (live
    // collections only), newest first, at most `limit` of them. Blank address: none, no request.
    QCoro::Task<QList<SavedPlace>> savedPlaces(QString canonicalUrl, int limit = 50) const;
    // Rows per page of duplicates: within the 1,000 rows one answer may hold.
    static constexpr int kDuplicatePageRows = 500;
    // The user's live items whose canonical address another of them shares, group by group
    // (the group with the newest item first), each group newest first; up to `limit` items
    // after `after`. A group may continue on the next page.
    QCoro::Task<DuplicatePage> duplicatesPage(std::optional<DuplicateKey> after = std::nullopt,
                                              int limit = kDuplicatePageRows) const;
    // Keeps `keepId` with the tags, notes and highlights of `otherIds` added and deletes those,
    // in one transaction; returns the kept item. Refused as a whole, with a Korean StateError,
    // when an item is gone or not the user's to change, locked, or saved under another address.
    QCoro::Task<Item> mergeDuplicates(QString keepId, QStringList otherIds) const;

private:
    SupabaseService* m_supabase;
};

} // namespace kepto
