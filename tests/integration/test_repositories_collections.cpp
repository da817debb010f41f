/*
 * Checks CollectionRepository against localbase: creating, listing, previews, sharing and members,
 * and at the end the parsing of a member row without any backend. States the repository is not
 * used to produce here, such as a position, a deletion time or an item with a chosen picture, are
 * written straight through the client. Lists are compared whole, which relies on the signed-in
 * account starting without collections. The member tests use two accounts, since what one may see
 * depends on what the other has shared.
 */
#include "integration/datalayer_support.h"

#include "core/errors.h"
#include "repositories/collection_repository.h"
#include "repositories/item_repository.h"

#include "supabase/errors.h"

#include <gtest/gtest.h>

using namespace kepto;
using namespace kepto::test;
using Json = nlohmann::ordered_json;

namespace {

// Keeps the order of the list, which is what the listing tests compare.
QStringList names(const QList<Collection>& collections)
{
    QStringList result;
    for (const Collection& c : collections)
        result << c.name();
    return result;
}

// Inserts items straight through the client, as a save would, with the given pictures.
void insertItems(Installation& app, const QString& collectionId, const QStringList& thumbnails, bool locked = false)
{
    // All rows go out in a single insert. Tests that depend on the order of creation therefore
    // call this once per item.
    Json rows = Json::array();
    for (const QString& thumbnail : thumbnails) {
        Json row = Json::object();
        row["collection_id"] = collectionId.toStdString();
        row["created_by"] = app.userId().toStdString();
        row["url"] = "https://example.com/";
        // A null string becomes a JSON null, an item without a picture; an empty but non-null
        // string would be sent as text.
        row["thumbnail_url"] = thumbnail.isNull() ? Json() : Json(thumbnail.toStdString());
        // Sets just the flag. The row keeps its readable address and picture and gets no encrypted
        // content.
        row["is_locked"] = locked;
        rows.push_back(row);
    }
    await(app.client().from(QStringLiteral("items")).insert(rows).execute());
}

class Collections : public ::testing::Test {
protected:
    void SetUp() override { app = signedInInstallation(env); }
    LocalbaseEnv env = LocalbaseEnv::load();
    std::unique_ptr<Installation> app;
};

} // namespace

TEST_F(Collections, CreateWithDefaultsAndListByPositionThenNewest)
{
    CollectionRepository repo(*app->supabase);
    // Given a name alone, create() yields the default icon and colour and a collection that is not
    // shared.
    const Collection first = await(repo.create(QStringLiteral("첫째")));
    EXPECT_EQ(first.ownerId(), app->userId());
    EXPECT_EQ(first.icon(), QStringLiteral("📁"));
    EXPECT_EQ(first.color(), QStringLiteral("#6366F1"));
    EXPECT_FALSE(first.isShared());
    const Collection second = await(repo.create(QStringLiteral("둘째"), QStringLiteral("🔥"), QStringLiteral("#112233")));
    EXPECT_EQ(second.icon(), QStringLiteral("🔥"));
    EXPECT_EQ(second.color(), QStringLiteral("#112233"));
    const Collection third = await(repo.create(QStringLiteral("셋째")));

    // Same position: newest first.
    EXPECT_EQ(names(await(repo.listMine())), (QStringList{"셋째", "둘째", "첫째"}));

    Json position = Json::object();
    // Lower positions come first. The oldest collection moves to the front, and the other two,
    // still level with each other, stay newest first.
    position["position"] = -1;
    await(app->client().from(QStringLiteral("collections")).update(position).eq(QStringLiteral("id"), first.id()).execute());
    EXPECT_EQ(names(await(repo.listMine())), (QStringList{"첫째", "셋째", "둘째"}));

    // Compares the whole object, so the row returned by create() and the one read later must agree
    // in every compared field.
    EXPECT_EQ(await(repo.getById(second.id())), second);
}

TEST_F(Collections, DeletedCollectionsAreNotListedButCanBeFetched)
{
    CollectionRepository repo(*app->supabase);
    const Collection gone = await(repo.create(QStringLiteral("지움")));
    Json deleted = Json::object();
    // Marks the row as deleted by hand; it stays in the table, which is why getById() can still
    // return it.
    deleted["deleted_at"] = "2026-01-01T00:00:00Z";
    await(app->client().from(QStringLiteral("collections")).update(deleted).eq(QStringLiteral("id"), gone.id()).execute());
    // It was the account's one collection, so the list is empty and not merely shorter.
    EXPECT_TRUE(await(repo.listMine()).isEmpty());
    EXPECT_TRUE(await(repo.getById(gone.id())).deletedAt());
}

TEST_F(Collections, GetByIdOfAMissingCollectionFails)
{
    CollectionRepository repo(*app->supabase);
    // The id is well formed, so the failure comes from finding no row and not from a malformed
    // value.
    EXPECT_THROW(await(repo.getById(QStringLiteral("00000000-0000-0000-0000-000000000000"))), supa::PostgrestException);
}

