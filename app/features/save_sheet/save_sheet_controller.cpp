/*
 * Runs the save form from the route's values to the stored item. start() copies the route into the
 * form and loads the collections, while each edit of the address may start a timed lookup for a
 * duplicate. Both save calls go through store(), which checks the form, settles the duplicate
 * question unless told to skip it, stores the link and closes the screen. The coroutines can
 * outlive the controller, so they hold guarded pointers and test them after an await before
 * touching members. The loading, saving and creating flags keep these steps from overlapping.
 */
#include "save_sheet_controller.h"

#include "core/canonical_url.h"
#include "core/errors.h"
#include "core/router.h"
#include "repositories/collection_repository.h"
#include "repositories/item_repository.h"
#include "screen_kit/dialogs.h"
#include "services/preferences.h"
#include "usecases/duplicates.h"
#include "usecases/quick_save.h"

#include <exception>

namespace kepto {

// ---- chooser model ----

QVariant CollectionChoiceModel::value(const Collection& c, int role) const
{
    switch (role) {
    case CollectionIdRole:
        return c.id();
    case NameRole:
        return c.name();
    case IconRole:
        return c.icon();
    case LabelRole:
    case Qt::DisplayRole:
        // Both roles give the same text: icon 📁 and name Trips become "📁 Trips".
        return c.icon() + QLatin1Char(' ') + c.name();
    default:
        return {};
    }
}

QHash<int, QByteArray> CollectionChoiceModel::roleNames() const
{
    return {
        {CollectionIdRole, "collectionId"},
        {NameRole, "name"},
        {IconRole, "icon"},
        {LabelRole, "label"},
    };
}

// ---- controller ----

SaveSheetController::SaveSheetController(QObject* parent)
    : ScreenController(parent)
{
    // Every start() begins the countdown again, so one lookup follows a burst of typing. With
    // edits at 0, 100 and 200 ms it runs at about 500 ms.
    m_lookupTimer.setSingleShot(true);
    m_lookupTimer.setInterval(kLookupDelayMs);
    connect(&m_lookupTimer, &QTimer::timeout, this, [this] { lookUpAndWait(); });
}

SaveSheetController::~SaveSheetController() = default;

void SaveSheetController::setRouteUrl(const QString& url)
{
    // start() reads the route values once, so a later change could have no effect on the form and
    // is refused.
    if (hasStarted() || m_routeUrl == url)
        return;
    m_routeUrl = url;
    emit routeChanged();
}

void SaveSheetController::setRouteCollection(const QString& id)
{
    if (hasStarted() || m_routeCollection == id)
        return;
    m_routeCollection = id;
    emit routeChanged();
}

void SaveSheetController::start()
{
    // A link that comes with the route is looked up at once instead of after the typing pause. The
    // direct call also stops a timer that setAddress() may have started.
    if (!m_routeUrl.isEmpty()) {
        setAddress(m_routeUrl);
        lookUpAndWait();
    }
    // Must come before load(), which picks the first collection only when nothing is chosen yet.
    if (!m_routeCollection.isEmpty())
        choose(m_routeCollection);
    load();
}

// ---- fields ----

void SaveSheetController::setAddress(const QString& text)
{
    if (m_address == text)
        return;
    m_address = text;
    emit addressChanged();
    // A warning for another address no longer applies; the new one is asked once typing rests.
    const QString wanted = lookupAddress();
    // The canonical forms are compared, not the typed text. Adding a space at the end changes
    // m_address but not wanted, so the warning stays and nothing is asked again.
    if (m_lookedUp != wanted) {
        m_lookedUp.reset();
        setDuplicate(QString(), QString());
    }
    // The timer runs only for a web address that has no answer yet. Otherwise it is stopped, which
    // drops a lookup still waiting for text that has since been replaced.
    if (hasStarted() && !wanted.isEmpty() && !m_lookedUp)
        m_lookupTimer.start();
    else
        m_lookupTimer.stop();
}

void SaveSheetController::setNote(const QString& text)
{
    if (m_note == text)
        return;
    m_note = text;
    emit noteChanged();
}

void SaveSheetController::setTags(const QString& text)
{
    if (m_tags == text)
        return;
    m_tags = text;
    emit tagsChanged();
}

void SaveSheetController::setPassword(const QString& text)
{
    if (m_password == text)
        return;
    m_password = text;
    emit passwordChanged();
}

void SaveSheetController::setLocked(bool locked)
{
    if (m_locked == locked)
        return;
    m_locked = locked;
    emit lockedChanged();
}

void SaveSheetController::choose(std::optional<QString> id)
{
    if (m_chosen == id)
        return;
    m_chosen = std::move(id);
    emit chosenChanged();
}

void SaveSheetController::setChosenCollection(const QString& id)
{
    // An empty id turns into no choice at all, which check() then reports, instead of a chosen
    // collection with an empty id.
    choose(id.isEmpty() ? std::nullopt : std::optional<QString>(id));
}

void SaveSheetController::chooseIndex(int row)
{
    // A row outside the list, such as -1, leaves the present choice alone.
    if (row < 0 || row >= m_model.rowCount())
        return;
    choose(m_model.collections().at(row).id());
}

void SaveSheetController::setLoading(bool loading)
{
    if (m_loading == loading)
        return;
    m_loading = loading;
    emit loadingChanged();
}

void SaveSheetController::setSaving(bool saving)
{
    if (m_saving == saving)
        return;
    m_saving = saving;
    emit savingChanged();
}

void SaveSheetController::setCreating(bool creating)
{
    if (m_creating == creating)
        return;
    m_creating = creating;
    emit creatingChanged();
}

void SaveSheetController::setErrorText(const QString& message)
{
    if (m_errorText == message)
        return;
    m_errorText = message;
    emit errorTextChanged();
}

QStringList SaveSheetController::parseTags(const QString& text)
{
    QStringList tags;
    // For example " a, ,b," splits into four pieces, of which the blank second and the empty last
    // are dropped, leaving "a" and "b".
    for (const QString& piece : text.split(QLatin1Char(','))) {
        const QString tag = piece.trimmed();
        if (!tag.isEmpty())
            tags.append(tag);
    }
    return tags;
}

// ---- collections ----

QCoro::Task<> SaveSheetController::load()
{
    // The screen may be destroyed while the list is awaited; this pointer then turns null and the
    // coroutine ends without touching members.
    QPointer<SaveSheetController> self(this);
    setLoading(true);
    QList<Collection> collections;
    std::optional<QString> failure;
    try {
        const CollectionRepository& repository = requireCollections(services());
        collections = co_await repository.listMine();
    } catch (...) {
        // Only a local is written here, because the exception may arrive after the controller is
        // gone. The members follow below, once self has been checked.
        failure = userText(std::current_exception());
    }
    if (!self)
        co_return;
    if (failure) {
        setErrorText(*failure);
    } else {
        // chosenIndex is worked out from this model, so a new list can change it while the chosen
        // id stays the same. That is why chosenChanged is emitted below even when choose() was not
        // called.
        m_model.reset(collections);
        if (!m_chosen && !collections.isEmpty())
            choose(collections.constFirst().id());
        // A route collection that is not listed stays chosen; the chooser then shows none.
        emit chosenChanged();
    }
    setLoading(false);
}

QCoro::Task<> SaveSheetController::createCollectionAndWait()
{
    QPointer<SaveSheetController> self(this);
    QPointer<AppServices> appServices = services();
    Dialogs* dialogs = appServices ? appServices->dialogs() : nullptr;
    // m_creating covers the dialog as well as the request, so a second press cannot open another
    // dialog on top.
    if (!dialogs || m_creating)
        co_return;
    setCreating(true);
    std::optional<QString> failure;
    try {
        // A named request: GCC 12 mishandles braced temporaries inside co_await.
        TextRequest request{.title = QStringLiteral("새 컬렉션"),
                            .hint = QStringLiteral("예: 웨딩영감"),
                            .confirmLabel = QStringLiteral("만들기"),
                            .enterConfirms = false};
        const std::optional<QString> answer = co_await dialogs->ask(std::move(request));
        if (!self)
            co_return;
        // No answer and a blank one both end up as an empty name, which creates nothing and shows
        // no notice.
        const QString name = answer.value_or(QString()).trimmed();
        if (!name.isEmpty()) {
            const CollectionRepository& repository = requireCollections(appServices);
            const Collection created = co_await repository.create(name);
            if (!self)
                co_return;
            // Listed before it is chosen, so that chosenIndex already finds the row when
            // chosenChanged goes out.
            m_model.prepend(created);
            choose(created.id());
            emit chosenChanged();
        }
    } catch (...) {
        failure = userText(std::current_exception());
    }
    if (!self)
        co_return;
    setCreating(false);
    // The failure goes to a notice and leaves errorText alone, which belongs to loading and
    // saving.
    if (failure && appServices && appServices->notices())
        appServices->notices()->show(QStringLiteral("컬렉션 생성 실패: ") + *failure);
}

// ---- save ----

std::optional<QString> SaveSheetController::check(const QString& address) const
{
    // The order decides which message is shown: an empty form reports the missing address first,
    // even when the collection and password are missing too.
    if (address.isEmpty())
        return QStringLiteral("URL을 입력하세요");
    if (!address.startsWith(QLatin1String("http://")) && !address.startsWith(QLatin1String("https://")))
        return QStringLiteral("http:// 또는 https:// 로 시작하는 링크여야 합니다");
    if (!m_chosen)
        return QStringLiteral("컬렉션을 선택하거나 새로 만드세요");
    // A password is used as typed: one of spaces is a password.
    if (m_locked && m_password.isEmpty())
        return QStringLiteral("잠금 비밀번호를 입력하세요");
    return std::nullopt;
}

QCoro::Task<> SaveSheetController::saveAndWait() { return store(false); }

QCoro::Task<> SaveSheetController::saveAnywayAndWait() { return store(true); }

QCoro::Task<> SaveSheetController::store(bool overDuplicate)
{
    // m_loading starts out true, so nothing can be saved until the first load of the collections
    // has ended, well or not.
    if (m_saving || m_loading)
        co_return;
    const QString address = m_address.trimmed();
    if (const std::optional<QString> refused = check(address)) {
        setErrorText(*refused);
        co_return;
    }
    // Raised before the lookup below, so that a second press during that wait is refused as well.
    setSaving(true);
    setErrorText(QString());

    QPointer<SaveSheetController> self(this);
    if (!overDuplicate) {
        // Pressed before the pause after typing: ask now rather than save past a duplicate.
        if (m_lookedUp != lookupAddress()) {
            // A failed lookup leaves the warning empty, so the save then goes on.
            co_await lookUpAndWait();
            if (!self)
                co_return;
        }
        // The warning itself is the answer to the user, so no error text is set.
        // saveAnywayAndWait() passes true and skips this whole block.
        if (!m_duplicateText.isEmpty()) {
            setSaving(false);
            co_return;
        }
    }
    QPointer<AppServices> appServices = services();
    // The form is copied into locals before the request. Edits made meanwhile do not alter what is
    // sent, and the code after the await can finish without the controller.
    const QString collectionId = *m_chosen;
    const QString trimmedNote = m_note.trimmed();
    // A note of only spaces is sent as no note.
    const std::optional<QString> note = trimmedNote.isEmpty() ? std::nullopt : std::optional<QString>(trimmedNote);
    const QStringList tags = parseTags(m_tags);
    const bool locked = m_locked;
    const QString password = m_password;

    Item item;
    std::optional<QString> failure;
    try {
        const ItemRepository& repository = requireItems(appServices);
        if (locked)
            item = co_await repository.addLocked(collectionId, address, password, note, tags);
        else
            item = co_await repository.addUnlocked(collectionId, address, note, tags);
        // The link is stored whether or not the screen is still shown: remember where it went.
        Preferences* preferences = appServices ? appServices->preferences() : nullptr;
        if (!preferences)
            throw StateError(QStringLiteral("설정 저장소가 없습니다"));
        co_await QuickSave::setLastCollection(*preferences, collectionId);
    } catch (...) {
        failure = userText(std::current_exception());
    }
    // Everything since the request used locals only; from here on members are needed.
    if (!self)
        co_return;
    if (failure) {
        // The flag is lowered only on failure. After a success it stays up, so another press is
        // refused while the screen closes.
        setSaving(false);
        setErrorText(QStringLiteral("저장 실패: ") + *failure);
        co_return;
    }
    emit saved(item);
    if (appServices && appServices->notices())
        appServices->notices()->show(QStringLiteral("저장했어요"));
    // Back to the screen underneath with the item, or home when the save screen stands alone.
    if (appServices && appServices->router())
        appServices->router()->pop(QVariant::fromValue(item));
}

// ---- duplicate warning ----

QString SaveSheetController::lookupAddress() const
{
    const QString address = m_address.trimmed();
    if (!address.startsWith(QLatin1String("http://")) && !address.startsWith(QLatin1String("https://")))
        return {};
    return canonicalUrl(address);
}

void SaveSheetController::setDuplicate(const QString& text, const QString& itemId)
{
    if (m_duplicateText == text && m_duplicateItemId == itemId)
        return;
    // Text and id share one signal, so both are set before it goes out and a reader never sees the
    // new text with the old id.
    m_duplicateText = text;
    m_duplicateItemId = itemId;
    emit duplicateChanged();
}

QCoro::Task<> SaveSheetController::lookUpAndWait()
{
    m_lookupTimer.stop();
    const QString wanted = lookupAddress();
    // If lookup 1 is still waiting when lookup 2 starts, answer 1 finds the serial at 2 and is
    // dropped. The number is taken before the test for an empty address, so a call with nothing to
    // look up also outdates one under way.
    const quint64 serial = ++m_lookupSerial;
    if (wanted.isEmpty()) {
        m_lookedUp.reset();
        setDuplicate(QString(), QString());
        co_return;
    }
    QPointer<SaveSheetController> self(this);
    QPointer<AppServices> appServices = services();
    QList<SavedPlace> places;
    try {
        const ItemRepository& repository = requireItems(appServices);
        places = co_await repository.savedPlaces(wanted);
    } catch (...) {
        // No answer is no warning: the lookup never stands in the way of saving.
        places.clear();
    }
    if (!self || serial != m_lookupSerial)
        co_return;
    // Recorded after a failed lookup too, so store() does not ask again for the same address.
    m_lookedUp = wanted;
    setDuplicate(savedPlacesText(places), places.isEmpty() ? QString() : places.constFirst().itemId);
}

void SaveSheetController::openDuplicate()
{
    // Without a warning there is no id and so no item to open.
    if (m_duplicateItemId.isEmpty())
        return;
    if (Router* router = part(&AppServices::router))
        router->open(QStringLiteral("/item/") + m_duplicateItemId);
}

} // namespace kepto
