#pragma once

#include "core/guarded.h"
#include "models/collection.h"
#include "repositories/keyset_page.h"
#include "screen_kit/item_list_model.h"
#include "screen_kit/pull_to_refresh.h"
#include "screen_kit/screen_controller.h"

#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QVariant>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace kepto {

class RealtimeService;

// One collection and its items: loads both, the items a page at a time as the
// view scrolls, follows live changes of the items from creation to destruction,
// reloads on request, and opens the item and save screens.
class CollectionDetailController : public ScreenController {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QString collectionId READ collectionId WRITE setCollectionId NOTIFY collectionIdChanged)
    Q_PROPERTY(kepto::ItemListModel* items READ items CONSTANT)

    // The first load has not ended.
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    // A pull-down refresh is waiting for its reload.
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY refreshingChanged)
    // More items lie beyond the pages shown.
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY hasMoreChanged)
    // The next page is being read.
    Q_PROPERTY(bool loadingMore READ loadingMore NOTIFY loadingMoreChanged)
    // The text form of the first failed load; kept for the screen's life.
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)

    Q_PROPERTY(bool hasCollection READ hasCollection NOTIFY collectionChanged)
    Q_PROPERTY(QString name READ name NOTIFY collectionChanged)
    Q_PROPERTY(QString icon READ icon NOTIFY collectionChanged)
    // The stored colour text; empty (read as the default colour) while none is loaded.
    Q_PROPERTY(QString colorText READ colorText NOTIFY collectionChanged)
    Q_PROPERTY(bool shared READ shared NOTIFY collectionChanged)
    // "5개": the items shown, or the collection's count while pages remain unread.
    Q_PROPERTY(QString countText READ countText NOTIFY countTextChanged)

public:
    explicit CollectionDetailController(QObject* parent = nullptr);
    ~CollectionDetailController() override;

    const QString& collectionId() const { return m_collectionId; }
    // Taken once: the screen shows one collection for its whole life.
    void setCollectionId(const QString& id);
    ItemListModel* items() { return &m_items; }

    bool loading() const { return m_loading; }
    bool refreshing() const { return m_refresh.active(); }
    bool hasMore() const { return m_next.has_value(); }
    bool loadingMore() const { return m_loadingMore; }
    const QString& errorText() const { return m_errorText; }
    bool hasCollection() const { return m_collection.has_value(); }
    const std::optional<Collection>& collection() const { return m_collection; }
    QString name() const;
    QString icon() const;
    QString colorText() const;
    bool shared() const { return m_collection && m_collection->isShared(); }
    QString countText() const;

    // How many item list requests this screen has made (loads and reloads).
    int itemRequests() const { return m_itemRequests; }
    // How many pages of items it has asked for, by loads, reloads and scrolling.
    int pageLoads() const { return m_pageLoads; }
    RealtimeService* realtime() const { return m_realtime.get(); }

    // The collection and its items again (the share sheet's change action).
    Q_INVOKABLE void load();
    // The item list again; a failure keeps the list.
    Q_INVOKABLE void reloadItems();
    // The pull-down gesture: reloads and keeps `refreshing` until that reload ends.
    Q_INVOKABLE void refresh();
    // The next page after those shown, when there is one and no other read runs
    // (the view asks as it nears its end).
    Q_INVOKABLE void loadMore();
    Q_INVOKABLE void openItem(const QString& itemId);
    Q_INVOKABLE void saveLink();
    // Closes this screen; home when nothing lies beneath.
    Q_INVOKABLE void back();

    // The awaitable forms, for the gesture and tests.
    QCoro::Task<> loadAndWait();
    QCoro::Task<> reloadItemsAndWait();
    QCoro::Task<> loadMoreAndWait();
    // What the screen does with a result handed back by the save / item screens.
    void takeSaveResult(const QVariant& result);
    void takeItemResult(const QVariant& result);

signals:
    void collectionIdChanged();
    void loadingChanged();
    void refreshingChanged();
    void hasMoreChanged();
    void loadingMoreChanged();
    void errorTextChanged();
    void collectionChanged();
    void countTextChanged();
    // A load or a reload ended (applied or not).
    void itemsSettled();

private:
    bool isReady() const override { return !m_collectionId.isEmpty(); }
    void start() override;
    void setLoading(bool loading);
    // One item load has ended, applied or dropped.
    void itemLoadLanded();
    // The live feed reported a change of the collection's items.
    void liveChange();
    void setItems(QList<Item> items, std::optional<PageKey> next);
    void setNext(std::optional<PageKey> next);
    void setLoadingMore(bool loadingMore);
    QCoro::Task<> refreshAndWait();
    QCoro::Task<> openAndAwait(QString uri, bool save);

    QString m_collectionId;

    ItemListModel m_items;
    std::optional<Collection> m_collection;
    bool m_loading = true;
    PullToRefresh m_refresh{[this] { emit refreshingChanged(); }};
    QString m_errorText;
    // The newest item list wins: every load, reload and returned item starts anew.
    LatestLoad m_itemLoads;
    // Item loads under way.
    int m_itemLoadsRunning = 0;
    bool m_reloadWhenLanded = false;
    int m_itemRequests = 0;
    int m_pageLoads = 0;
    // Where the next page starts; none when the pages shown end the list.
    std::optional<PageKey> m_next;
    bool m_loadingMore = false;
    std::unique_ptr<RealtimeService> m_realtime;
};

} // namespace kepto
