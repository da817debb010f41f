#include "repositories/keyset_page.h"

namespace kepto::rows {

namespace {

const QString kPosition = QStringLiteral("position");
const QString kCreatedAt = QStringLiteral("created_at");
const QString kId = QStringLiteral("id");

} // namespace

PageKey pageKeyOf(const Json& row, const char* what)
{
    if (!row.is_object())
        throw FormatException(QStringLiteral("%1: expected a row object, found %2")
                                  .arg(QLatin1String(what), QString::fromLatin1(row.type_name())));
    const auto position = row.find("position");
    const auto createdAt = row.find("created_at");
    const auto id = row.find("id");
    if (position == row.end() || !position->is_number() || createdAt == row.end() || !createdAt->is_string()
        || id == row.end() || !id->is_string())
        throw FormatException(QStringLiteral("%1: a row without position, created_at and id cannot end a page")
                                  .arg(QLatin1String(what)));
    PageKey key;
    key.position = position->is_number_float() ? qint64(position->get<double>()) : position->get<qint64>();
    key.createdAt = QString::fromStdString(createdAt->get<std::string>());
    key.id = QString::fromStdString(id->get<std::string>());
    return key;
}

QCoro::Task<RawPage> readPage(supa::FilterBuilder query, std::optional<PageKey> after, int limit)
{
    RawPage page;
    if (limit <= 0)
        co_return page;
    if (!after) {
        supa::FilterBuilder first = query;
        first.order(kPosition, supa::Order::Asc)
            .order(kCreatedAt, supa::Order::Desc)
            .order(kId, supa::Order::Asc)
            .limit(limit);
        page.rows = co_await first.execute();
        requireList(page.rows, "page");
    } else {
        const auto append = [&page](Json more) {
            requireList(more, "page");
            for (Json& row : more)
                page.rows.push_back(std::move(row));
        };
        const auto missing = [&page, limit] { return limit - int(page.rows.size()); };
        // Each part below is one range of the listing index. A single or() over the three
        // columns would walk every row before the key, and one over time and id every row
        // sharing the key's time: a whole import when it was written at once.
        if (after->tied) {
            // The rest of the key's time, then the older rows of its position.
            supa::FilterBuilder sameTime = query;
            sameTime.eq(kPosition, after->position)
                .eq(kCreatedAt, after->createdAt)
                .gt(kId, after->id)
                .order(kId, supa::Order::Asc)
                .limit(limit);
            append(co_await sameTime.execute());
            if (missing() > 0) {
                supa::FilterBuilder older = query;
                older.eq(kPosition, after->position)
                    .lt(kCreatedAt, after->createdAt)
                    .order(kCreatedAt, supa::Order::Desc)
                    .order(kId, supa::Order::Asc)
                    .limit(missing());
                append(co_await older.execute());
            }
        } else {
            // No earlier row shares the key's time, so bounding the time from above leaves
            // only the key itself to be filtered out.
            supa::FilterBuilder same = query;
            same.eq(kPosition, after->position)
                .lte(kCreatedAt, after->createdAt)
                .or_(QStringLiteral("created_at.lt.") + supa::quoteFilterValue(after->createdAt)
                     + QStringLiteral(",id.gt.") + supa::quoteFilterValue(after->id))
                .order(kCreatedAt, supa::Order::Desc)
                .order(kId, supa::Order::Asc)
                .limit(limit);
            append(co_await same.execute());
        }
        if (missing() > 0) {
            // Then the later positions from their start.
            supa::FilterBuilder later = query;
            later.gt(kPosition, after->position)
                .order(kPosition, supa::Order::Asc)
                .order(kCreatedAt, supa::Order::Desc)
                .order(kId, supa::Order::Asc)
                .limit(missing());
            append(co_await later.execute());
        }
    }
    // A short page is the last one; a full one may have more behind it.
    const int count = int(page.rows.size());
    if (count >= limit) {
        page.next = pageKeyOf(page.rows.back(), "page");
        if (count >= 2) {
            const PageKey before = pageKeyOf(page.rows.at(count - 2), "page");
            page.next->tied = before.position == page.next->position && before.createdAt == page.next->createdAt;
        }
    }
    co_return page;
}

QCoro::Task<Json> readAllPages(supa::FilterBuilder query, const char* what, int maxRows)
{
    Json all = Json::array();
    std::optional<PageKey> after;
    for (;;) {
        RawPage page = co_await readPage(query, after, kPageSize);
        for (Json& row : page.rows)
            all.push_back(std::move(row));
        if (int(all.size()) > maxRows)
            throw FormatException(QStringLiteral("%1: more than %2 rows").arg(QLatin1String(what)).arg(maxRows));
        if (!page.next)
            break;
        // A backend that answers the same page twice would keep this loop going.
        if (after && *page.next == *after)
            throw FormatException(QStringLiteral("%1: the list did not advance").arg(QLatin1String(what)));
        after = std::move(page.next);
    }
    co_return all;
}

} // namespace kepto::rows
