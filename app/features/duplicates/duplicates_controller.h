#pragma once

#include "repositories/duplicates.h"
#include "screen_kit/record_list_model.h"
#include "screen_kit/screen_controller.h"
#include "usecases/duplicates.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QQmlEngine>
#include <QSet>
#include <QString>
#include <QVariant>

#include <QCoroTask>

#include <optional>

namespace kepto {

// The groups of duplicates as the screen lists them, each with the item it keeps on a merge
// (the newest unless the user picked another).
class DuplicateGroupModel : public RecordListModel<DuplicateGroup> {
    Q_OBJECT
    QML_ANONYMOUS

public:
    enum Role {
        AddressRole = Qt::UserRole + 1,
        // One map per item, newest first: itemId, title, collection, date, summary, locked, kept.
        EntriesRole,
        KeepIdRole,
        HasLockedRole,
        // "3곳에 저장됨"
        HeadingRole,
    };

    using RecordListModel::RecordListModel;

    QHash<int, QByteArray> roleNames() const override;
    // The item kept when the group at `row` is merged; empty when out of range.
    QString keepOf(int row) const;
    // Picks the item to keep; an id not in the group is ignored.
    void setKeep(int row, const QString& itemId);

protected:
    QVariant value(const DuplicateGroup& group, int role) const override;

private:
    QString keptIn(const DuplicateGroup& group) const;

    QHash<QString, QString> m_keep;
};

// The duplicates screen (settings → "중복 링크"): the user's live items saved under one
// canonical address more than once, group by group, read a page at a time; a group is
// merged into the item the user keeps, or left as it is and no more shown until another
// item joins it.
class DuplicatesController : public ScreenController {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(kepto::DuplicateGroupModel* groups READ groups CONSTANT)
    // The groups listed (the model's own count is out of the type checker's sight).
    Q_PROPERTY(int groupCount READ groupCount NOTIFY groupCountChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(bool loadingMore READ loadingMore NOTIFY loadingChanged)
    // More groups wait on the backend.
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY loadingChanged)
    // The address of the group being merged; empty when none is.
    Q_PROPERTY(QString merging READ merging NOTIFY mergingChanged)
    // Empty when there is none.
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)

public:
    explicit DuplicatesController(QObject* parent = nullptr);
    ~DuplicatesController() override;

    DuplicateGroupModel* groups() { return &m_groups; }
    int groupCount() const { return m_groups.count(); }
    bool loading() const { return m_loading; }
    bool loadingMore() const { return m_loadingMore; }
    bool hasMore() const { return m_next.has_value(); }
    QString merging() const { return m_merging; }
    QString errorText() const { return m_errorText; }

    // Pages read per loadMore at most while every group they hold is hidden.
    static constexpr int kMaxPagesPerLoad = 20;

    // Reads the groups again from the top. Never throws.
    QCoro::Task<> reloadAndWait();
    // Reads the next page's groups, when there are more. Never throws.
    QCoro::Task<> loadMoreAndWait();
    // Asks, then merges the group at `row` into the item chosen to keep; the group leaves
    // the list once merged. Refused, with the reason in errorText, while a locked item is
    // in it. Never throws.
    QCoro::Task<> mergeAndWait(int row);

    Q_INVOKABLE void reload() { reloadAndWait(); }
    Q_INVOKABLE void loadMore() { loadMoreAndWait(); }
    Q_INVOKABLE void merge(int row) { mergeAndWait(row); }
    Q_INVOKABLE void chooseKeep(int row, const QString& itemId) { m_groups.setKeep(row, itemId); }
    // "그대로 두기": hides the group at `row` (remembered in the preferences).
    Q_INVOKABLE void leave(int row);
    // Opens an item's screen (where a locked one is unlocked).
    Q_INVOKABLE void openItem(const QString& itemId);

signals:
    void groupCountChanged();
    void loadingChanged();
    void mergingChanged();
    void errorTextChanged();

private:
    void start() override;
    QCoro::Task<> read(bool fromTop);
    void setLoading(bool loading, bool more);
    void setErrorText(const QString& message);
    void showMoreWhenEmptied();

    DuplicateGroupModel m_groups;
    bool m_loading = true;
    bool m_loadingMore = false;
    std::optional<DuplicateKey> m_next;
    // The entries of a group the last page cut short, waiting for the rest.
    QList<DuplicateEntry> m_pending;
    // A reload voids the pages still on their way.
    quint64 m_generation = 0;
    QString m_merging;
    QString m_errorText;
};

} // namespace kepto
