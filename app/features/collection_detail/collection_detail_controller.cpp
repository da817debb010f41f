#include "collection_detail_controller.h"

#include "core/errors.h"
#include "core/router.h"
#include "repositories/collection_repository.h"
#include "repositories/item_repository.h"
#include "services/realtime_service.h"
#include "services/supabase_service.h"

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
                self->reloadItems();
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
    return QString::number(m_items.rowCount()) + QStringLiteral("개");
}

void CollectionDetailController::setLoading(bool loading)
{
    if (m_loading == loading)
        return;
    m_loading = loading;
    emit loadingChanged();
}

void CollectionDetailController::setItems(QList<Item> items)
{
    m_items.reset(std::move(items));
}

// ---- loading ----

void CollectionDetailController::load()
{
    runLoad();
}

QCoro::Task<> CollectionDetailController::loadAndWait()
{
    return runLoad();
}

void CollectionDetailController::reloadItems()
{
    runReload();
}

QCoro::Task<> CollectionDetailController::reloadItemsAndWait()
{
    return runReload();
}

QCoro::Task<> CollectionDetailController::runLoad()
{
    QPointer<CollectionDetailController> self(this);
    const quint64 generation = ++m_itemsGeneration;
    const QString id = m_collectionId;
    ++m_itemRequests;
    ++m_itemLoadsRunning;

    std::optional<Collection> collection;
    QList<Item> items;
    std::exception_ptr failure;
    try {
        SupabaseService& supabase = requireBackend(services());
        const CollectionRepository collections(supabase);
        const ItemRepository itemRepository(supabase);
        // Both requests go out before either is awaited.
        QCoro::Task<Collection> gettingCollection = collections.getById(id);
        QCoro::Task<QList<Item>> gettingItems = itemRepository.listByCollection(id);
        try {
            collection = co_await std::move(gettingCollection);
        } catch (...) {
            failure = std::current_exception();
        }
        try {
            items = co_await std::move(gettingItems);
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;

    if (failure) {
        const QString text = kepto::userText(failure);
        if (text != m_errorText) {
            m_errorText = text;
            emit errorTextChanged();
        }
    } else {
        m_collection = std::move(collection);
        emit collectionChanged();
        // A newer reload or a returned item already replaced the list.
        if (generation == m_itemsGeneration)
            setItems(std::move(items));
    }
    setLoading(false);
    itemLoadLanded();
}

QCoro::Task<> CollectionDetailController::runReload()
{
    QPointer<CollectionDetailController> self(this);
    const quint64 generation = ++m_itemsGeneration;
    const QString id = m_collectionId;
    ++m_itemRequests;
    ++m_itemLoadsRunning;
    try {
        QList<Item> items = co_await ItemRepository(requireBackend(services())).listByCollection(id);
        if (self && generation == m_itemsGeneration)
            self->setItems(std::move(items));
    } catch (...) {
        // The list stays as it was.
    }
    if (self)
        self->itemLoadLanded();
}

void CollectionDetailController::itemLoadLanded()
{
    --m_itemLoadsRunning;
    if (m_itemLoadsRunning == 0 && m_refreshWaitsForLoads) {
        m_refreshWaitsForLoads = false;
        m_refreshing = false;
        emit refreshingChanged();
    }
    emit itemsSettled();
}

void CollectionDetailController::refresh()
{
    runRefresh();
}

QCoro::Task<> CollectionDetailController::runRefresh()
{
    QPointer<CollectionDetailController> self(this);
    const quint64 mine = ++m_refreshGeneration;
    if (!m_refreshing) {
        m_refreshing = true;
        emit refreshingChanged();
    }
    co_await runReload();
    if (!self || mine != m_refreshGeneration)
        co_return;
    // A change that came in meanwhile started a newer load, whose list replaces this
    // one's: the indicator stays until that one has landed too.
    if (m_itemLoadsRunning > 0) {
        m_refreshWaitsForLoads = true;
        co_return;
    }
    m_refreshing = false;
    emit refreshingChanged();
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
    QPointer<CollectionDetailController> self(this);
    Router* router = services() ? services()->router() : nullptr;
    if (!router)
        co_return;
    QVariant result;
    try {
        result = co_await router->push(uri);
    } catch (...) {
        co_return;
    }
    if (!self)
        co_return;
    if (save)
        self->takeSaveResult(result);
    else
        self->takeItemResult(result);
}

void CollectionDetailController::takeSaveResult(const QVariant& result)
{
    if (result.metaType() != QMetaType::fromType<Item>())
        return;
    // Shown at once; the live feed's report of the insert reloads the list afterwards.
    ++m_itemsGeneration;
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
    Router* router = services() ? services()->router() : nullptr;
    if (!router)
        return;
    if (router->canPop())
        router->pop();
    else
        router->navigate(QStringLiteral("/"));
}

} // namespace kepto
