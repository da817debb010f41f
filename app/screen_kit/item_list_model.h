#pragma once

#include "models/item.h"
#include "screen_kit/record_list_model.h"

namespace kepto {

// Saved items as the rows of a list of ItemTiles (the collection screen, search results).
class ItemListModel : public RecordListModel<Item> {
    Q_OBJECT

public:
    enum Role {
        ItemIdRole = Qt::UserRole + 1,
        TitleRole,
        UrlRole,
        NoteRole,
        SiteNameRole,
        ThumbnailUrlRole,
        TagsRole,
        LockedRole,
    };

    using RecordListModel::RecordListModel;

    QHash<int, QByteArray> roleNames() const override;
    const QList<Item>& items() const { return records(); }

protected:
    QVariant value(const Item& item, int role) const override;
};

} // namespace kepto
