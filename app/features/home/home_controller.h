#pragma once

#include "collection_list_model.h"
#include "core/guarded.h"
#include "screen_kit/pull_to_refresh.h"
#include "screen_kit/screen_controller.h"

#include <QObject>
#include <QQmlEngine>
#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoroTask>

namespace kepto {

// The home screen: loads the user's collections with their previews, keeps the grid/list
// choice, column count and pinned rows in the preferences, and opens the other screens.
class HomeController : public ScreenController {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(kepto::CollectionListModel* collections READ collections CONSTANT)

    Q_PROPERTY(int columns READ columns NOTIFY viewChanged)
    Q_PROPERTY(bool listMode READ listMode NOTIFY viewChanged)
    // Width / height of a grid card at the current column count.
    Q_PROPERTY(double cardAspect READ cardAspect NOTIFY viewChanged)

    // A load is running (the body shows a progress indicator).
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    // A pull-down refresh is waiting for its load.
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY refreshingChanged)
    // From the last finished load.
    Q_PROPERTY(bool hasCollections READ hasCollections NOTIFY summaryChanged)
    Q_PROPERTY(QString countLine READ countLine NOTIFY summaryChanged)
    // How many of the user's unlocked links the checker found dead (of the first 1,000);
    // 0 hides the chip.
    Q_PROPERTY(int deadLinkCount READ deadLinkCount NOTIFY summaryChanged)

    // The hotkey intro is due: the view shows it once a frame has been drawn, then calls hotkeyIntroOpened().
    Q_PROPERTY(bool hotkeyIntroPending READ hotkeyIntroPending NOTIFY hotkeyIntroChanged)
    // The save screen's hotkey as shown to the user, e.g. "Ctrl⇧S".
    Q_PROPERTY(QString hotkeyText READ hotkeyText NOTIFY hotkeyIntroChanged)

public:
    explicit HomeController(QObject* parent = nullptr);
    ~HomeController() override;


    CollectionListModel* collections() { return &m_model; }
    int columns() const { return m_columns; }
    bool listMode() const { return m_listMode; }
    double cardAspect() const { return aspectFor(m_columns); }
    bool loading() const { return m_loading; }
    bool refreshing() const { return m_refresh.active(); }
    bool hasCollections() const { return m_collectionCount > 0; }
    QString countLine() const;
    int deadLinkCount() const { return m_deadLinkCount; }
    bool hotkeyIntroPending() const { return m_hotkeyIntroPending; }
    QString hotkeyText() const { return m_hotkeyText; }

    const QStringList& pinnedIds() const { return m_pinned; }
    // How many loads this screen has started.
    quint64 loadsStarted() const { return m_loadsStarted; }
    Q_INVOKABLE bool isPinned(const QString& id) const { return m_pinned.contains(id); }
    Q_INVOKABLE bool isExpanded(const QString& id) const { return m_expanded.contains(id); }

    static double aspectFor(int columns);
    static int clampColumns(qint64 stored);

    Q_INVOKABLE void reload();
    // The pull-down gesture: reloads and keeps `refreshing` until that load ends.
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void chooseColumns(int columns);
    Q_INVOKABLE void chooseList();
    Q_INVOKABLE void togglePin(const QString& id);
    Q_INVOKABLE void toggleExpand(const QString& id);
    Q_INVOKABLE void openCollection(const QString& id);
    Q_INVOKABLE void openSearch();
    // Search with the "깨진 링크" filter on.
    Q_INVOKABLE void openDeadLinks();
    Q_INVOKABLE void openSettings();
    Q_INVOKABLE void collectionCreated();
    Q_INVOKABLE void hotkeyIntroOpened();

    // The load started by the last reload; completes when it ends (for the gesture and tests).
    QCoro::Task<> reloadAndWait();

signals:
    void viewChanged();
    void loadingChanged();
    void refreshingChanged();
    void summaryChanged();
    void hotkeyIntroChanged();
    // The newest load has ended (successfully or not).
    void loaded();

private:
    // The first load, the preference read and the hotkey intro check.
    void start() override;
    void readPreferences();
    void savePreferences();
    void publishStates();
    void setLoading(bool loading);
    QCoro::Task<> load();
    QCoro::Task<> refreshAndWait();
    QCoro::Task<> openAndReload(QString uri);
    QCoro::Task<> checkHotkeyIntro();

    CollectionListModel m_model;
    int m_columns = 2;
    bool m_listMode = false;
    QStringList m_pinned;
    QSet<QString> m_expanded;

    // Loading until the first list has come: the screen shows progress, not an empty home.
    bool m_loading = true;
    LatestLoad m_loads;  // the newest load's list is the one shown
    quint64 m_loadsStarted = 0;
    bool m_reloadQueued = false;
    PullToRefresh m_refresh{[this] { emit refreshingChanged(); }};
    qsizetype m_collectionCount = 0;
    qint64 m_itemTotal = 0;
    int m_deadLinkCount = 0;

    bool m_hotkeyIntroPending = false;
    QString m_hotkeyText;
};

} // namespace kepto
