#pragma once

#include "repositories/rows.h"

#include "supabase/query_builder.h"

#include <QList>
#include <QString>

#include <QCoroTask>

#include <optional>

namespace kepto {

// Rows asked for per page: well under the 1,000 rows a backend answers at most.
inline constexpr int kPageSize = 200;

// The sort key of the last row of a page in the listing order (position ascending,
// newest first, then id). `createdAt` is the text the backend wrote: a parsed time
// would drop its microseconds and the next page would repeat or skip rows.
struct PageKey {
    qint64 position = 0;
    QString createdAt;
    QString id;
    // The row before it has the same position and time (rows written by one statement):
    // the next page starts with the rest of that time, by id alone.
    bool tied = false;

    bool operator==(const PageKey&) const = default;
};

// One page of a list; `next` is none when the list ends with it.
template <typename Record>
struct Page {
    QList<Record> records;
    std::optional<PageKey> next;
};

namespace rows {

// The rows of one page.
struct RawPage {
    Json rows = Json::array();
    std::optional<PageKey> next;
};

// Up to `limit` rows of `query` (table, columns and filters set, no ordering), in the
// listing order, after `after` (from the start when none). Keyset, not offset: a page
// costs the same deep in a list as at its top, and rows added or removed before the
// edge neither repeat nor drop rows after it.
QCoro::Task<RawPage> readPage(supa::FilterBuilder query, std::optional<PageKey> after, int limit);

// The sort key of a row read with readPage.
PageKey pageKeyOf(const Json& row, const char* what);

// Every page of `query`, one after the other; refuses a list longer than `maxRows`.
QCoro::Task<Json> readAllPages(supa::FilterBuilder query, const char* what, int maxRows);

} // namespace rows
} // namespace kepto
