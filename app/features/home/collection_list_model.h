#pragma once

#include "models/collection.h"
#include "screen_kit/record_list_model.h"

#include <QHash>
#include <QSet>
#include <QStringList>

namespace kepto {

// The home screen's collections with their picture previews and row states, for the grid and the list.
class CollectionListModel : public RecordListModel<Collection> {
    Q_OBJECT

public:
    enum Role {
        CollectionIdRole = Qt::UserRole + 1,
        NameRole,
        IconRole,
        ColorTextRole,
        ItemsCountRole,
        SharedRole,
        LockedRole,
        PreviewsRole,
        ExpandedRole,
        PinnedRole,
    };

    using RecordListModel::RecordListModel;

    QHash<int, QByteArray> roleNames() const override;

    // Replaces every entry; a collection without previews gets an empty list.
    void reset(QList<Collection> collections, QHash<QString, QStringList> previews);
    // Redraws the expanded and pinned roles of every entry from these sets.
    void setStates(const QSet<QString>& expanded, const QSet<QString>& pinned);

    const QList<Collection>& collections() const { return records(); }
    QStringList previewsOf(const QString& collectionId) const { return m_previews.value(collectionId); }
    // The value of `role` for the collection with this id (invalid when absent); for tests and views.
    QVariant valueOf(const QString& collectionId, Role role) const;

protected:
    QVariant value(const Collection& c, int role) const override;

private:
    QHash<QString, QStringList> m_previews;
    QSet<QString> m_expanded;
    QSet<QString> m_pinned;
};

} // namespace kepto
