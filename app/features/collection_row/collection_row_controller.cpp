#include "features/collection_row/collection_row_controller.h"

#include "repositories/item_repository.h"
#include "screen_kit/list_look.h"
#include "services/supabase_service.h"

namespace kepto {

QVariant CollectionRowItems::value(const Item& item, int role) const
{
    switch (role) {
    case TitleLineRole:
        return list_look::rowItemTitle(item.isLocked(), item.title(), item.url());
    case NoteRole:
        // A locked item's note is never shown, even if the row still held one.
        return item.isLocked() ? QString() : item.note().value_or(QString());
    case LockedRole:
        return item.isLocked();
    case FirstTagRole:
        return item.tags().isEmpty() ? QString() : item.tags().first();
    default:
        return {};
    }
}

QHash<int, QByteArray> CollectionRowItems::roleNames() const
{
    return {
        {TitleLineRole, "titleLine"},
        {NoteRole, "note"},
        {LockedRole, "locked"},
        {FirstTagRole, "firstTag"},
    };
}

CollectionRowController::CollectionRowController(QObject* parent)
    : ControllerBase(parent)
{
}

void CollectionRowController::setCollectionId(const QString& id)
{
    if (m_collectionId == id)
        return;
    m_collectionId = id;
    emit collectionIdChanged();
    drop();
    update();
}

void CollectionRowController::setItemsCount(int count)
{
    if (m_itemsCount == count)
        return;
    m_itemsCount = count;
    emit itemsCountChanged();
    drop();
    update();
}

void CollectionRowController::setExpanded(bool expanded)
{
    if (m_expanded == expanded)
        return;
    m_expanded = expanded;
    emit expandedChanged();
    update();
}

void CollectionRowController::componentComplete()
{
    m_complete = true;
    update();
}

void CollectionRowController::drop()
{
    // A running request of the old inputs may still answer: it no longer counts.
    m_loads.cancel();
    m_items.reset({});
    setState(None);
}

void CollectionRowController::update()
{
    if (!m_complete || !m_expanded || m_state != None)
        return;
    if (m_itemsCount == 0) {
        setState(Empty);
        return;
    }
    if (!services())
        return;
    ++m_fetches;
    emit fetchesChanged();
    setState(Running);
    fetch(m_collectionId);
}

void CollectionRowController::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged();
}

QCoro::Task<> CollectionRowController::fetch(QString collectionId)
{
    const LatestLoad::Ticket load = m_loads.current(this);
    try {
        const ItemRepository& repository = requireItems(services());
        // The first page only: the row previews a collection, the collection screen shows it all.
        QList<Item> items = (co_await load(repository.listPage(collectionId))).records;
        const bool none = items.isEmpty();
        m_items.reset(std::move(items));
        setState(none ? Empty : Ready);
    } catch (const std::exception&) {
        // Drawn like an empty collection; the failed request stays until the inputs change.
        setState(Failed);
    }
}

} // namespace kepto
