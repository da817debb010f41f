#pragma once

#include "models/item.h"

#include <QAbstractListModel>
#include <QList>

namespace kepto {

// Saved items as the rows of a list of ItemTiles (the collection screen, search results).
class ItemListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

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

    explicit ItemListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void reset(QList<Item> items);
    // Puts `item` before every other entry.
    void prepend(const Item& item);
    // Adds `items` after the last entry (the next page of a list).
    void append(QList<Item> items);

    const QList<Item>& items() const { return m_items; }
    // The id of the entry at `row` (empty when out of range), for views.
    Q_INVOKABLE QString idAt(int row) const;

signals:
    void countChanged();

private:
    QList<Item> m_items;
};

} // namespace kepto
