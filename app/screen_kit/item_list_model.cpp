/*
 * Turns an item's fields into the roles a list delegate reads, blanking the private ones of locked
 * items.
 */
#include "screen_kit/item_list_model.h"

namespace kepto {

QVariant ItemListModel::value(const Item& item, int role) const
{
    // A locked item's private fields never reach the view, whatever the row still holds.
    const bool locked = item.isLocked();
    // For a locked item the title, note, thumbnail and tags come back empty; id, address and site
    // name still pass.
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
    // Roles not listed, Qt::DisplayRole included, give an invalid QVariant.
    default:
        return {};
    }
}

QHash<int, QByteArray> ItemListModel::roleNames() const
{
    // Delegates bind to these names; a new role needs an entry here and a case in value().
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

} // namespace kepto