TEST_F(Collections, PreviewsTakeTheFourNewestPicturesOfLiveUnlockedItems)
{
    CollectionRepository repo(*app->supabase);
    const Collection pictures = await(repo.create(QStringLiteral("사진")));
    const Collection hidden = await(repo.create(QStringLiteral("숨김")));
    // One request per item, so each has its own creation time.
    for (int i = 1; i <= 6; ++i)
        insertItems(*app, pictures.id(), {QStringLiteral("https://img.example/%1.png").arg(i)});
    // The newest item has no picture. It must not take up one of the four places, so the result is
    // still 6, 5, 4, 3.
    insertItems(*app, pictures.id(), {QString()});
    // The second collection gets one locked and one deleted item, each with a picture that would
    // show if its own exclusion failed.
    insertItems(*app, hidden.id(), {QStringLiteral("https://img.example/locked.png")}, true);
    insertItems(*app, hidden.id(), {QStringLiteral("https://img.example/deleted.png")});
    const QList<Item> toDelete = await(ItemRepository(*app->supabase).listByCollection(hidden.id()));
    for (const Item& item : toDelete) {
        // The locked item is left undeleted, so that being locked is the one thing that keeps it
        // out.
        if (!item.isLocked())
            await(ItemRepository(*app->supabase).softDelete(item.id()));
    }

    const QHash<QString, QStringList> previews = await(repo.thumbnailPreviews());
    // A collection with nothing to show has no entry at all, not an entry with an empty list.
    EXPECT_EQ(previews.size(), 1);
    EXPECT_EQ(previews.value(pictures.id()),
              (QStringList{"https://img.example/6.png", "https://img.example/5.png", "https://img.example/4.png",
                           "https://img.example/3.png"}));
}

TEST_F(Collections, PreviewsLookAtTheNewest400PicturesOnly)
{
    CollectionRepository repo(*app->supabase);
    const Collection older = await(repo.create(QStringLiteral("옛것")));
    const Collection busy = await(repo.create(QStringLiteral("많음")));
    // Inserted before the other 400, which makes it the 401st newest picture.
    insertItems(*app, older.id(), {QStringLiteral("https://img.example/old.png")});
    QStringList many;
    for (int i = 0; i < 400; ++i)
        many << QStringLiteral("https://img.example/busy.png");
    insertItems(*app, busy.id(), many);

    const QHash<QString, QStringList> previews = await(repo.thumbnailPreviews());
    // The busy collection uses up the whole window, so the older one gets no preview although it
    // has a picture.
    EXPECT_FALSE(previews.contains(older.id()));
    // Equal addresses are not merged.
    EXPECT_EQ(previews.value(busy.id()), QStringList(4, QStringLiteral("https://img.example/busy.png")));
}

TEST_F(Collections, SetSharedChangesOnlyTheFlag)
{
    CollectionRepository repo(*app->supabase);
    const Collection c = await(repo.create(QStringLiteral("공유")));
    await(repo.setShared(c.id(), true));
    const Collection shared = await(repo.getById(c.id()));
    EXPECT_TRUE(shared.isShared());
    // The name stands for the fields the update must leave alone.
    EXPECT_EQ(shared.name(), c.name());
    // Switching back shows that the flag can be cleared as well as set.
    await(repo.setShared(c.id(), false));
    EXPECT_FALSE(await(repo.getById(c.id())).isShared());
}

