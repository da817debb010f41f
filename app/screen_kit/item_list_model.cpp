#include "screen_kit/item_list_model.h"

namespace kepto {

ItemListModel::ItemListModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

int ItemListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant ItemListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_items.size())
        return {};
    const Item& item = m_items.at(index.row());
    // A locked item's private fields never reach the view, whatever the row still holds.
    const bool locked = item.isLocked();
    switch (role) {
    case ItemIdRole:
        return item.id();
    case TitleRole:
        return locked ? QString() : item.title().value_or(QString());
    case UrlRole:
        return item.url();
    case NoteRole:
        return locked ? QString() : item.note().value_or(QString());
    case SiteNameRole:
        return item.siteName().value_or(QString());
    case ThumbnailUrlRole:
        return locked ? QString() : item.thumbnailUrl().value_or(QString());
    case TagsRole:
        return locked ? QStringList() : item.tags();
    case LockedRole:
        return locked;
    default:
        return {};
    }
}

QHash<int, QByteArray> ItemListModel::roleNames() const
{
    return {
        {ItemIdRole, "itemId"},
        {TitleRole, "title"},
        {UrlRole, "url"},
        {NoteRole, "note"},
        {SiteNameRole, "siteName"},
        {ThumbnailUrlRole, "thumbnailUrl"},
        {TagsRole, "tags"},
        {LockedRole, "locked"},
    };
}

void ItemListModel::reset(QList<Item> items)
{
    const qsizetype before = m_items.size();
    beginResetModel();
    m_items = std::move(items);
    endResetModel();
    if (before != m_items.size())
        emit countChanged();
}

void ItemListModel::prepend(const Item& item)
{
    beginInsertRows({}, 0, 0);
    m_items.prepend(item);
    endInsertRows();
    emit countChanged();
}

void ItemListModel::append(QList<Item> items)
{
    if (items.isEmpty())
        return;
    const int first = int(m_items.size());
    beginInsertRows({}, first, first + int(items.size()) - 1);
    m_items.append(std::move(items));
    endInsertRows();
    emit countChanged();
}

QString ItemListModel::idAt(int row) const
{
    return row >= 0 && row < m_items.size() ? m_items.at(row).id() : QString();
}

} // namespace kepto
