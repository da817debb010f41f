#pragma once

#include "models/item.h"
#include "core/guarded.h"
#include "screen_kit/controller_base.h"
#include "screen_kit/item_list_model.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QString>
#include <QTimer>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace kepto {

// Search as you type: a pause of `delayMs` after the last change (or a submit) searches the
// user's unlocked items; a newer search's answer always wins over an older one.
class SearchController : public kepto::ControllerBase {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(kepto::ItemListModel* results READ results CONSTANT)
    Q_PROPERTY(QString text READ text NOTIFY textChanged)
    Q_PROPERTY(bool searching READ searching NOTIFY stateChanged)
    Q_PROPERTY(bool searched READ searched NOTIFY stateChanged)
    Q_PROPERTY(bool failed READ failed NOTIFY stateChanged)
    // "검색 실패: " and the failure's text form.
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
    // What the body shows: "searching", "failed", "idle", "empty" or "results".
    Q_PROPERTY(QString body READ body NOTIFY stateChanged)
    // Only items whose link the checker found dead ("깨진 링크"), with or without text.
    Q_PROPERTY(bool deadOnly READ deadOnly WRITE setDeadOnly NOTIFY deadOnlyChanged)

public:
    using SearchFunction = std::function<QCoro::Task<QList<Item>>(QString)>;

    explicit SearchController(QObject* parent = nullptr);
    ~SearchController() override;

    ItemListModel* results() { return &m_results; }
    const ItemListModel* results() const { return &m_results; }
    QString text() const { return m_text; }
    bool searching() const { return m_searching; }
    bool searched() const { return m_searched; }
    bool failed() const { return m_error.has_value(); }
    QString errorText() const;
    QString body() const;
    bool deadOnly() const { return m_deadOnly; }
    // Searches again at once with the filter on or off.
    void setDeadOnly(bool on);
    // Whether `item` holds `text` where a search looks (any case): title, note,
    // description, site name, address or a whole tag.
    static bool matches(const Item& item, const QString& text);

    // Where searches go (tests count them); the item repository by default.
    void setSearchFunction(SearchFunction search) { m_search = std::move(search); }
    void setDelayMs(int ms) { m_delay.setInterval(ms); }

    // The user changed the field: the search follows once typing pauses.
    Q_INVOKABLE void textEdited(const QString& text);
    // Enter or the search key: at once.
    Q_INVOKABLE void submit(const QString& text);
    // The clear button: an empty field and the opening text (a failure stays until the next search).
    Q_INVOKABLE void clear();
    // Opens a result and searches again when it closes (it may be gone or locked now).
    Q_INVOKABLE void openResult(const QString& id);

    QCoro::Task<> search(QString text);
    QCoro::Task<> openResultAndWait(QString id);
    bool delayPending() const { return m_delay.isActive(); }

signals:
    void textChanged();
    void stateChanged();
    // A search has ended (the newest one; for tests and views).
    void finished();
    void deadOnlyChanged();

private:
    // A filter set before the services (a view's bindings) searches once they come.
    void servicesSet() override;
    QCoro::Task<QList<Item>> runSearch(QString text);
    // Back to the opening text: no results, not searched.
    void showOpeningText();

    SearchFunction m_search;
    ItemListModel m_results;
    QTimer m_delay;
    QString m_text;
    QString m_pendingText;
    LatestLoad m_searches;  // a newer search (or a clear) replaces the answer under way
    bool m_searching = false;
    bool m_searched = false;
    std::optional<QString> m_error;
    bool m_deadOnly = false;
};

} // namespace kepto
