#pragma once

#include "core/link_health.h"
#include "models/item.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <QCoroTask>

#include <optional>

namespace kepto {

class SupabaseService;

// The link checker's results, kept per item on the backend (link_checks); stateless,
// every call goes to the backend.
class LinkHealthRepository {
public:
    explicit LinkHealthRepository(SupabaseService& supabase);

    // Up to `limit` (at most 1,000) of the signed-in user's live items that may be
    // edited, never checked or last checked at or before `checkedBefore`: never checked
    // first, then the oldest check.
    QCoro::Task<QList<LinkToCheck>> due(QDateTime checkedBefore, int limit) const;
    // Stores `next` as the item's health when what is stored was checked at
    // `expectedCheckedAt` (invalid: never checked); otherwise changes nothing and
    // answers what is stored. The check time is kept to the millisecond, and never
    // later than the backend's clock. An item the user cannot edit is an error.
    QCoro::Task<LinkRecordResult> record(QString itemId, QDateTime expectedCheckedAt, LinkHealth next) const;
    // What is kept about one item's link (status unchecked before its first check);
    // none when the user cannot see the item or it is deleted.
    QCoro::Task<std::optional<LinkHealth>> healthOf(QString itemId) const;
    // The user's live items whose link is dead, the newest verdict first, up to `limit`.
    QCoro::Task<QList<Item>> deadItems(int limit = 200) const;
    // Points a moved item at the address it moved to and records that address as
    // reached (a check found it at the end of the redirect). `health` is what the item
    // screen read; a newer check in between is left as it is. Refused for a link that
    // has not moved.
    QCoro::Task<> useMovedAddress(QString itemId, LinkHealth health) const;

private:
    SupabaseService* m_supabase;
};

} // namespace kepto