TEST(CollectionMembers, InviteTrimsBlanksListsProfilesAndRemoves)
{
    const auto env = LocalbaseEnv::load();
    auto owner = signedInInstallation(env, QStringLiteral("owner"));
    auto member = signedInInstallation(env, QStringLiteral("member"));
    CollectionRepository ownerRepo(*owner->supabase);
    CollectionRepository memberRepo(*member->supabase);
    const Collection c = await(ownerRepo.create(QStringLiteral("함께")));

    // Blanks and a tab around the address, as pasted text may have; the lookup must use the bare
    // address.
    await(ownerRepo.inviteMember(c.id(), QStringLiteral(" \t") + member->email + QStringLiteral("  ")));
    await(ownerRepo.setShared(c.id(), true));

    QList<CollectionMember> members = await(ownerRepo.listMembers(c.id()));
    // The owner is listed as a member too, next to the invited one.
    ASSERT_EQ(members.size(), 2);
    // Indexed by user, because the order of the members is not part of what is checked.
    QHash<QString, CollectionMember> byUser;
    for (const CollectionMember& m : members)
        byUser.insert(m.userId(), m);
    ASSERT_TRUE(byUser.contains(member->userId()));
    // No role was passed to inviteMember(), so this is the one an invitation gives.
    EXPECT_EQ(byUser[member->userId()].role(), QStringLiteral("editor"));
    EXPECT_EQ(byUser[member->userId()].email(), member->email);
    EXPECT_EQ(byUser[member->userId()].collectionId(), c.id());
    // The addresses come from the profile joined to each membership, for the owner as well.
    EXPECT_EQ(byUser[owner->userId()].email(), owner->email);

    // The member sees the shared collection and its members.
    EXPECT_EQ(names(await(memberRepo.listMine())), QStringList{"함께"});
    EXPECT_EQ(await(memberRepo.listMembers(c.id())).size(), 2);

    // Unsharing hides it again; the membership stays.
    await(ownerRepo.setShared(c.id(), false));
    EXPECT_TRUE(await(memberRepo.listMine()).isEmpty());
    EXPECT_EQ(await(ownerRepo.listMembers(c.id())).size(), 2);

    // Shared again before the removal. Otherwise the member's empty list at the end could be due
    // to the flag instead of the lost membership.
    await(ownerRepo.setShared(c.id(), true));
    await(ownerRepo.removeMember(c.id(), member->userId()));
    EXPECT_EQ(await(ownerRepo.listMembers(c.id())).size(), 1);
    EXPECT_TRUE(await(memberRepo.listMine()).isEmpty());
}

TEST(CollectionMembers, InviteOfAnUnknownAddressInsertsNothing)
{
    const auto env = LocalbaseEnv::load();
    auto owner = signedInInstallation(env, QStringLiteral("owner"));
    CollectionRepository repo(*owner->supabase);
    const Collection c = await(repo.create(QStringLiteral("혼자")));
    // Exact comparison: another letter case is another address.
    for (const QString& address : {uniqueEmail(QStringLiteral("nobody")), owner->email.toUpper(),
                                   QStringLiteral("\"x\",y@example.com)")}) {
        try {
            // Three addresses are tried: one that nobody registered, the owner's own in capitals,
            // and one with quotes, a comma and a parenthesis, which must be compared as plain
            // text.
            await(repo.inviteMember(c.id(), address));
            ADD_FAILURE() << "invited " << address.toStdString();
        } catch (const StateError& e) {
            // toString() puts "Bad state: " before the message. Any other exception type is not
            // caught here and fails the test.
            EXPECT_EQ(e.toString(), QStringLiteral("Bad state: 해당 이메일의 가입 사용자를 찾을 수 없습니다"));
        }
    }
    // The owner's own membership is the one left, so no attempt added a row.
    EXPECT_EQ(await(repo.listMembers(c.id())).size(), 1);
}

TEST(CollectionMembers, OnlyTheOwnerInvites)
{
    const auto env = LocalbaseEnv::load();
    auto owner = signedInInstallation(env, QStringLiteral("owner"));
    auto stranger = signedInInstallation(env, QStringLiteral("stranger"));
    const Collection c = await(CollectionRepository(*owner->supabase).create(QStringLiteral("내것")));
    // The stranger invites their own registered address, so the lookup has a user to find. The
    // error type is the backend's, not the StateError of an unknown address.
    EXPECT_THROW(await(CollectionRepository(*stranger->supabase).inviteMember(c.id(), stranger->email)),
                 supa::PostgrestException);
    // Counted with the owner's client, which can read the members.
    EXPECT_EQ(await(CollectionRepository(*owner->supabase).listMembers(c.id())).size(), 1);
}

TEST(CollectionMemberRow, EmbeddedProfileBecomesEmailAndDisplayName)
{
    // The profile arrives as an object nested under "profiles", the way the backend embeds a
    // joined row.
    const Json withProfile = Json::parse(R"({"collection_id":"c","user_id":"u","role":"editor",
        "joined_at":"2026-01-01T00:00:00+00:00","profiles":{"email":"a@b.c","display_name":"에이"}})");
    const CollectionMember member = CollectionRepository::memberFromRow(withProfile);
    EXPECT_EQ(member.email(), QStringLiteral("a@b.c"));
    EXPECT_EQ(member.displayName(), QStringLiteral("에이"));

    // A null profile leaves address and display name without a value, and a null role falls back
    // to "editor". The missing joined_at is accepted too.
    const CollectionMember noProfile =
        CollectionRepository::memberFromRow(Json::parse(R"({"collection_id":"c","user_id":"u","role":null,"profiles":null})"));
    EXPECT_FALSE(noProfile.email());
    EXPECT_FALSE(noProfile.displayName());
    EXPECT_EQ(noProfile.role(), QStringLiteral("editor"));

    // A profile that is neither an object nor null is an error, not a member without a profile.
    EXPECT_THROW(CollectionRepository::memberFromRow(Json::parse(R"({"collection_id":"c","user_id":"u","profiles":[1]})")),
                 FormatException);
}
