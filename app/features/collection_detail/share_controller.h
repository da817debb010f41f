#pragma once

#include "core/guarded.h"
#include "models/collection_member.h"
#include "screen_kit/controller_base.h"

#include <QAbstractListModel>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QString>

#include <QCoroTask>

#include <optional>

namespace kepto {

// The members of a shared collection as lines of the share sheet.
class MemberListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    enum Role { UserIdRole = Qt::UserRole + 1, AvatarRole, TitleRole, RoleTextRole, OwnerRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void reset(QList<CollectionMember> members);
    const QList<CollectionMember>& members() const { return m_members; }

    // The avatar's one character: the first grapheme of the display name, else of the
    // e-mail, upper-cased; "?" when both are missing or empty.
    static QString avatarText(const std::optional<QString>& displayName, const std::optional<QString>& email);
    // The display name, else the e-mail, else "알 수 없음".
    static QString titleText(const std::optional<QString>& displayName, const std::optional<QString>& email);

signals:
    void countChanged();

private:
    QList<CollectionMember> m_members;
};

// The share sheet of one collection: the shared switch, inviting by e-mail and the
// member list with removal. Opened afresh for each showing with `begin`.
class ShareController : public kepto::ControllerBase {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QString collectionId READ collectionId NOTIFY stateChanged)
    Q_PROPERTY(bool shared READ shared NOTIFY stateChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
    // The last action's outcome ("초대했어요", or a failure's text form); empty when none.
    Q_PROPERTY(QString message READ message NOTIFY stateChanged)
    // The message tells of a failure.
    Q_PROPERTY(bool messageFailed READ messageFailed NOTIFY stateChanged)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
    Q_PROPERTY(MembersState membersState READ membersState NOTIFY membersStateChanged)
    Q_PROPERTY(kepto::MemberListModel* members READ members CONSTANT)

public:
    enum MembersState { MembersIdle, MembersLoading, MembersFailed, MembersEmpty, MembersReady };
    Q_ENUM(MembersState)

    explicit ShareController(QObject* parent = nullptr);

    const QString& collectionId() const { return m_collectionId; }
    bool shared() const { return m_shared; }
    bool busy() const { return m_busy; }
    const QString& message() const { return m_message; }
    bool messageFailed() const { return m_messageFailed; }
    const QString& email() const { return m_email; }
    void setEmail(const QString& email);
    MembersState membersState() const { return m_membersState; }
    MemberListModel* members() { return &m_members; }

    // A fresh sheet for this collection: its shared flag as loaded, no message, an empty field;
    // the member list is requested when shared.
    Q_INVOKABLE void begin(const QString& collectionId, bool shared);
    // Switches sharing; `shared` follows only once the backend accepted.
    Q_INVOKABLE void toggleShared(bool value);
    Q_INVOKABLE void invite();
    Q_INVOKABLE void removeMember(const QString& userId);
    // Requests the member list again.
    Q_INVOKABLE void reloadMembers();

    // The awaitable forms, for tests.
    QCoro::Task<> toggleSharedAndWait(bool value);
    QCoro::Task<> inviteAndWait();
    QCoro::Task<> removeMemberAndWait(QString userId);
    QCoro::Task<> reloadMembersAndWait();

signals:
    void stateChanged();
    void emailChanged();
    void membersStateChanged();
    // Something about the collection changed: the screen loads it again.
    void changed();

private:
    void setBusy(bool busy);
    void setMessage(const QString& message);
    void setFailure(const QString& text);
    void setMembersState(MembersState state);

    QString m_collectionId;
    bool m_shared = false;
    bool m_busy = false;
    QString m_message;
    bool m_messageFailed = false;
    QString m_email;
    MembersState m_membersState = MembersIdle;
    MemberListModel m_members;
    // Answers for an earlier showing of the sheet, or an older member list, are dropped.
    LatestLoad m_sessions;
    LatestLoad m_memberLoads;
};

} // namespace kepto
