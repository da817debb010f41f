/*
 * Carries out sharing, inviting and removing for one collection at a time and turns its members
 * into lines for the view. begin() has to come first, because it sets the collection id the
 * requests use and cancels what an earlier showing started. Each action holds a session ticket
 * across its request: the sheet's own state changes only if that showing is still current, while
 * changed() goes out after every accepted action. The member list has a ticket of its own, so a
 * newer list request can replace an older one without ending the session.
 */
#include "share_controller.h"

#include "core/errors.h"
#include "repositories/collection_repository.h"

#include <QTextBoundaryFinder>

namespace kepto {

namespace {

const QString kOwnerRole = QStringLiteral("owner");

// Present and not empty.
std::optional<QString> given(const std::optional<QString>& text)
{
    if (text && !text->isEmpty())
        return text;
    return std::nullopt;
}

} // namespace

// ---- member lines ----

int MemberListModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat: a valid parent is a member line, and lines have no children.
    return parent.isValid() ? 0 : int(m_members.size());
}

QVariant MemberListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_members.size())
        return {};
    const CollectionMember& member = m_members.at(index.row());
    switch (role) {
    case UserIdRole:
        return member.userId();
    case AvatarRole:
        return avatarText(member.displayName(), member.email());
    case TitleRole:
        return titleText(member.displayName(), member.email());
    case RoleTextRole:
        return member.role();
    case OwnerRole:
        return member.role() == kOwnerRole;
    default:
        return {};
    }
}

QHash<int, QByteArray> MemberListModel::roleNames() const
{
    return {
        {UserIdRole, "userId"},
        {AvatarRole, "avatar"},
        {TitleRole, "title"},
        {RoleTextRole, "roleText"},
        {OwnerRole, "owner"},
    };
}

void MemberListModel::reset(QList<CollectionMember> members)
{
    // Views are told of the reset in every case, but countChanged only when the number differs:
    // replacing three members by three others leaves the count property silent.
    const qsizetype before = m_members.size();
    beginResetModel();
    m_members = std::move(members);
    endResetModel();
    if (before != m_members.size())
        emit countChanged();
}

QString MemberListModel::avatarText(const std::optional<QString>& displayName, const std::optional<QString>& email)
{
    const std::optional<QString> source = given(displayName) ? given(displayName) : given(email);
    if (!source)
        return QStringLiteral("?");
    // One grapheme as the user sees it: a Hangul syllable, an emoji sequence, a letter with its marks.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, *source);
    // A boundary of 0 or less means none was found; the whole text is then used, so the avatar is
    // not left blank.
    const qsizetype end = graphemes.toNextBoundary();
    return source->left(end > 0 ? end : source->size()).toUpper();
}

QString MemberListModel::titleText(const std::optional<QString>& displayName, const std::optional<QString>& email)
{
    if (const auto name = given(displayName))
        return *name;
    if (const auto address = given(email))
        return *address;
    return QStringLiteral("알 수 없음");
}

// ---- the sheet ----

ShareController::ShareController(QObject* parent)
    : ControllerBase(parent)
{
}

void ShareController::setEmail(const QString& email)
{
    if (m_email == email)
        return;
    m_email = email;
    emit emailChanged();
}

void ShareController::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit stateChanged();
}

void ShareController::setMessage(const QString& message)
{
    // The failed flag is part of the comparison. If a failure left the same text on show, the call
    // still goes on, so that the flag is cleared and the view stops drawing it as a failure.
    if (m_message == message && !m_messageFailed)
        return;
    m_message = message;
    m_messageFailed = false;
    emit stateChanged();
}

void ShareController::setFailure(const QString& text)
{
    m_message = text;
    m_messageFailed = true;
    emit stateChanged();
}

void ShareController::setMembersState(MembersState state)
{
    if (m_membersState == state)
        return;
    m_membersState = state;
    emit membersStateChanged();
}

// The tickets are cancelled before any state is reset, so a late answer cannot write into the new
// showing. A collection that is not shared ends in MembersIdle; a shared one goes straight on to
// MembersLoading.
void ShareController::begin(const QString& collectionId, bool shared)
{
    // A new showing: what the last one started no longer counts.
    m_sessions.cancel();
    m_memberLoads.cancel();
    m_collectionId = collectionId;
    m_shared = shared;
    // An action cut off by the cancel above finds its session outdated and leaves busy alone, so
    // it has to be cleared here or the new sheet would stay locked.
    m_busy = false;
    m_message.clear();
    m_messageFailed = false;
    emit stateChanged();
    setEmail(QString());
    m_members.reset({});
    setMembersState(MembersIdle);
    if (m_shared)
        reloadMembers();
}

