#pragma once

#include "core/link_health.h"
#include "models/item.h"
#include "screen_kit/screen_controller.h"

#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoroTask>

#include <nlohmann/json.hpp>

#include <optional>

namespace kepto {

// One saved item: read once on opening; the note edited, the item locked, viewed with its
// password for as long as the screen lives, unlocked for good, or deleted (closing with true).
// Decrypted content stays in this object's memory only and goes with it.
class ItemDetailController : public ScreenController {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QString itemId READ itemId WRITE setItemId NOTIFY itemIdChanged)

    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    // The read failed (or found nothing): the body shows `errorText` alone.
    Q_PROPERTY(bool failed READ failed NOTIFY stateChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)

    Q_PROPERTY(bool locked READ locked NOTIFY stateChanged)
    // A locked item's content was decrypted for viewing.
    Q_PROPERTY(bool contentShown READ contentShown NOTIFY stateChanged)
    Q_PROPERTY(QString title READ title NOTIFY stateChanged)
    Q_PROPERTY(QString siteLine READ siteLine NOTIFY stateChanged)
    Q_PROPERTY(QString url READ url NOTIFY stateChanged)
    // Only for unlocked items; empty otherwise.
    Q_PROPERTY(QString thumbnailUrl READ thumbnailUrl NOTIFY stateChanged)
    // The note, empty when there is none ("메모 없음" is the view's).
    Q_PROPERTY(QString note READ note NOTIFY stateChanged)
    Q_PROPERTY(QStringList highlights READ highlights NOTIFY stateChanged)
    Q_PROPERTY(QStringList tags READ tags NOTIFY stateChanged)
    // Whether the note section is drawn (unlocked, or content shown) and editable (unlocked).
    Q_PROPERTY(bool noteVisible READ noteVisible NOTIFY stateChanged)
    Q_PROPERTY(bool noteEditable READ noteEditable NOTIFY stateChanged)
    Q_PROPERTY(QString lockActionText READ lockActionText NOTIFY stateChanged)
    // A password is being checked or a lock set or removed: the key derivation takes a
    // second or more, and the lock actions wait for it.
    Q_PROPERTY(bool working READ working NOTIFY workingChanged)
    // What the link check found, for a dead or moved link ("링크가 열리지 않아요 · 마지막
    // 확인 …"); empty otherwise, and then neither action below is offered.
    Q_PROPERTY(QString linkStatusLine READ linkStatusLine NOTIFY linkHealthChanged)
    // The address answers with a permanent redirect: "주소 바꾸기" is offered.
    Q_PROPERTY(bool linkMoved READ linkMoved NOTIFY linkHealthChanged)

public:
    explicit ItemDetailController(QObject* parent = nullptr);
    ~ItemDetailController() override;

    QString itemId() const { return m_itemId; }
    void setItemId(const QString& id);

    bool loading() const { return m_loading; }
    bool failed() const { return !m_loading && !m_item; }
    QString errorText() const;
    bool locked() const { return m_item && m_item->isLocked(); }
    bool contentShown() const { return m_content.has_value(); }
    QString title() const;
    QString siteLine() const;
    QString url() const { return m_item ? m_item->url() : QString(); }
    QString thumbnailUrl() const;
    QString note() const;
    QStringList highlights() const;
    QStringList tags() const { return m_item ? m_item->tags() : QStringList(); }
    bool noteVisible() const { return m_item && (!locked() || contentShown()); }
    bool noteEditable() const { return m_item && !locked(); }
    QString lockActionText() const;
    bool working() const { return m_working; }
    QString linkStatusLine() const;
    bool linkMoved() const { return m_linkHealth.status == LinkStatus::moved; }
    // The web archive's list of copies of `url`, built from the address alone.
    static QString archiveAddress(const QString& url);
    // The line for a dead or moved link; empty for any other state.
    static QString statusLine(const LinkHealth& health);

    const std::optional<Item>& item() const { return m_item; }

    Q_INVOKABLE void viewContent();
    Q_INVOKABLE void toggleLock();
    Q_INVOKABLE void editNote();
    Q_INVOKABLE void openPage();
    Q_INVOKABLE void deleteItem();
    // Opens the web archive's copies of the address.
    Q_INVOKABLE void openArchive();
    // Points the item at the address it moved to.
    Q_INVOKABLE void useMovedAddress() { useMovedAddressAndWait(); }

    // The same actions, awaitable (tests).
    QCoro::Task<> load();
    QCoro::Task<> viewContentAndWait();
    QCoro::Task<> toggleLockAndWait();
    QCoro::Task<> editNoteAndWait();
    QCoro::Task<> deleteItemAndWait();
    QCoro::Task<> openPageAndWait(QUrl url);
    QCoro::Task<> useMovedAddressAndWait();

signals:
    void itemIdChanged();
    void stateChanged();
    void workingChanged();
    void linkHealthChanged();

private:
    bool isReady() const override { return !m_itemId.isEmpty(); }
    void start() override;
    void notice(const QString& text) const;
    // A text of the decrypted content; none before viewing or when it is not a text.
    std::optional<QString> shownText(const char* key) const;
    QCoro::Task<std::optional<QString>> askPassword(QString title) const;
    QCoro::Task<> loadLinkHealth();
    void setWorking(bool working);

    QString m_itemId;

    bool m_loading = true;
    std::optional<Item> m_item;
    std::optional<QString> m_loadError;
    std::optional<nlohmann::ordered_json> m_content;
    bool m_working = false;
    LinkHealth m_linkHealth;
};

} // namespace kepto
