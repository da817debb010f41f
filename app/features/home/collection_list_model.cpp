#include "collection_list_model.h"

namespace kepto {

CollectionListModel::CollectionListModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

int CollectionListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_collections.size());
}

QVariant CollectionListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_collections.size())
        return {};
    const Collection& c = m_collections.at(index.row());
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
    const bool countChanges = collections.size() != m_collections.size();
    beginResetModel();
    m_collections = std::move(collections);
    m_previews = std::move(previews);
    endResetModel();
    if (countChanges)
        emit countChanged();
}

void CollectionListModel::setStates(const QSet<QString>& expanded, const QSet<QString>& pinned)
{
    m_expanded = expanded;
    m_pinned = pinned;
    if (!m_collections.isEmpty())
        emit dataChanged(index(0), index(int(m_collections.size()) - 1), {ExpandedRole, PinnedRole});
}

QVariant CollectionListModel::valueOf(const QString& collectionId, Role role) const
{
    for (int row = 0; row < m_collections.size(); ++row) {
        if (m_collections.at(row).id() == collectionId)
            return data(index(row), role);
    }
    return {};
}

} // namespace kepto
