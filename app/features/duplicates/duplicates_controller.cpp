/*
 * Lists links saved more than once as groups, and lets the user pick the item to keep, merge a
 * group into it or hide the group for good. Entries arrive in pages, are joined with those held
 * back from the page before, grouped, filtered against the hidden keys and handed to the model.
 * m_next, m_pending and m_generation carry this reading state between calls: a reload starts all
 * three afresh, and a read from an older generation ends without touching anything. Merging blocks
 * further merges and hiding until it ends, and a list emptied by either pulls in more pages.
 */
#include "duplicates_controller.h"

#include "core/errors.h"
#include "core/router.h"
#include "repositories/item_repository.h"
#include "screen_kit/dialogs.h"
#include "services/preferences.h"

#include <QVariantList>
#include <QVariantMap>

#include <algorithm>
#include <exception>

namespace kepto {

namespace {

// The note's first line and the tags, as one short line.
QString summaryOf(const Item& item)
{
    // Returns before the note and tags are looked at, so nothing of a locked item's content
    // reaches the summary.
    if (item.isLocked())
        return QStringLiteral("잠긴 항목 · 잠금을 풀면 합칠 수 있어요");
    QStringList parts;
    const QString note = item.note().value_or(QString()).trimmed();
    if (!note.isEmpty()) {
        const QString firstLine = note.section(QLatin1Char('\n'), 0, 0).trimmed();
        // A first line of 40 characters is shown whole; one of 41 is cut to 40 and gets the
        // ellipsis. A note "a" over two lines with the tags "x" and "#y" gives "메모: a… · #x #y"
        // only if that first line is too long, else "메모: a · #x #y".
        parts.append(QStringLiteral("메모: ") + (firstLine.size() > 40 ? firstLine.left(40) + QStringLiteral("…") : firstLine));
    }
    if (!item.tags().isEmpty()) {
        QStringList tags;
        for (const QString& tag : item.tags())
            tags.append(tag.startsWith(QLatin1Char('#')) ? tag : QLatin1Char('#') + tag);
        parts.append(tags.join(QLatin1Char(' ')));
    }
    return parts.isEmpty() ? QStringLiteral("메모·태그 없음") : parts.join(QStringLiteral(" · "));
}

QString dateOf(const Item& item)
{
    const std::optional<QDateTime> created = item.createdAt();
    // The day is that of the local clock: 16:00 UTC on 1 May shows as 2 May where local time is
    // nine hours ahead. An item without a creation time gives an empty text.
    return created ? created->toLocalTime().toString(QStringLiteral("yyyy.MM.dd")) : QString();
}

} // namespace

// ---- model ----

QHash<int, QByteArray> DuplicateGroupModel::roleNames() const
{
    return {
        {AddressRole, "address"},
        {EntriesRole, "entries"},
        {KeepIdRole, "keepId"},
        {HasLockedRole, "hasLocked"},
        {HeadingRole, "heading"},
    };
}

// Picks are stored by address and not by row, so removing a row above does not shift a pick to
// another group. Without a valid pick the group's first entry is the one kept.
QString DuplicateGroupModel::keptIn(const DuplicateGroup& group) const
{
    // A pick made before the group was read again counts only while its item is still in it.
    const QString chosen = m_keep.value(group.canonicalUrl);
    const bool listed = std::any_of(group.entries.cbegin(), group.entries.cend(),
                                    [&](const DuplicateEntry& e) { return e.item.id() == chosen; });
    if (listed)
        return chosen;
    return group.entries.isEmpty() ? QString() : group.entries.constFirst().item.id();
}

QString DuplicateGroupModel::keepOf(int row) const
{
    return row >= 0 && row < count() ? keptIn(records().at(row)) : QString();
}

void DuplicateGroupModel::setKeep(int row, const QString& itemId)
{
    if (row < 0 || row >= count())
        return;
    const DuplicateGroup& group = records().at(row);
    const bool listed = std::any_of(group.entries.cbegin(), group.entries.cend(),
                                    [&](const DuplicateEntry& e) { return e.item.id() == itemId; });
    // The comparison is with the effective choice, default included. Picking the first entry while
    // no other pick is in force therefore stores nothing and signals nothing.
    if (!listed || keepOf(row) == itemId)
        return;
    m_keep.insert(group.canonicalUrl, itemId);
    // The entries change as well as the id, because each entry's map carries its own "kept" flag.
    emit dataChanged(index(row), index(row), {EntriesRole, KeepIdRole});
}

QVariant DuplicateGroupModel::value(const DuplicateGroup& group, int role) const
{
    switch (role) {
    case AddressRole:
    case Qt::DisplayRole:
        return group.canonicalUrl;
    case EntriesRole: {
        // Worked out once for the whole group, so that the entries are marked against the same
        // choice.
        const QString keep = keptIn(group);
        QVariantList entries;
        for (const DuplicateEntry& entry : group.entries) {
            const Item& item = entry.item;
            QVariantMap map;
            map.insert(QStringLiteral("itemId"), item.id());
            // A locked item's title is sealed with its note; none is shown.
            map.insert(QStringLiteral("title"), item.isLocked() ? QStringLiteral("잠긴 항목")
                                                                : item.title().value_or(item.url()));
            map.insert(QStringLiteral("collection"), entry.collectionIcon.isEmpty()
                                                         ? entry.collectionName
                                                         : entry.collectionIcon + QLatin1Char(' ') + entry.collectionName);
            map.insert(QStringLiteral("date"), dateOf(item));
            map.insert(QStringLiteral("summary"), summaryOf(item));
            map.insert(QStringLiteral("locked"), item.isLocked());
            map.insert(QStringLiteral("kept"), item.id() == keep);
            entries.append(map);
        }
        return entries;
    }
    case KeepIdRole:
        return keptIn(group);
    case HasLockedRole:
        return group.hasLocked();
    case HeadingRole:
        return QStringLiteral("%1곳에 저장됨").arg(group.entries.size());
    default:
        return {};
    }
}

// ---- controller ----

DuplicatesController::DuplicatesController(QObject* parent)
    : ScreenController(parent)
{
    connect(&m_groups, &RecordListBase::countChanged, this, &DuplicatesController::groupCountChanged);
}

DuplicatesController::~DuplicatesController() = default;

void DuplicatesController::start() { reloadAndWait(); }

// Both flags share one signal and are set together. read() raises exactly one of them, for a load
// from the top or for a further page, and lowers both at its end.
void DuplicatesController::setLoading(bool loading, bool more)
{
    if (m_loading == loading && m_loadingMore == more)
        return;
    m_loading = loading;
    m_loadingMore = more;
    emit loadingChanged();
}

void DuplicatesController::setErrorText(const QString& message)
{
    if (m_errorText == message)
        return;
    m_errorText = message;
    emit errorTextChanged();
}

// Needs no check for a running read: raising the generation makes that read stop at its next
// check. m_pending has to go along with m_next, or entries held back from the old position would
// be joined to the first page. The groups on show stay until the new ones arrive, and stay if the
// reload fails.
QCoro::Task<> DuplicatesController::reloadAndWait()
{
    ++m_generation;
    m_next.reset();
    m_pending.clear();
    co_await read(true);
}

QCoro::Task<> DuplicatesController::loadMoreAndWait()
{
    // Two reads going on from the same m_next would fetch the same page twice and list its groups
    // double.
    if (m_loading || m_loadingMore || !m_next)
        co_return;
    co_await read(false);
}

QCoro::Task<> DuplicatesController::read(bool fromTop)
{
    QPointer<DuplicatesController> self(this);
    QPointer<AppServices> appServices = services();
    // Remembered before the first wait; a different m_generation later means a reload has taken
    // over.
    const quint64 generation = m_generation;
    setLoading(fromTop, !fromTop);
    setErrorText(QString());

    QList<DuplicateGroup> shown;
    std::optional<QString> failure;
    try {
        const ItemRepository& repository = requireItems(appServices);
        const Preferences* preferences = appServices ? appServices->preferences() : nullptr;
        const QSet<QString> hidden = preferences ? HiddenDuplicates::keys(*preferences) : QSet<QString>();
        // Pages until one brings a group to show (every group may be hidden), or the end.
        for (int pages = 0; pages < kMaxPagesPerLoad; ++pages) {
            DuplicatePage page = co_await repository.duplicatesPage(m_next);
            // Comes before any use of a member after the wait, since the controller may be gone.
            // An overtaken read leaves the loading flags alone, as they now belong to the newer
            // read.
            if (!self || generation != m_generation)
                co_return;
            // Held-back entries go in front of the new page's, so a group cut by the page end
            // comes together again. They are taken only once the page has arrived: if the request
            // fails, m_pending and m_next still fit each other and loadMoreAndWait() can repeat
            // the same page.
            QList<DuplicateEntry> entries = std::move(m_pending);
            m_pending.clear();
            entries.append(std::move(page.entries));
            m_next = page.next;
            QList<DuplicateGroup> groups = groupDuplicates(entries);
            // The last group may go on on the next page: held back until it is whole.
            if (m_next && !groups.isEmpty()
                && groups.constLast().entries.size() < groups.constLast().entries.constFirst().groupSize) {
                // With a groupSize of 5 and only 3 entries at the page end, the 3 wait here; the
                // next page brings the other 2 and the group is shown once, with 5. On the last
                // page nothing is held back, even if a group is short.
                m_pending = groups.takeLast().entries;
            }
            for (DuplicateGroup& group : groups) {
                // A group with a single entry has nothing to merge and is left out, as are the
                // groups the user has hidden.
                if (group.entries.size() > 1 && !hidden.contains(group.hideKey()))
                    shown.append(std::move(group));
            }
            // Stopping at the first page that yields a group also means a failing request never
            // discards groups already gathered. If the page limit is reached with nothing to show,
            // m_next stays set and a later call goes on from there.
            if (!shown.isEmpty() || !m_next)
                break;
        }
    } catch (...) {
        failure = userText(std::current_exception());
    }
    // Failures pass the same check, so an error from an overtaken read does not appear over the
    // newer one.
    if (!self || generation != m_generation)
        co_return;
    if (failure) {
        setErrorText(QStringLiteral("중복 링크를 불러오지 못했어요: ") + *failure);
    } else if (fromTop) {
        m_groups.reset(shown);
    } else {
        m_groups.append(shown);
    }
    setLoading(false, false);
}

void DuplicatesController::leave(int row)
{
    // Hiding waits while a merge is under way, including the time its question is open.
    if (row < 0 || row >= m_groups.count() || !m_merging.isEmpty())
        return;
    try {
        // The choice is saved before the row goes: if saving throws, the group stays listed and
        // can be hidden again.
        if (Preferences* preferences = part(&AppServices::preferences))
            HiddenDuplicates::hide(*preferences, m_groups.records().at(row));
    } catch (...) {
        setErrorText(QStringLiteral("설정을 저장하지 못했어요: ") + userText(std::current_exception()));
        return;
    }
    m_groups.remove(row);
    showMoreWhenEmptied();
}

void DuplicatesController::openItem(const QString& itemId)
{
    if (itemId.isEmpty())
        return;
    if (Router* router = part(&AppServices::router))
        router->open(QStringLiteral("/item/") + itemId);
}

QCoro::Task<> DuplicatesController::mergeAndWait(int row)
{
    if (row < 0 || row >= m_groups.count() || !m_merging.isEmpty())
        co_return;
    // A copy, because the model may be reset or changed during the waits below, which would leave
    // a reference into it dangling.
    const DuplicateGroup group = m_groups.records().at(row);
    if (group.hasLocked()) {
        setErrorText(QStringLiteral("잠긴 항목이 있어요. 항목을 열어 잠금을 푼 뒤에 합칠 수 있어요"));
        co_return;
    }
    // The item to keep and those to give up are settled before the question is asked, so a pick
    // changed meanwhile does not alter this merge. With entries A, B and C and B kept, others
    // holds A and C.
    const QString keep = m_groups.keepOf(row);
    QStringList others;
    for (const DuplicateEntry& entry : group.entries) {
        if (entry.item.id() != keep)
            others.append(entry.item.id());
    }

    QPointer<DuplicatesController> self(this);
    QPointer<AppServices> appServices = services();
    setErrorText(QString());
    // Set before the dialog opens, so a second merge or a hide is already refused while the user
    // decides.
    m_merging = group.canonicalUrl;
    emit mergingChanged();

    std::optional<QString> failure;
    bool merged = false;
    try {
        Dialogs* dialogs = appServices ? appServices->dialogs() : nullptr;
        // A named request: GCC 12 mishandles braced temporaries inside co_await.
        ConfirmRequest request{.title = QStringLiteral("%1개를 하나로 합칠까요?").arg(group.entries.size()),
                               .message = QStringLiteral("고른 항목 하나만 남고 나머지는 지워져요. "
                                                         "태그는 모두 모으고 메모는 날짜순으로 이어 붙여요."),
                               .confirmLabel = QStringLiteral("합치기"),
                               .destructive = true};
        const bool yes = dialogs ? co_await dialogs->ask(std::move(request)) : true;
        // The controller may have been destroyed while the question was open; the merge is then
        // not started.
        if (yes && self) {
            const ItemRepository& repository = requireItems(appServices);
            co_await repository.mergeDuplicates(keep, others);
            merged = true;
        }
    } catch (...) {
        failure = userText(std::current_exception());
    }
    if (!self)
        co_return;
    // Reached after a refusal, a failure and a success alike; left set, it would block every later
    // merge and hide.
    m_merging.clear();
    emit mergingChanged();
    if (failure) {
        setErrorText(QStringLiteral("합치지 못했어요: ") + *failure);
        co_return;
    }
    if (!merged)
        co_return;
    // The row is looked up again by address, because a reload during the waits may have moved the
    // group away from the row passed in.
    const int at = m_groups.indexOf(group.canonicalUrl);
    m_groups.remove(at);
    if (appServices && appServices->notices())
        appServices->notices()->show(QStringLiteral("하나로 합쳤어요"));
    showMoreWhenEmptied();
}

// Called after a row is removed. The read it starts is not waited for, and when one is already
// running loadMoreAndWait() returns without a second request.
void DuplicatesController::showMoreWhenEmptied()
{
    // The last listed group went while more wait: the screen is not empty, only short.
    if (m_groups.count() == 0 && m_next)
        loadMoreAndWait();
}

} // namespace kepto
