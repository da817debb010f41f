#pragma once

#include "core/guarded.h"
#include "models/item.h"
#include "screen_kit/controller_base.h"
#include "screen_kit/record_list_model.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQmlParserStatus>

#include <QCoroTask>

namespace kepto {

// The item lines of an open collection row.
class CollectionRowItems : public RecordListModel<Item> {
    Q_OBJECT
    QML_ANONYMOUS

public:
    enum Role { TitleLineRole = Qt::UserRole + 1, NoteRole, LockedRole, FirstTagRole };

    using RecordListModel::RecordListModel;

    QHash<int, QByteArray> roleNames() const override;
    const QList<Item>& items() const { return records(); }

protected:
    QVariant value(const Item& item, int role) const override;
};

// A collection row's own state: the request for its items, made the first time
// the row is open with a non-zero count and kept until the collection's id or
// count changes.
class CollectionRowController : public kepto::ControllerBase, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT

    Q_PROPERTY(QString collectionId READ collectionId WRITE setCollectionId NOTIFY collectionIdChanged)
    Q_PROPERTY(int itemsCount READ itemsCount WRITE setItemsCount NOTIFY itemsCountChanged)
    Q_PROPERTY(bool expanded READ expanded WRITE setExpanded NOTIFY expandedChanged)
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    Q_PROPERTY(kepto::CollectionRowItems* items READ items CONSTANT)
    // How many item requests this row has made (each fetch counts once).
    Q_PROPERTY(int fetches READ fetches NOTIFY fetchesChanged)

public:
    // none: no request (closed, or not opened yet); empty: nothing to show
    // (a count of 0, or a request that found no items); failed is drawn like empty.
    enum State { None, Running, Empty, Failed, Ready };
    Q_ENUM(State)

    explicit CollectionRowController(QObject* parent = nullptr);

    const QString& collectionId() const { return m_collectionId; }
    void setCollectionId(const QString& id);
    int itemsCount() const { return m_itemsCount; }
    void setItemsCount(int count);
    bool expanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    State state() const { return m_state; }
    CollectionRowItems* items() { return &m_items; }
    int fetches() const { return m_fetches; }

    void classBegin() override { m_complete = false; }
    void componentComplete() override;

signals:
    void collectionIdChanged();
    void itemsCountChanged();
    void expandedChanged();
    void stateChanged();
    void fetchesChanged();

private:
    void servicesSet() override { update(); }
    void drop();
    void update();
    void setState(State state);
    QCoro::Task<> fetch(QString collectionId);

    QString m_collectionId;
    int m_itemsCount = 0;
    bool m_expanded = false;
    bool m_complete = true;
    State m_state = None;
    LatestLoad m_loads;  // drop() makes an answer under way not count
    int m_fetches = 0;
    CollectionRowItems m_items;
};

} // namespace kepto