void ShareController::toggleShared(bool value)
{
    toggleSharedAndWait(value);
}

QCoro::Task<> ShareController::toggleSharedAndWait(bool value)
{
    // Asking for the value already in force sends nothing, and busy keeps a toggle and an invite
    // from running at the same time.
    if (m_busy || value == m_shared)
        co_return;
    const LatestLoad::Ticket session = m_sessions.current(this);
    // The copy lives in the coroutine, so a begin() for another collection during the wait cannot
    // change the id this request works with.
    const QString id = m_collectionId;
    setMessage(QString());
    setBusy(true);
    try {
        co_await whileAlive(this, requireCollections(services()).setShared(id, value));
    } catch (const std::exception& e) {
        // The switch stays where it was.
        if (session.isLatest()) {
            setFailure(userText(e));
            setBusy(false);
        }
        co_return;
    }
    if (session.isLatest()) {
        // Both fields are written before the single stateChanged, so the view does not see the new
        // switch position while still busy, or the reverse.
        m_shared = value;
        m_busy = false;
        emit stateChanged();
        if (m_shared)
            reloadMembers();
    }
    // Sent even when the sheet has since been opened anew: the backend did accept the change, so
    // the screen's copy of the collection is out of date either way.
    emit changed();
}

void ShareController::invite()
{
    inviteAndWait();
}

QCoro::Task<> ShareController::inviteAndWait()
{
    // The address is trimmed for the request only; the field keeps what was typed until the
    // invitation is accepted. Blanks alone count as empty and send nothing.
    const QString email = m_email.trimmed();
    if (email.isEmpty() || m_busy)
        co_return;
    const LatestLoad::Ticket session = m_sessions.current(this);
    const QString id = m_collectionId;
    setMessage(QString());
    setBusy(true);
    try {
        co_await whileAlive(this, requireCollections(services()).inviteMember(id, email));
    } catch (const std::exception& e) {
        // The address stays in the field to be corrected.
        if (session.isLatest()) {
            setFailure(userText(e));
            setBusy(false);
        }
        co_return;
    }
    if (session.isLatest()) {
        setEmail(QString());
        // Written directly instead of through the setters, so that message, flag and busy reach
        // the view in one stateChanged.
        m_message = QStringLiteral("초대했어요");
        m_messageFailed = false;
        m_busy = false;
        emit stateChanged();
        reloadMembers();
    }
    emit changed();
}

void ShareController::removeMember(const QString& userId)
{
    removeMemberAndWait(userId);
}

// The id is taken by value because the coroutine outlives the call that started it; a reference
// could dangle after the first wait. Removal neither checks nor sets busy, so it can run beside an
// invite.
QCoro::Task<> ShareController::removeMemberAndWait(QString userId)
{
    const LatestLoad::Ticket session = m_sessions.current(this);
    const QString id = m_collectionId;
    try {
        co_await whileAlive(this, requireCollections(services()).removeMember(id, userId));
    } catch (const std::exception&) {
        // Nothing is shown; the list stays as it was.
        co_return;
    }
    if (session.isLatest())
        reloadMembers();
    emit changed();
}

void ShareController::reloadMembers()
{
    reloadMembersAndWait();
}

QCoro::Task<> ShareController::reloadMembersAndWait()
{
    // start() opens a new load, where the actions above use current() to join the running session.
    // Two quick reloads therefore leave only the second one able to fill the list.
    const LatestLoad::Ticket load = m_memberLoads.start(this);
    const QString id = m_collectionId;
    setMembersState(MembersLoading);
    QList<CollectionMember> members;
    bool failed = false;
    try {
        members = co_await load(requireCollections(services()).listMembers(id));
    } catch (const std::exception&) {
        failed = true;
    }
    if (failed) {
        // A failed reload also clears the lines of the earlier list, so MembersFailed goes with an
        // empty model.
        m_members.reset({});
        setMembersState(MembersFailed);
        co_return;
    }
    // Read before the move below, which may leave the local list empty.
    const bool empty = members.isEmpty();
    m_members.reset(std::move(members));
    setMembersState(empty ? MembersEmpty : MembersReady);
}

} // namespace kepto
