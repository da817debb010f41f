/*
 * Passes link check results between the program and the backend, as table requests or procedure
 * calls made through one shared SupabaseService. Rows coming back go through one strict converter,
 * which turns absent values into defaults and throws on malformed ones; outgoing values take the
 * reverse path, with empty text and invalid times sent as null. A new verdict is sent together
 * with the check time the caller expects to find stored, and the answer tells whether it was
 * written. Taking over a moved address first changes the item, then stores a new verdict through
 * that same path.
 */
#include "repositories/link_health_repository.h"

#include "core/errors.h"
#include "models/timestamp.h"
#include "repositories/rows.h"
#include "services/supabase_service.h"

#include <algorithm>

namespace kepto {

using rows::Json;

namespace {

// Upper bound for the row limits that due() and deadItems() send.
constexpr int kMaxRows = 1000;

// An invalid time becomes null, the reverse of timeCell(). Others are sent in UTC with
// milliseconds: 09:00 at +09:00 goes out as 00:00:00.000Z of the same day.
Json timeOrNull(const QDateTime& time)
{
    return time.isValid() ? rows::text(time.toUTC().toString(Qt::ISODateWithMs)) : Json();
}

Json textOrNull(const QString& text) { return text.isEmpty() ? Json() : rows::text(text); }

// No text gives an invalid QDateTime, so callers test isValid(); text that does not parse throws
// instead of passing for "no time".
QDateTime timeCell(const Json& row, const char* key, const char* what)
{
    const std::optional<QString> text = rows::optionalTextCell(row, key, what);
    if (!text)
        return {};
    const std::optional<Timestamp> time = Timestamp::parse(*text);
    if (!time)
        throw FormatException(QStringLiteral("%1.%2: not a time: %3").arg(QLatin1String(what), QLatin1String(key), *text));
    return time->dateTime().toUTC();
}

// A missing or null count is 0 and a negative one is raised to 0, so -3 reads as 0. A number
// written as 2.0 is refused, because JSON holds it as a float.
int countCell(const Json& row, const char* key, const char* what)
{
    const auto it = row.find(key);
    if (it == row.end() || it->is_null())
        return 0;
    if (!it->is_number_integer())
        throw FormatException(QStringLiteral("%1.%2: expected a whole number").arg(QLatin1String(what), QLatin1String(key)));
    return std::max(0, it->get<int>());
}

// A link_checks row (or a procedure's row of the same columns); a row without a
// status is an item never checked.
LinkHealth healthFromRow(const Json& row, const char* what)
{
    LinkHealth health;
    const std::optional<QString> status = rows::optionalTextCell(row, "status", what);
    if (!status)
        return health;
    // An unknown status throws instead of falling back to unchecked. In due() a single such row
    // fails the whole list.
    const std::optional<LinkStatus> known = linkStatusFromName(*status);
    if (!known)
        throw FormatException(QStringLiteral("%1.status: unknown %2").arg(QLatin1String(what), *status));
    health.status = *known;
    health.checkedAt = timeCell(row, "checked_at", what);
    health.lastError = rows::optionalTextCell(row, "last_error", what).value_or(QString());
    health.failureCount = countCell(row, "failure_count", what);
    health.nameFailureCount = countCell(row, "name_failure_count", what);
    health.firstFailureAt = timeCell(row, "first_failure_at", what);
    health.lastFailureAt = timeCell(row, "last_failure_at", what);
    health.movedTo = rows::optionalTextCell(row, "moved_to", what).value_or(QString());
    return health;
}

QString requiredText(const Json& row, const char* key, const char* what)
{
    const std::optional<QString> text = rows::optionalTextCell(row, key, what);
    if (!text)
        throw FormatException(QStringLiteral("%1: a row without %2").arg(QLatin1String(what), QLatin1String(key)));
    return *text;
}

} // namespace

LinkHealthRepository::LinkHealthRepository(SupabaseService& supabase)
    : m_supabase(&supabase)
{
}

// Rows without an item id or address throw, whereas one without a status is returned as an
// unchecked link.
QCoro::Task<QList<LinkToCheck>> LinkHealthRepository::due(QDateTime checkedBefore, int limit) const
{
    m_supabase->requireUserId();
    Json params = Json::object();
    params["p_checked_before"] = timeOrNull(checkedBefore);
    // Out-of-range limits are adjusted, not refused: -5 is sent as 0 and 5000 as 1000.
    params["p_limit"] = std::clamp(limit, 0, kMaxRows);
    const Json answer = co_await m_supabase->client().rpc(QStringLiteral("link_checks_due"), params).execute();
    rows::requireList(answer, "link_checks_due");
    QList<LinkToCheck> links;
    for (const Json& row : answer) {
        links.append(LinkToCheck{requiredText(row, "item_id", "link_checks_due"), requiredText(row, "url", "link_checks_due"),
                                 healthFromRow(row, "link_checks_due")});
    }
    co_return links;
}

QCoro::Task<LinkRecordResult> LinkHealthRepository::record(QString itemId, QDateTime expectedCheckedAt,
                                                           LinkHealth next) const
{
    m_supabase->requireUserId();
    // Unchecked is expressed by the absence of a status when rows are read, so it is refused here
    // before any request.
    if (next.status == LinkStatus::unchecked)
        throw StateError(QStringLiteral("an unchecked link has no verdict to store"));
    Json params = Json::object();
    params["p_item_id"] = rows::text(itemId);
    params["p_expected_checked_at"] = timeOrNull(expectedCheckedAt);
    params["p_status"] = rows::text(linkStatusName(next.status));
    params["p_checked_at"] = timeOrNull(next.checkedAt);
    params["p_last_error"] = textOrNull(next.lastError);
    params["p_failure_count"] = next.failureCount;
    params["p_name_failure_count"] = next.nameFailureCount;
    params["p_first_failure_at"] = timeOrNull(next.firstFailureAt);
    params["p_last_failure_at"] = timeOrNull(next.lastFailureAt);
    params["p_moved_to"] = textOrNull(next.movedTo);
    const Json answer = co_await m_supabase->client().rpc(QStringLiteral("record_link_check"), params).execute();
    rows::requireList(answer, "record_link_check");
    if (answer.size() != 1 || !answer.front().is_object())
        throw FormatException(QStringLiteral("record_link_check: expected one row"));
    const Json& row = answer.front();
    const auto written = row.find("written");
    if (written == row.end() || !written->is_boolean())
        throw FormatException(QStringLiteral("record_link_check: a row without written"));
    // A false `written` is not an error: it is returned with the health read from the same row,
    // and the caller has to look at it.
    co_return LinkRecordResult{written->get<bool>(), healthFromRow(row, "record_link_check")};
}

QCoro::Task<std::optional<LinkHealth>> LinkHealthRepository::healthOf(QString itemId) const
{
    const Json answer = co_await m_supabase->client()
                            .from(QStringLiteral("link_checks"))
                            .select(QStringLiteral("*"))
                            .eq(QStringLiteral("item_id"), itemId)
                            .execute();
    rows::requireList(answer, "link_checks");
    // No row gives nullopt, which callers can tell apart from a LinkHealth whose status is
    // unchecked.
    if (answer.empty())
        co_return std::nullopt;
    co_return healthFromRow(answer.front(), "link_checks");
}

QCoro::Task<QList<Item>> LinkHealthRepository::deadItems(int limit) const
{
    m_supabase->requireUserId();
    Json params = Json::object();
    params["p_limit"] = std::clamp(limit, 0, kMaxRows);
    const Json answer = co_await m_supabase->client().rpc(QStringLiteral("dead_link_items"), params).execute();
    co_return rows::readList<Item>(answer, "dead_link_items", &Item::fromRow);
}

QCoro::Task<> LinkHealthRepository::useMovedAddress(QString itemId, LinkHealth health) const
{
    // Both conditions are needed: a moved status without a target would otherwise write an empty
    // address into the item.
    if (health.status != LinkStatus::moved || health.movedTo.isEmpty())
        throw StateError(QStringLiteral("주소가 바뀐 링크가 아니에요"));
    m_supabase->requireUserId();
    Json values = Json::object();
    values["url"] = rows::text(health.movedTo);
    // Selecting the id makes the answer list the rows changed, so an empty answer means that no
    // item matched.
    const Json answer = co_await m_supabase->client()
                            .from(QStringLiteral("items"))
                            .update(values)
                            .eq(QStringLiteral("id"), itemId)
                            .select(QStringLiteral("id"))
                            .execute();
    if (!answer.is_array() || answer.empty())
        throw StateError(QStringLiteral("항목을 찾을 수 없어요"));
    // Built from a default LinkHealth, so the old error, failure counts and moved address are not
    // carried over to the new address.
    LinkHealth reached;
    reached.status = LinkStatus::ok;
    reached.checkedAt = QDateTime::currentDateTimeUtc();
    // Runs only after the item was updated, so no ok verdict is stored for an item that was not
    // found. These are two separate requests: if this one throws, the new address stays.
    co_await record(itemId, health.checkedAt, reached);
}

} // namespace kepto
