/*
 * Presents collections as rows for a QML view, joining each record with its previews and its
 * expanded and pinned flags by collection id. Those extras live outside the records, so replacing
 * the list leaves the two state sets as they were, and changing the states leaves the previews
 * alone.
 */
#include "collection_list_model.h"

namespace kepto {

QVariant CollectionListModel::value(const Collection& c, int role) const
{
    switch (role) {
    case CollectionIdRole:
        return c.id();
    case NameRole:
    case Qt::DisplayRole:
        return c.name();
    case IconRole:
        return c.icon();
    case ColorTextRole:
        return c.color();
    case ItemsCountRole:
        return c.itemsCount();
    case SharedRole:
        return c.isShared();
    case LockedRole:
        return c.isLocked();
    case PreviewsRole:
        return m_previews.value(c.id());
    case ExpandedRole:
        return m_expanded.contains(c.id());
    case PinnedRole:
        return m_pinned.contains(c.id());
    default:
        return {};
    }
}

QHash<int, QByteArray> CollectionListModel::roleNames() const
{
    return {
        {CollectionIdRole, "collectionId"},
        {NameRole, "name"},
        {IconRole, "icon"},
        {ColorTextRole, "colorText"},
        {ItemsCountRole, "itemsCount"},
        {SharedRole, "shared"},
        {LockedRole, "locked"},
        {PreviewsRole, "previews"},
        {ExpandedRole, "expanded"},
        {PinnedRole, "pinned"},
    };
}

void CollectionListModel::reset(QList<Collection> collections, QHash<QString, QStringList> previews)
{
    // The lambda holds previews by reference, so it is valid only while this call runs; it lets
    // the base reset install the previews along with the records.
    RecordListModel::reset(std::move(collections), [this, &previews] { m_previews = std::move(previews); });
}

void CollectionListModel::setStates(const QSet<QString>& expanded, const QSet<QString>& pinned)
{
    m_expanded = expanded;
    m_pinned = pinned;
    // An empty model has no last row to name, so nothing is emitted. With three collections the
    // range is rows 0 to 2.
    if (count() > 0)
        emit dataChanged(index(0), index(count() - 1), {ExpandedRole, PinnedRole});
}

QVariant CollectionListModel::valueOf(const QString& collectionId, Role role) const
{
    const int row = indexOf(collectionId);
    return row < 0 ? QVariant() : data(index(row), role);
}

} // namespace kepto
