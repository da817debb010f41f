/*
 * Reads and writes collections and their members as rows of the backend's tables, building each
 * request on the client taken from SupabaseService and turning JSON answers into model objects.
 * Nothing is cached, and an exception from a request reaches the awaiting caller. Calls that
 * record the signed-in user as owner ask requireUserId for the id before sending anything. Member
 * rows pass through memberFromRow, which flattens the embedded profile before the model reads it.
 */
#include "repositories/collection_repository.h"

#include "repositories/keyset_page.h"
#include "repositories/rows.h"
#include "services/supabase_service.h"

namespace kepto {

using rows::Json;

namespace {

// Rows fetched for all collections together, not for each one: a collection whose newest picture
// comes after the first 400 rows gets no preview at all.
constexpr int kPreviewWindow = 400;
constexpr int kPreviewsPerCollection = 4;
constexpr int kMaxListedCollections = 100000;

} // namespace

// Keeps a pointer without owning it, so the service must outlive the repository and its running
// calls.
CollectionRepository::CollectionRepository(SupabaseService& supabase)
    : m_supabase(&supabase)
{
}

QCoro::Task<QList<Collection>> CollectionRepository::listMine() const
{
    supa::Client& client = m_supabase->client();
    // Read page by page: one answer holds at most 1,000 rows, and home counts them all.
    const Json answer = co_await rows::readAllPages(
        client.from(QStringLiteral("collections")).select(QStringLiteral("*")).is(QStringLiteral("deleted_at"), nullptr),
        "collections", kMaxListedCollections);
    co_return rows::readList<Collection>(answer, "collections", &Collection::fromRow);
}

QCoro::Task<Collection> CollectionRepository::getById(QString id) const
{
    supa::Client& client = m_supabase->client();
    const Json row =
        co_await client.from(QStringLiteral("collections")).select(QStringLiteral("*")).eq(QStringLiteral("id"), id).single().execute();
    co_return Collection::fromRow(row);
}

QCoro::Task<Collection> CollectionRepository::create(QString name, QString icon, QString color) const
{
    const QString userId = m_supabase->requireUserId();
    supa::Client& client = m_supabase->client();
    Json values = Json::object();
    values["owner_id"] = rows::text(userId);
    values["name"] = rows::text(name);
    values["icon"] = rows::text(icon);
    values["color"] = rows::text(color);
    values["is_shared"] = false;
    // Asking for the inserted row back gives the caller the values the backend filled in, such as
    // the id, without a second request.
    const Json row = co_await client.from(QStringLiteral("collections")).insert(values).select().single().execute();
    co_return Collection::fromRow(row);
}

QCoro::Task<QList<CollectionMember>> CollectionRepository::listMembers(QString collectionId) const
{
    supa::Client& client = m_supabase->client();
    const Json answer =
        co_await client.from(QStringLiteral("collection_members"))
            .select(QStringLiteral("collection_id, user_id, role, joined_at, profiles:user_id(email, display_name)"))
            .eq(QStringLiteral("collection_id"), collectionId)
            .execute();
    co_return rows::readList<CollectionMember>(answer, "collection_members", &CollectionRepository::memberFromRow);
}

QCoro::Task<> CollectionRepository::insertDrafts(QList<CollectionDraft> drafts) const
{
    if (drafts.isEmpty())
        co_return;
    const QString userId = m_supabase->requireUserId();
    Json body = Json::array();
    for (const CollectionDraft& draft : drafts) {
        Json row = Json::object();
        row["id"] = rows::text(draft.id);
        row["owner_id"] = rows::text(userId);
        row["name"] = rows::text(draft.name);
        row["icon"] = rows::text(draft.icon.isEmpty() ? Collection::defaultIcon : draft.icon);
        row["color"] = rows::text(draft.color.isEmpty() ? Collection::defaultColor : draft.color);
        row["position"] = draft.position.value_or(0);
        body.push_back(std::move(row));
    }
    // The conflict column is id, and the last argument makes the backend skip a row that conflicts
    // instead of overwriting it, so a repeated import does not undo later edits.
    co_await m_supabase->client().from(QStringLiteral("collections")).upsert(body, QStringLiteral("id"), true).execute();
}

// Lifts the profile's cells to the top level, where CollectionMember::fromRow reads them. For
// example, a row with "profiles": {"display_name": "N"} gains "display_name": "N" and "email":
// null. A row that is no object goes to fromRow unchanged, so that the model decides how to treat
// it.
CollectionMember CollectionRepository::memberFromRow(const Json& row)
{
    if (!row.is_object())
        return CollectionMember::fromRow(row);
    Json member = row;
    const auto profile = row.find("profiles");
    if (profile == row.end() || profile->is_null()) {
        member["email"] = nullptr;
        member["display_name"] = nullptr;
    } else if (profile->is_object()) {
        member["email"] = profile->value("email", Json());
        member["display_name"] = profile->value("display_name", Json());
    } else {
        throw FormatException(QStringLiteral("CollectionMember.profiles: expected an object, found %1")
                                  .arg(QString::fromLatin1(profile->type_name())));
    }
    return CollectionMember::fromRow(member);
}

QCoro::Task<> CollectionRepository::inviteMember(QString collectionId, QString email) const
{
    supa::Client& client = m_supabase->client();
    const QString address = email.trimmed();
    // The match is by equality on the trimmed address, with its letter case left as typed. No
    // match gives null, which is told apart below from a row that lacks an id: the first is an
    // answer for the user, the second a malformed reply.
    const Json profile = co_await client.from(QStringLiteral("profiles"))
                             .select(QStringLiteral("id"))
                             .eq(QStringLiteral("email"), address)
                             .maybeSingle()
                             .execute();
    if (profile.is_null())
        throw StateError(QStringLiteral("해당 이메일의 가입 사용자를 찾을 수 없습니다"));
    const std::optional<QString> userId = rows::optionalTextCell(profile, "id", "profiles");
    if (!userId)
        throw FormatException(QStringLiteral("profiles.id: expected a text, found null"));

    Json values = Json::object();
    values["collection_id"] = rows::text(collectionId);
    values["user_id"] = rows::text(*userId);
    values["role"] = "editor";
    co_await client.from(QStringLiteral("collection_members")).insert(values).execute();
}

QCoro::Task<> CollectionRepository::removeMember(QString collectionId, QString userId) const
{
    supa::Client& client = m_supabase->client();
    // Both filters are needed: without the user filter the request would cover every member of the
    // collection, and without the collection filter the user's memberships everywhere.
    co_await client.from(QStringLiteral("collection_members"))
        .delete_()
        .eq(QStringLiteral("collection_id"), collectionId)
        .eq(QStringLiteral("user_id"), userId)
        .execute();
}

QCoro::Task<> CollectionRepository::setShared(QString collectionId, bool shared) const
{
    supa::Client& client = m_supabase->client();
    Json values = Json::object();
    // The update carries this one column, so name, icon and other values changed elsewhere in the
    // meantime are not overwritten.
    values["is_shared"] = shared;
    co_await client.from(QStringLiteral("collections")).update(values).eq(QStringLiteral("id"), collectionId).execute();
}

QCoro::Task<QHash<QString, QStringList>> CollectionRepository::thumbnailPreviews() const
{
    supa::Client& client = m_supabase->client();
    const Json answer = co_await client.from(QStringLiteral("items"))
                            .select(QStringLiteral("collection_id, thumbnail_url, created_at"))
                            .is(QStringLiteral("deleted_at"), nullptr)
                            .eq(QStringLiteral("is_locked"), false)
                            .not_(QStringLiteral("thumbnail_url"), QStringLiteral("is"), QStringLiteral("null"))
                            .order(QStringLiteral("created_at"), supa::Order::Desc)
                            .limit(kPreviewWindow)
                            .execute();
    rows::requireList(answer, "items");
    QHash<QString, QStringList> previews;
    for (const Json& row : answer) {
        const std::optional<QString> collectionId = rows::optionalTextCell(row, "collection_id", "items");
        const std::optional<QString> thumbnail = rows::optionalTextCell(row, "thumbnail_url", "items");
        if (!collectionId || !thumbnail)
            continue;
        // The lookup creates the entry, so it comes after the skip above: a collection without
        // usable rows has no key in the result. Rows arrive newest first, so with six pictures for
        // one collection the first four are kept and the two oldest are passed over.
        QStringList& list = previews[*collectionId];
        if (list.size() < kPreviewsPerCollection)
            list.append(*thumbnail);
    }
    co_return previews;
}

} // namespace kepto
