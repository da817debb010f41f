/*
 * Reads one saved item and then its link health, works out the texts a QML screen shows from them,
 * and runs the user's actions as coroutines. Once the id is known, load() fills m_item, and the
 * getters compute from it on each call, so an action that changes the item stores the returned
 * copy and then emits stateChanged. Decrypted content is held apart in m_content while m_item
 * itself stays locked. Viewing, locking and taking a moved address share m_working, so that one of
 * them at a time does its work.
 */
#include "item_detail_controller.h"

#include "core/errors.h"
#include "core/guarded.h"
#include "core/logging.h"
#include "core/router.h"
#include "platform/url_opener.h"
#include "repositories/item_repository.h"
#include "repositories/link_health_repository.h"
#include "screen_kit/dialogs.h"

#include <QLocale>
#include <QPointer>
#include <QUrl>

#include <exception>

namespace kepto {

ItemDetailController::ItemDetailController(QObject* parent)
    : ScreenController(parent)
{
}

// Decrypted content goes with the object; nothing of it was ever written anywhere.
ItemDetailController::~ItemDetailController() = default;

void ItemDetailController::setItemId(const QString& id)
{
    if (m_itemId == id)
        return;
    m_itemId = id;
    emit itemIdChanged();
    // Comes after the id is stored because isReady() looks at m_itemId, and an empty id keeps the
    // controller unready.
    tryStart();
}

// The item is read once, when both the services and the id are known.
void ItemDetailController::start()
{
    // The returned task is dropped: a QCoro task starts running at once and goes on without an
    // awaiter. A failed read therefore has to be caught inside load(), as no caller would see it.
    load();
}

QCoro::Task<> ItemDetailController::load()
{
    try {
        const ItemRepository& repository = requireItems(services());
        Item item = co_await whileAlive(this, repository.getById(m_itemId));
        m_item = std::move(item);
    } catch (const std::exception& e) {
        // m_item stays empty here, which together with the cleared m_loading makes failed() true.
        m_loadError = userText(e);
    }
    m_loading = false;
    // Emitted before link health is read, so the item appears without waiting for it. m_loading is
    // cleared first because failed() and loading() are read again on this signal.
    emit stateChanged();
    if (m_item)
        co_await loadLinkHealth();
}

QCoro::Task<> ItemDetailController::loadLinkHealth()
{
    // Starts from the default value, which also replaces m_linkHealth when nothing is kept for the
    // item or the read fails.
    LinkHealth health;
    try {
        const LinkHealthRepository& repository = requireLinkHealth(services());
        const std::optional<LinkHealth> kept = co_await whileAlive(this, repository.healthOf(m_itemId));
        if (kept)
            health = *kept;
    } catch (const std::exception& e) {
        // The screen works without it: the line is simply not shown.
        qCInfo(lcItem) << "link health unread:" << kepto::errorText(e);
    }
    m_linkHealth = health;
    // services() is tested again because this point is also reached after a failed read. Only a
    // dead status sets the mark; a moved link or an unread health clears it.
    if (services())
        services()->deadLinks()->set(m_itemId, health.status == LinkStatus::dead);
    emit linkHealthChanged();
}

// ---- what the screen shows ----

QString ItemDetailController::errorText() const
{
    // A missing and an empty reason are treated alike, so the line then ends in "없음".
    const QString reason = m_loadError && !m_loadError->isEmpty() ? *m_loadError : QStringLiteral("없음");
    return QStringLiteral("불러오기 실패: ") + reason;
}

QString ItemDetailController::title() const
{
    if (!m_item)
        return {};
    if (m_item->isLocked()) {
        // The placeholder covers content not yet viewed and a title that is absent or not a text.
        // An empty decrypted title is shown as empty, while an unlocked item with an empty title
        // falls back to its address.
        return shownText("title").value_or(QStringLiteral("🔒 잠긴 항목"));
    }
    const auto& title = m_item->title();
    return title && !title->isEmpty() ? *title : m_item->url();
}

std::optional<QString> ItemDetailController::shownText(const char* key) const
{
    if (!m_content)
        return std::nullopt;
    const auto it = m_content->find(key);
    // The type is checked first because get<std::string>() throws on a JSON value of another type.
    if (it == m_content->end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

QString ItemDetailController::siteLine() const
{
    if (!m_item)
        return {};
    if (m_item->siteName() && !m_item->siteName()->isEmpty())
        return *m_item->siteName();
    const QUrl url(m_item->url());
    // Text without a scheme, such as a plain word, parses as a relative path: the URL is valid but
    // has no host, so the line is empty.
    return url.isValid() ? url.host() : QString();
}

QString ItemDetailController::thumbnailUrl() const
{
    if (!m_item || m_item->isLocked())
        return {};
    return m_item->thumbnailUrl().value_or(QString());
}

QString ItemDetailController::note() const
{
    if (!m_item)
        return {};
    if (m_item->isLocked()) {
        return shownText("note").value_or(QString());
    }
    return m_item->note().value_or(QString());
}

QStringList ItemDetailController::highlights() const
{
    if (!m_item)
        return {};
    if (!m_item->isLocked())
        return m_item->highlightTexts();
    QStringList texts;
    // Locked and not yet viewed: an empty list, with no hint that highlights may exist.
    if (!m_content)
        return texts;
    if (const auto it = m_content->find("highlights"); it != m_content->end() && it->is_array())
        for (const auto& highlight : *it)
            texts.append(Item::highlightText(highlight));
    return texts;
}

QString ItemDetailController::lockActionText() const
{
    return locked() ? QStringLiteral("잠금 영구 해제") : QStringLiteral("잠그기");
}

// ---- actions ----

void ItemDetailController::notice(const QString& text) const
{
    if (services() && services()->notices())
        services()->notices()->show(text);
}

QCoro::Task<std::optional<QString>> ItemDetailController::askPassword(QString title) const
{
    Dialogs* dialogs = part(&AppServices::dialogs);
    // Without a dialog service the result is the same as a cancelled dialog, so callers need one
    // check only.
    if (!dialogs)
        co_return std::nullopt;
    std::optional<QString> password = co_await dialogs->askPassword(std::move(title));
    // No answer and an empty one are alike: nothing happens.
    if (password && password->isEmpty())
        co_return std::nullopt;
    co_return password;
}

void ItemDetailController::viewContent() { viewContentAndWait(); }
void ItemDetailController::toggleLock() { toggleLockAndWait(); }
void ItemDetailController::editNote() { editNoteAndWait(); }
void ItemDetailController::deleteItem() { deleteItemAndWait(); }

QCoro::Task<> ItemDetailController::viewContentAndWait()
{
    if (!m_item || !m_item->isLocked() || m_working)
        co_return;
    try {
        const std::optional<QString> password = co_await whileAlive(this, askPassword(QStringLiteral("잠금 해제")));
        // Checked again because other actions can run while the dialog is open. This return also
        // skips the final setWorking(false), which would otherwise clear the flag of the action
        // now at work.
        if (!password || !m_item || m_working)
            co_return;
        setWorking(true);
        const ItemRepository& repository = requireItems(services());
        nlohmann::ordered_json content = co_await whileAlive(this, repository.unlock(*m_item, *password));
        // m_item is left locked, so noteVisible() becomes true while noteEditable() stays false.
        m_content = std::move(content);
        setWorking(false);
        emit stateChanged();
    } catch (const EncryptionException&) {
        notice(QStringLiteral("비밀번호가 틀렸습니다"));
    } catch (const std::exception& e) {
        // Other failures leave everything as it was, without a message.
        qCWarning(lcItem) << "content not shown:" << kepto::errorText(e);
    }
    // Needed for the paths that threw; after a success the flag is already down and setWorking()
    // returns without a signal.
    setWorking(false);
}

QCoro::Task<> ItemDetailController::toggleLockAndWait()
{
    if (!m_item || m_working)
        co_return;
    // Taken before any wait, since m_item is replaced below and the closing message must still
    // name the change that was made.
    const bool wasLocked = m_item->isLocked();
    try {
        const std::optional<QString> password = co_await whileAlive(
            this, askPassword(wasLocked ? QStringLiteral("잠금 영구 해제 (평문 복원)") : QStringLiteral("이 항목 잠그기")));
        if (!password || !m_item || m_working)
            co_return;
        setWorking(true);
        const ItemRepository& repository = requireItems(services());
        // Two statements: GCC 12 miscompiles co_await inside a conditional expression.
        std::optional<Item> changed;
        if (wasLocked)
            changed = co_await whileAlive(this, repository.unlockItemPermanently(*m_item, *password));
        else
            changed = co_await whileAlive(this, repository.lockItem(*m_item, *password));
        m_item = std::move(changed);
        // After unlocking for good the getters read m_item directly; after locking, contentShown()
        // has to be false or the note section would stay visible.
        m_content.reset();
        setWorking(false);
        emit stateChanged();
        notice(wasLocked ? QStringLiteral("잠금을 해제했어요") : QStringLiteral("잠갔어요"));
    } catch (const EncryptionException&) {
        notice(QStringLiteral("비밀번호가 틀렸습니다"));
    } catch (const std::exception& e) {
        qCWarning(lcItem) << "lock not changed:" << kepto::errorText(e);
    }
    setWorking(false);
}

void ItemDetailController::setWorking(bool working)
{
    if (m_working == working)
        return;
    m_working = working;
    emit workingChanged();
}

QCoro::Task<> ItemDetailController::editNoteAndWait()
{
    Dialogs* dialogs = part(&AppServices::dialogs);
    if (!m_item || m_item->isLocked() || !dialogs)
        co_return;
    try {
        // Built before the co_await: GCC 12 mishandles temporaries inside one.
        TextRequest request{.title = QStringLiteral("메모 편집"),
                            .hint = QStringLiteral("메모를 입력하세요"),
                            .text = m_item->note().value_or(QString()),
                            .confirmLabel = QStringLiteral("저장"),
                            .lines = 5};
        const std::optional<QString> answer = co_await whileAlive(this, dialogs->ask(std::move(request)));
        // Only a dismissed dialog stops here; an empty answer goes on and clears the note's text.
        if (!answer || !m_item)
            co_return;
        const ItemRepository& repository = requireItems(services());
        // An emptied note is stored as the empty text, not as no note.
        Item changed = co_await whileAlive(this, repository.updateNote(m_item->id(), answer->trimmed()));
        m_item = std::move(changed);
        emit stateChanged();
    } catch (const std::exception& e) {
        qCWarning(lcItem) << "note not saved:" << kepto::errorText(e);
    }
}

QString ItemDetailController::archiveAddress(const QString& url)
{
    return QStringLiteral("https://web.archive.org/web/*/") + url.trimmed();
}

QString ItemDetailController::statusLine(const LinkHealth& health)
{
    // Converted to local time before the date is taken, so the day is the user's own: a check at
    // 20:00 UTC on 4 March reads "3월 5일" in Korea.
    const QString when = health.checkedAt.isValid()
        ? QLocale(QLocale::Korean).toString(health.checkedAt.toLocalTime().date(), QStringLiteral("M월 d일"))
        : QString();
    switch (health.status) {
    case LinkStatus::dead:
        return when.isEmpty() ? QStringLiteral("링크가 열리지 않아요")
                              : QStringLiteral("링크가 열리지 않아요 · 마지막 확인 %1").arg(when);
    case LinkStatus::moved:
        return QStringLiteral("주소가 바뀌었어요 · %1").arg(health.movedTo);
    default:
        return {};
    }
}

// Empty until the item is read, whatever m_linkHealth holds.
QString ItemDetailController::linkStatusLine() const { return m_item ? statusLine(m_linkHealth) : QString(); }

void ItemDetailController::openArchive()
{
    if (!m_item)
        return;
    const QUrl url(archiveAddress(m_item->url()));
    if (url.isValid())
        openPageAndWait(url);
}

QCoro::Task<> ItemDetailController::useMovedAddressAndWait()
{
    if (!m_item || !linkMoved() || m_working)
        co_return;
    setWorking(true);
    try {
        const LinkHealthRepository& repository = requireLinkHealth(services());
        co_await whileAlive(this, repository.useMovedAddress(m_item->id(), m_linkHealth));
        // Read again after the address is stored, so that m_item carries the new one.
        Item changed = co_await whileAlive(this, requireItems(services()).getById(m_itemId));
        m_item = std::move(changed);
        m_linkHealth = LinkHealth{};
        // Set here rather than read back: linkMoved() turns false and the status line empty, so
        // the action is no longer offered.
        m_linkHealth.status = LinkStatus::ok;
        emit stateChanged();
        emit linkHealthChanged();
        notice(QStringLiteral("새 주소로 바꿨어요"));
    } catch (const std::exception& e) {
        qCWarning(lcItem) << "moved address:" << kepto::errorText(e);
        notice(QStringLiteral("주소를 바꾸지 못했어요"));
    }
    setWorking(false);
}

void ItemDetailController::openPage()
{
    if (!m_item)
        return;
    // Strict parsing rejects a malformed address instead of repairing it, and the action then ends
    // without a message.
    const QUrl url(m_item->url(), QUrl::StrictMode);
    if (!url.isValid() || url.isEmpty())
        return;
    openPageAndWait(url);
}

QCoro::Task<> ItemDetailController::openPageAndWait(QUrl url)
{
    UrlOpener* opener = part(&AppServices::urlOpener);
    // Stays false when there is no opener, when it reports failure and when it throws, so all
    // three end in the same notice.
    bool opened = false;
    try {
        if (opener)
            opened = co_await whileAlive(this, opener->open(url));
    } catch (const std::exception&) {
    }
    if (!opened)
        notice(QStringLiteral("링크를 열 수 없습니다"));
}

QCoro::Task<> ItemDetailController::deleteItemAndWait()
{
    Dialogs* dialogs = part(&AppServices::dialogs);
    if (!m_item || !dialogs)
        co_return;
    try {
        ConfirmRequest request{.title = QStringLiteral("삭제"),
                               .message = QStringLiteral("이 항목을 삭제할까요?\n30일 안에 복구할 수 있어요."),
                               .confirmLabel = QStringLiteral("삭제"),
                               .destructive = true};
        const bool yes = co_await whileAlive(this, dialogs->ask(std::move(request)));
        if (!yes || !m_item)
            co_return;
        const ItemRepository& repository = requireItems(services());
        co_await whileAlive(this, repository.softDelete(m_item->id()));
        notice(QStringLiteral("삭제했어요"));
        // Reached only once the deletion has completed; a throw skips both the notice and the pop,
        // leaving the screen open.
        if (Router* router = part(&AppServices::router))
            router->pop(true);
    } catch (const std::exception& e) {
        qCWarning(lcItem) << "not deleted:" << kepto::errorText(e);
    }
}

} // namespace kepto
