/*
 * Drives the home screen by loading collections, their previews and the dead links together, then
 * publishing them as one result. Starting it launches the first load, restores the view choices
 * from the preferences and checks whether the hotkey intro is due. Loads may overlap, because
 * saves, returns from other screens and pull-downs each start one; a ticket lets the newest alone
 * write the results. Pinned and expanded ids are kept here and copied into the model after each
 * change, and the pinned ones are also stored.
 */
#include "home_controller.h"

#include "core/errors.h"
#include "core/logging.h"
#include "core/router.h"
#include "repositories/collection_repository.h"
#include "repositories/link_health_repository.h"
#include "services/hotkey_service.h"
#include "services/preferences.h"
#include "services/supabase_service.h"

#include <QSet>
#include <QTimer>

#include <algorithm>
#include <exception>

namespace kepto {

namespace {

const QString kColumnsKey = QStringLiteral("home_columns");
const QString kListKey = QStringLiteral("home_list");
const QString kPinnedKey = QStringLiteral("home_pinned");
const QString kIntroShownKey = QStringLiteral("hotkey_intro_shown");

} // namespace

HomeController::HomeController(QObject* parent)
    : ScreenController(parent)
{
}

HomeController::~HomeController() = default;

void HomeController::start()
{
    // A save made elsewhere (quick save, the save screen) changes the counts and previews
    // shown here; saves landing together cost one reload.
    if (SupabaseService* supabase = services()->supabase()) {
        // Passing this as the context drops the connection and the queued timer when the
        // controller is destroyed.
        connect(supabase, &SupabaseService::itemSaved, this, [this] {
            if (m_reloadQueued)
                return;
            m_reloadQueued = true;
            // A zero timer fires once control is back in the event loop, so three saves signalled
            // in one pass find the flag set and share one reload.
            QTimer::singleShot(0, this, [this] {
                // Cleared before the reload, so a save that arrives while the load is running
                // queues another one and is not missed.
                m_reloadQueued = false;
                reload();
            });
        });
    }
    reload();
    readPreferences();
    checkHotkeyIntro();
}

double HomeController::aspectFor(int columns)
{
    // The result is width over height: a card 200 wide at three columns gets 200 / 0.86, about 233
    // high. Two columns take the default branch.
    switch (columns) {
    case 3:
        return 0.86;
    case 4:
        return 0.9;
    case 5:
        return 0.95;
    default:
        return 0.84;
    }
}

int HomeController::clampColumns(qint64 stored)
{
    // Clamps in 64 bits before narrowing, so a huge stored number becomes 5 and cannot wrap into
    // range. A stored 0 becomes 2.
    return int(std::clamp<qint64>(stored, 2, 5));
}

QString HomeController::countLine() const
{
    if (m_collectionCount == 0)
        return QStringLiteral("링크를 한 곳에 모아보세요");
    return QStringLiteral("컬렉션 %1개 · %2개 저장").arg(m_collectionCount).arg(m_itemTotal);
}

// ---- preferences ----

void HomeController::readPreferences()
{
    Preferences* prefs = part(&AppServices::preferences);
    if (!prefs)
        return;
    try {
        // All three values are read into locals first. If a later read throws, the members still
        // hold a consistent set and not a mix of stored and start values.
        const int columns = clampColumns(prefs->getInt(kColumnsKey).value_or(2));
        const bool listMode = prefs->getBool(kListKey).value_or(false);
        QStringList pinned = prefs->getStringList(kPinnedKey).value_or(QStringList());
        pinned.removeDuplicates();
        m_columns = columns;
        m_listMode = listMode;
        m_pinned = pinned;
        // Expansion itself is not stored: after a start the pinned rows are the open ones, which
        // keeps the rule that a pinned row is expanded.
        m_expanded = QSet<QString>(pinned.cbegin(), pinned.cend());
    } catch (const std::exception& e) {
        // A value of the wrong type: keep the start values.
        qCWarning(lcHome) << "preferences unreadable:" << errorText(e);
        return;
    }
    emit viewChanged();
    publishStates();
}

void HomeController::savePreferences()
{
    Preferences* prefs = part(&AppServices::preferences);
    if (!prefs)
        return;
    try {
        prefs->setInt(kColumnsKey, m_columns);
        prefs->setBool(kListKey, m_listMode);
        prefs->setStringList(kPinnedKey, m_pinned);
    } catch (const std::exception& e) {
        qCWarning(lcHome) << "preferences not saved:" << errorText(e);
    }
}

void HomeController::publishStates()
{
    m_model.setStates(m_expanded, QSet<QString>(m_pinned.cbegin(), m_pinned.cend()));
}

// ---- view choices ----

void HomeController::chooseColumns(int columns)
{
    m_columns = clampColumns(columns);
    // Picking a column count also leaves list mode, while chooseList keeps the count, so the grid
    // can come back with the same columns.
    m_listMode = false;
    emit viewChanged();
    savePreferences();
}

void HomeController::chooseList()
{
    m_listMode = true;
    emit viewChanged();
    savePreferences();
}

void HomeController::togglePin(const QString& id)
{
    // Unpinning leaves the row open; pinning opens it.
    if (m_pinned.contains(id)) {
        m_pinned.removeAll(id);
    } else {
        m_pinned.append(id);
        m_expanded.insert(id);
    }
    publishStates();
    savePreferences();
}

void HomeController::toggleExpand(const QString& id)
{
    // A pinned row cannot be closed.
    if (m_expanded.contains(id) && !m_pinned.contains(id))
        m_expanded.remove(id);
    else
        m_expanded.insert(id);
    publishStates();
}

// ---- loading ----

void HomeController::setLoading(bool loading)
{
    // m_loading starts out true, so the first load emits nothing here; the first signal comes when
    // that load ends.
    if (m_loading == loading)
        return;
    m_loading = loading;
    emit loadingChanged();
}

void HomeController::reload()
{
    load();
}

QCoro::Task<> HomeController::reloadAndWait()
{
    return load();
}

void HomeController::refresh()
{
    refreshAndWait();
}

QCoro::Task<> HomeController::refreshAndWait()
{
    // The ticket ties the indicator to this pull, so end() can tell which refresh has finished
    // when pulls overlap.
    const quint64 ticket = m_refresh.begin();
    co_await load();  // ends here when the screen went away
    m_refresh.end(ticket);
}

QCoro::Task<> HomeController::load()
{
    // Taken before any await, so a load started later makes this one stale and the isLatest check
    // below drops its results.
    const LatestLoad::Ticket load = m_loads.start(this);
    ++m_loadsStarted;
    setLoading(true);

    QList<Collection> collections;
    QHash<QString, QStringList> previews;
    // Empty means the dead link query gave no answer, which differs from a set with no ids in it.
    std::optional<QSet<QString>> deadIds;
    bool failed = false;
    const CollectionRepository* repository = part(&AppServices::collections);
    const LinkHealthRepository* linkHealth = part(&AppServices::linkHealth);
    if (!repository || !linkHealth) {
        failed = true;
    } else {
        // Both requests go out before either is awaited.
        QCoro::Task<QList<Collection>> listing = repository->listMine();
        QCoro::Task<QHash<QString, QStringList>> pictures = repository->thumbnailPreviews();
        QCoro::Task<QList<Item>> dead = linkHealth->deadItems(1000);
        // Each await has its own try block, so a failed listing is logged and the previews are
        // still awaited.
        try {
            collections = co_await whileAlive(this, std::move(listing));
        } catch (const std::exception& e) {
            failed = true;
            qCWarning(lcHome) << "collections not loaded:" << errorText(e);
        }
        try {
            previews = co_await whileAlive(this, std::move(pictures));
        } catch (const std::exception& e) {
            failed = true;
            qCWarning(lcHome) << "previews not loaded:" << errorText(e);
        }
        // Only the chip needs it: a failure leaves the rest of home as it is.
        try {
            const QList<Item> items = co_await dead;
            QSet<QString> ids;
            for (const Item& item : items) {
                // The chip leads to search, which leaves locked items out.
                if (!item.isLocked())
                    ids.insert(item.id());
            }
            deadIds = std::move(ids);
        } catch (const std::exception& e) {
            qCInfo(lcHome) << "dead links not counted:" << errorText(e);
        }
    }
    // A newer load replaced this one; a pull's indicator still ends.
    if (!load.isLatest())
        co_return;
    // Collections and previews stand or fall together: if either failed, home shows the empty
    // state and not a half-filled list.
    if (failed) {
        collections.clear();
        previews.clear();
    }
    m_collectionCount = collections.size();
    // The size must be read before the next statement moves the set away. When the query failed
    // the count is 0, but the shared dead link set keeps its earlier contents.
    m_deadLinkCount = failed || !deadIds ? 0 : int(deadIds->size());
    if (deadIds && !failed)
        services()->deadLinks()->reset(std::move(*deadIds));
    m_itemTotal = 0;
    // The sum and the size above need the list before it is moved into the model. Collections with
    // 4, 0 and 7 items give a total of 11.
    for (const Collection& c : collections)
        m_itemTotal += c.itemsCount();
    m_model.reset(std::move(collections), std::move(previews));
    publishStates();
    emit summaryChanged();
    setLoading(false);
    emit loaded();
}

// ---- navigation ----

void HomeController::openCollection(const QString& id)
{
    openAndReload(QStringLiteral("/collection/") + encodeUriComponent(id));
}

// The uri is taken by value because the coroutine outlives the caller's temporary string. The
// reload runs after the awaited push completes, to pick up changes made on the other screen; a
// failed navigation returns before it.
QCoro::Task<> HomeController::openAndReload(QString uri)
{
    Router* router = part(&AppServices::router);
    if (!router)
        co_return;
    try {
        co_await whileAlive(this, router->push(uri));
    } catch (const std::exception& e) {
        qCWarning(lcHome) << "navigation failed:" << errorText(e);
        co_return;
    }
    reload();
}

void HomeController::openSearch()
{
    if (Router* router = part(&AppServices::router))
        router->open(QStringLiteral("/search"));
}

void HomeController::openDeadLinks()
{
    openAndReload(QStringLiteral("/search?filter=dead"));
}

void HomeController::openSettings()
{
    if (Router* router = part(&AppServices::router))
        router->open(QStringLiteral("/settings"));
}

void HomeController::collectionCreated()
{
    reload();
}

// ---- hotkey intro ----

QCoro::Task<> HomeController::checkHotkeyIntro()
{
    Preferences* prefs = part(&AppServices::preferences);
    HotkeyService* hotkeys = part(&AppServices::hotkeys);
    if (!prefs || !hotkeys)
        co_return;
    try {
        if (prefs->getBool(kIntroShownKey).value_or(false))
            co_return;
        // Shown even when the hotkey is switched off.
        const HotkeyBinding binding = co_await whileAlive(this, hotkeys->load(HotkeyAction::openSave));
        const QString text = HotkeyService::display(binding);
        // Stored before the dialog opens, so it never shows twice.
        prefs->setBool(kIntroShownKey, true);
        m_hotkeyText = text;
        m_hotkeyIntroPending = true;
        emit hotkeyIntroChanged();
    } catch (const std::exception& e) {
        qCWarning(lcHome) << "hotkey intro skipped:" << errorText(e);
    }
}

void HomeController::hotkeyIntroOpened()
{
    // A repeated call from the view finds nothing pending and emits no second signal.
    if (!m_hotkeyIntroPending)
        return;
    m_hotkeyIntroPending = false;
    emit hotkeyIntroChanged();
}

} // namespace kepto
