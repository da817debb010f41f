#include "collection_detail_controller.h"

#include "core/errors.h"
#include "core/router.h"
#include "repositories/collection_repository.h"
#include "repositories/item_repository.h"
#include "services/realtime_service.h"
#include "services/supabase_service.h"

#include <algorithm>
#include <exception>

namespace kepto {

CollectionDetailController::CollectionDetailController(QObject* parent)
    : ScreenController(parent)
{
    connect(&m_items, &ItemListModel::countChanged, this, &CollectionDetailController::countTextChanged);
}

// The realtime service removes its channel as it goes, without waiting.
CollectionDetailController::~CollectionDetailController() = default;

void CollectionDetailController::setCollectionId(const QString& id)
{
    if (hasStarted() || m_collectionId == id)
        return;
    m_collectionId = id;
    emit collectionIdChanged();
    tryStart();
}

void CollectionDetailController::start()
{
    if (SupabaseService* supabase = services()->supabase(); supabase && supabase->isInitialized()) {
        m_realtime = std::make_unique<RealtimeService>(*supabase);
        QPointer<CollectionDetailController> self(this);
        // What changed does not matter: the whole list is read again.
        m_realtime->subscribeItems(m_collectionId, [self](const nlohmann::ordered_json&) {
            if (self)
                self->liveChange();
        });
    }
    load();
}

QString CollectionDetailController::name() const
{
    if (!m_collection || m_collection->name().isEmpty())
        return QStringLiteral("컬렉션");
    return m_collection->name();
}

QString CollectionDetailController::icon() const
{
    if (!m_collection || m_collection->icon().isEmpty())
        return Collection::defaultIcon;
    return m_collection->icon();
}

QString CollectionDetailController::colorText() const
{
    return m_collection ? m_collection->color() : QString();
}

QString CollectionDetailController::countText() const
{
    qsizetype count = m_items.rowCount();
    // While pages remain unread, the list shown is not the whole collection.
    if (m_next && m_collection)
        count = std::max<qsizetype>(count, m_collection->itemsCount());
    return QString::number(count) + QStringLiteral("개");
}

void CollectionDetailController::setLoading(bool loading)
{
    if (m_loading == loading)
        return;
    m_loading = loading;
    emit loadingChanged();
}

void CollectionDetailController::setItems(QList<Item> items, std::optional<PageKey> next)
{
    m_items.reset(std::move(items));
    setNext(std::move(next));
}

void CollectionDetailController::setNext(std::optional<PageKey> next)
{
    if (m_next == next)
        return;
    const bool had = m_next.has_value();
    m_next = std::move(next);
    if (had != m_next.has_value()) {
        emit hasMoreChanged();
        emit countTextChanged();
    }
}

void CollectionDetailController::setLoadingMore(bool loadingMore)
{
    if (m_loadingMore == loadingMore)
        return;
    m_loadingMore = loadingMore;
    emit loadingMoreChanged();
}

// ---- loading ----

void CollectionDetailController::load()
{
    loadAndWait();
}

void CollectionDetailController::reloadItems()
{
    reloadItemsAndWait();
}

QCoro::Task<> CollectionDetailController::loadAndWait()
{
    const LatestLoad::Ticket list = m_itemLoads.start(this);
    const QString id = m_collectionId;
    ++m_itemRequests;
    ++m_itemLoadsRunning;
    ++m_pageLoads;

    std::optional<Collection> collection;
    Page<Item> page;
    std::exception_ptr failure;
    try {
        const CollectionRepository& collections = requireCollections(services());
        const ItemRepository& itemRepository = requireItems(services());
        // Both requests go out before either is awaited.
        QCoro::Task<Collection> gettingCollection = collections.getById(id);
        QCoro::Task<Page<Item>> gettingItems = itemRepository.listPage(id);
        try {
            collection = co_await whileAlive(this, std::move(gettingCollection));
        } catch (const std::exception&) {
            failure = std::current_exception();
        }
        try {
            page = co_await whileAlive(this, std::move(gettingItems));
        } catch (const std::exception&) {
            if (!failure)
                failure = std::current_exception();
        }
    } catch (const std::exception&) {
        failure = std::current_exception();
    }

    if (failure) {
        const QString text = kepto::userText(failure);
        if (text != m_errorText) {
            m_errorText = text;
            emit errorTextChanged();
        }
    } else {
        m_collection = std::move(collection);
        emit collectionChanged();
        emit countTextChanged();
        // A newer reload or a returned item already replaced the list.
        if (list.isLatest())
            setItems(std::move(page.records), std::move(page.next));
    }
    setLoading(false);
    itemLoadLanded();
}

QCoro::Task<> CollectionDetailController::reloadItemsAndWait()
{
    const LatestLoad::Ticket list = m_itemLoads.start(this);
    const QString id = m_collectionId;
    // As many items as are shown come back, so the view keeps its place; at least a page.
    const qsizetype wanted = std::max<qsizetype>(m_items.rowCount(), kPageSize);
    ++m_itemRequests;
    ++m_itemLoadsRunning;
    try {
        const ItemRepository& repository = requireItems(services());
        const CollectionRepository& collections = requireCollections(services());
        QList<Item> items;
        std::optional<PageKey> next;
        do {
            ++m_pageLoads;
            Page<Item> page = co_await whileAlive(this, repository.listPage(id, next));
            items.append(std::move(page.records));
            next = std::move(page.next);
        } while (next && items.size() < wanted && list.isLatest());
        // Pages remain unread: the count in the title comes from the collection, read anew.
        std::optional<Collection> collection;
        if (next && list.isLatest()) {
            try {
                collection = co_await whileAlive(this, collections.getById(id));
            } catch (const std::exception&) {
                // The count stays as it was.
            }
        }
        if (list.isLatest()) {
            if (collection) {
                m_collection = std::move(collection);
                emit collectionChanged();
                emit countTextChanged();
            }
            setItems(std::move(items), std::move(next));
        }
    } catch (const std::exception&) {
        // The list stays as it was.
    }
    itemLoadLanded();
}

void CollectionDetailController::liveChange()
{
    // A burst of changes (another member's bulk save) costs one read at a time and one
    // more for what came meanwhile, not a read per row, which kept a read always
    // running and the next page from ever being asked for.
    if (m_itemLoadsRunning > 0) {
        m_reloadWhenLanded = true;
        return;
    }
    reloadItems();
}

void CollectionDetailController::itemLoadLanded()
{
    --m_itemLoadsRunning;
    if (m_itemLoadsRunning == 0 && m_reloadWhenLanded) {
        m_reloadWhenLanded = false;
        reloadItems();
    }
    if (m_itemLoadsRunning == 0)
        m_refresh.release();
    emit itemsSettled();
}

void CollectionDetailController::loadMore()
{
    loadMoreAndWait();
}

QCoro::Task<> CollectionDetailController::loadMoreAndWait()
{
    // A load or reload under way replaces the list and its place anyway.
    if (!m_next || m_loadingMore || m_itemLoadsRunning > 0)
        co_return;
    const LatestLoad::Ticket list = m_itemLoads.current(this);
    const PageKey after = *m_next;
    const QString id = m_collectionId;
    setLoadingMore(true);
    ++m_pageLoads;
    try {
        Page<Item> page = co_await whileAlive(this, requireItems(services()).listPage(id, after));
        if (list.isLatest()) {
            m_items.append(std::move(page.records));
            setNext(std::move(page.next));
        }
    } catch (const std::exception&) {
        // The list stays; scrolling on asks again.
    }
    setLoadingMore(false);
}

void CollectionDetailController::refresh()
{
    refreshAndWait();
}

QCoro::Task<> CollectionDetailController::refreshAndWait()
{
    const quint64 ticket = m_refresh.begin();
    co_await reloadItemsAndWait();  // ends the coroutine when the screen went away
    // A change that came in meanwhile started a newer load, whose list replaces this
    // one's: the indicator stays until that one has landed too.
    if (m_itemLoadsRunning > 0)
        m_refresh.endOnRelease(ticket);
    else
        m_refresh.end(ticket);
}

// ---- navigation ----

void CollectionDetailController::openItem(const QString& itemId)
{
    if (itemId.isEmpty())
        return;
    openAndAwait(QStringLiteral("/item/") + encodeUriComponent(itemId), false);
}

void CollectionDetailController::saveLink()
{
    openAndAwait(QStringLiteral("/save?collection=") + encodeUriComponent(m_collectionId), true);
}

QCoro::Task<> CollectionDetailController::openAndAwait(QString uri, bool save)
{
    Router* router = part(&AppServices::router);
    if (!router)
        co_return;
    QVariant result;
    try {
        result = co_await whileAlive(this, router->push(uri));
    } catch (const std::exception&) {
        co_return;
    }
    if (save)
        takeSaveResult(result);
    else
        takeItemResult(result);
}

void CollectionDetailController::takeSaveResult(const QVariant& result)
{
    if (result.metaType() != QMetaType::fromType<Item>())
        return;
    // Shown at once; the live feed's report of the insert reloads the list afterwards.
    m_itemLoads.cancel();
    m_items.prepend(result.value<Item>());
}

void CollectionDetailController::takeItemResult(const QVariant& result)
{
    // Only a deletion (true) changes the list; a plain return fetches nothing.
    if (result.metaType() == QMetaType::fromType<bool>() && result.toBool())
        reloadItems();
}

void CollectionDetailController::back()
{
    Router* router = part(&AppServices::router);
    if (!router)
        return;
    if (router->canPop())
        router->pop();
    else
        router->navigate(QStringLiteral("/"));
}

} // namespace kepto
