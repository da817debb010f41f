#pragma once

#include "models/collection.h"
#include "models/item.h"
#include "screen_kit/record_list_model.h"
#include "screen_kit/screen_controller.h"

#include <QList>
#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <QCoroTask>

#include <optional>

namespace kepto {

// The collections the save screen's chooser offers, in display order.
class CollectionChoiceModel : public RecordListModel<Collection> {
    Q_OBJECT

public:
    enum Role {
        CollectionIdRole = Qt::UserRole + 1,
        NameRole,
        IconRole,
        // The icon, a space and the name, as the chooser shows an entry.
        LabelRole,
    };

    using RecordListModel::RecordListModel;

    QHash<int, QByteArray> roleNames() const override;
    const QList<Collection>& collections() const { return records(); }

protected:
    QVariant value(const Collection& c, int role) const override;
};

// The save screen: the link form with its collection chooser, optional note,
// tags and lock, the checks before saving and the save itself. Closes the
// screen with the stored Item once saved.
class SaveSheetController : public ScreenController {
    Q_OBJECT
    QML_ELEMENT

    // The location's `url` and `collection` values; read once, when the screen starts.
    Q_PROPERTY(QString routeUrl READ routeUrl WRITE setRouteUrl NOTIFY routeChanged)
    Q_PROPERTY(QString routeCollection READ routeCollection WRITE setRouteCollection NOTIFY routeChanged)

    Q_PROPERTY(QString address READ address WRITE setAddress NOTIFY addressChanged)
    Q_PROPERTY(QString note READ note WRITE setNote NOTIFY noteChanged)
    Q_PROPERTY(QString tags READ tags WRITE setTags NOTIFY tagsChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(bool locked READ locked WRITE setLocked NOTIFY lockedChanged)

    Q_PROPERTY(kepto::CollectionChoiceModel* collections READ collections CONSTANT)
    // Empty when none is chosen.
    Q_PROPERTY(QString chosenCollection READ chosenCollection WRITE setChosenCollection NOTIFY chosenChanged)
    // The chooser's row of the chosen collection; -1 when it is not listed.
    Q_PROPERTY(int chosenIndex READ chosenIndex NOTIFY chosenChanged)

    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(bool saving READ saving NOTIFY savingChanged)
    Q_PROPERTY(bool creating READ creating NOTIFY creatingChanged)
    // Empty when there is none.
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)
    // "이미 저장한 링크예요 · <컬렉션>" while the address (in its canonical form) is already
    // saved; empty otherwise, and while it is not known yet.
    Q_PROPERTY(QString duplicateText READ duplicateText NOTIFY duplicateChanged)
    // The newest item saved under the address; empty with no warning.
    Q_PROPERTY(QString duplicateItemId READ duplicateItemId NOTIFY duplicateChanged)
    // The address field takes the focus: the screen was opened without a link.
    Q_PROPERTY(bool focusAddress READ focusAddress NOTIFY routeChanged)

public:
    explicit SaveSheetController(QObject* parent = nullptr);
    ~SaveSheetController() override;

    // Starts loading the collections once services are given (in QML: when the component is complete).
    QString routeUrl() const { return m_routeUrl; }
    void setRouteUrl(const QString& url);
    QString routeCollection() const { return m_routeCollection; }
    void setRouteCollection(const QString& id);

    QString address() const { return m_address; }
    void setAddress(const QString& text);
    QString note() const { return m_note; }
    void setNote(const QString& text);
    QString tags() const { return m_tags; }
    void setTags(const QString& text);
    QString password() const { return m_password; }
    void setPassword(const QString& text);
    bool locked() const { return m_locked; }
    void setLocked(bool locked);

    CollectionChoiceModel* collections() { return &m_model; }
    QString chosenCollection() const { return m_chosen.value_or(QString()); }
    void setChosenCollection(const QString& id);
    int chosenIndex() const { return m_chosen ? m_model.indexOf(*m_chosen) : -1; }
    Q_INVOKABLE void chooseIndex(int row);

    bool loading() const { return m_loading; }
    bool saving() const { return m_saving; }
    bool creating() const { return m_creating; }
    QString errorText() const { return m_errorText; }
    bool focusAddress() const { return m_routeUrl.isEmpty(); }
    QString duplicateText() const { return m_duplicateText; }
    QString duplicateItemId() const { return m_duplicateItemId; }

    // How long the address must rest before it is looked up.
    static constexpr int kLookupDelayMs = 300;

    // The tags text split at every ",", each piece trimmed, empty pieces dropped;
    // order, duplicates, case and "#" stay.
    static QStringList parseTags(const QString& text);

    // Checks the form and saves the link; on success remembers the collection for quick
    // save, shows the notice and closes the screen with the stored Item. An address already
    // saved is not saved again: the duplicate warning shows instead (looked up first when
    // the typing has not been looked up yet; a failed lookup does not stop the save). Never
    // throws; completes when the save has ended.
    QCoro::Task<> saveAndWait();
    // Saves even though the address is already saved.
    QCoro::Task<> saveAnywayAndWait();
    // Looks the current address up now, as the pause after typing does; the latest
    // lookup's answer is the one shown. Never throws.
    QCoro::Task<> lookUpAndWait();
    // Asks for a name and creates a collection that becomes the chosen one. Never throws.
    QCoro::Task<> createCollectionAndWait();

    Q_INVOKABLE void save() { saveAndWait(); }
    Q_INVOKABLE void saveAnyway() { saveAnywayAndWait(); }
    // Opens the screen of the item the warning names.
    Q_INVOKABLE void openDuplicate();
    Q_INVOKABLE void createCollection() { createCollectionAndWait(); }

signals:
    void routeChanged();
    void addressChanged();
    void noteChanged();
    void tagsChanged();
    void passwordChanged();
    void lockedChanged();
    void chosenChanged();
    void loadingChanged();
    void savingChanged();
    void creatingChanged();
    void errorTextChanged();
    void duplicateChanged();
    // The link was stored (before the screen closes).
    void saved(const kepto::Item& item);

private:
    void start() override;
    QCoro::Task<> load();
    void setLoading(bool loading);
    void setSaving(bool saving);
    void setCreating(bool creating);
    void setErrorText(const QString& message);
    void choose(std::optional<QString> id);
    // The first failed check's message; none when the form may be sent.
    std::optional<QString> check(const QString& address) const;
    QCoro::Task<> store(bool overDuplicate);
    void setDuplicate(const QString& text, const QString& itemId);
    // The canonical form of the address when it is one to look up; empty otherwise.
    QString lookupAddress() const;

    QString m_routeUrl;
    QString m_routeCollection;
    QString m_address;
    QString m_note;
    QString m_tags;
    QString m_password;
    bool m_locked = false;

    CollectionChoiceModel m_model;
    std::optional<QString> m_chosen;

    bool m_loading = true;
    bool m_saving = false;
    bool m_creating = false;
    QString m_errorText;

    QTimer m_lookupTimer;
    // Each lookup's number; an answer counts only when no later lookup has started.
    quint64 m_lookupSerial = 0;
    // The canonical address the warning (or its absence) answers for; none before an answer.
    std::optional<QString> m_lookedUp;
    QString m_duplicateText;
    QString m_duplicateItemId;
};

} // namespace kepto
