/*
 * Exercises the listing and merging of items saved more than once at one address, through
 * signed-in accounts. Each test makes drafts whose ids it picks itself, stores them through the
 * repositories, then compares what comes back by those ids. Listing runs from duplicatesPage,
 * followed page by page through its next key, into groupDuplicates; merging goes through
 * mergeDuplicates and is checked by reading the items again. Collections have to be stored before
 * the drafts that name them, and a shared one is opened and its member invited before that
 * member's view of it is tested.
 */
#include "integration/datalayer_support.h"

#include "core/errors.h"
#include "repositories/collection_repository.h"
#include "repositories/item_repository.h"
#include "usecases/duplicates.h"

#include <QUuid>

#include <gtest/gtest.h>

using namespace kepto;
using namespace kepto::test;
using Json = nlohmann::ordered_json;

namespace {

// The id is made here and not by the backend, so a test can name a row in its expectations before
// the row is stored.
QString newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// A fixed UTC moment, so the order by creation time rests on the day offsets alone and not on the
// clock or time zone of the machine. Day 5 is 6 March 2025, 09:00.
const QDateTime kDay = QDateTime(QDate(2025, 3, 1), QTime(9, 0), Qt::UTC);

// A note left out stays unset, which is a different case from a note of blanks; the merge test
// uses both.
ItemDraft draft(const QString& collectionId, const QString& url, int day, std::optional<QString> note = {},
                QStringList tags = {})
{
    ItemDraft d;
    d.id = newId();
    d.collectionId = collectionId;
    d.url = url;
    d.createdAt = kDay.addDays(day);
    d.note = std::move(note);
    d.tags = std::move(tags);
    return d;
}

// Every duplicate row, read `limit` rows at a time.
QList<DuplicateEntry> allDuplicates(const ItemRepository& items, int limit)
{
    QList<DuplicateEntry> all;
    std::optional<DuplicateKey> after;
    // The cap ends the loop should the next key never run out.
    for (int pages = 0; pages < 1000; ++pages) {
        // The first call passes no key and so starts at the first row; each later call passes the
        // key the page before it returned.
        DuplicatePage page = await(items.duplicatesPage(after, limit));
        all.append(page.entries);
        if (!page.next)
            break;
        after = page.next;
    }
    return all;
}

// The order is kept, so comparing two of these lists checks the sorting as well as the members.
QStringList idsOf(const QList<DuplicateEntry>& entries)
{
    QStringList ids;
    for (const DuplicateEntry& e : entries)
        ids.append(e.item.id());
    return ids;
}

class Duplicates : public ::testing::Test {
protected:
    void SetUp() override
    {
        app = signedInInstallation(env, QStringLiteral("dups"));
        mine = newId();
        second = newId();
        // Both collections have to exist before a test stores drafts, since the drafts refer to
        // them by id.
        await(CollectionRepository(*app->supabase)
                  .insertDrafts({{mine, QStringLiteral("읽을거리"), {}, {}, {}}, {second, QStringLiteral("여행"), {}, {}, {}}}));
    }

    LocalbaseEnv env = LocalbaseEnv::load();
    std::unique_ptr<Installation> app;
    QString mine, second;
};

} // namespace

TEST_F(Duplicates, GroupsHoldOnlyTheUsersVisibleLiveItemsNewestGroupFirst)
{
    ItemRepository items(*app->supabase);
    CollectionRepository collections(*app->supabase);
    auto other = signedInInstallation(env, QStringLiteral("dups-other"));
    ItemRepository theirs(*other->supabase);
    const QString theirPrivate = newId(), theirShared = newId(), gone = newId();
    await(CollectionRepository(*other->supabase)
              .insertDrafts({{theirPrivate, QStringLiteral("비공개"), {}, {}, {}}, {theirShared, QStringLiteral("공유"), {}, {}, {}}}));
    // Sharing and the invitation come before the listing; through them s2 becomes visible to this
    // user, while the items in theirPrivate stay hidden.
    await(CollectionRepository(*other->supabase).setShared(theirShared, true));
    await(CollectionRepository(*other->supabase).inviteMember(theirShared, app->email));
    await(collections.insertDrafts({{gone, QStringLiteral("지운 컬렉션"), {}, {}, {}}}));

    // Two of one address, written differently: a group, its newest on day 5.
    const ItemDraft a1 = draft(mine, QStringLiteral("https://a.example/x"), 1),
                    a2 = draft(second, QStringLiteral("HTTPS://A.example/x?utm_source=feed#top"), 5);
    // Mine and one in a collection shared with me: a group, newest on day 9.
    const ItemDraft s1 = draft(mine, QStringLiteral("https://s.example/"), 2),
                    s2 = draft(theirShared, QStringLiteral("https://s.example/"), 9);
    // A deleted copy, a copy in a deleted collection, another user's private copies: no group.
    const ItemDraft d1 = draft(mine, QStringLiteral("https://d.example/"), 3),
                    d2 = draft(second, QStringLiteral("https://d.example/"), 4),
                    g1 = draft(mine, QStringLiteral("https://g.example/"), 3),
                    g2 = draft(gone, QStringLiteral("https://g.example/"), 4),
                    t1 = draft(mine, QStringLiteral("https://t.example/"), 3);
    await(items.insertDrafts({a1, a2, s1, d1, d2, g1, g2, t1}));
    // One private copy matches t1 but must not form a group with it. The two at p.example are a
    // pair that the other user alone may see.
    await(theirs.insertDrafts({s2, draft(theirPrivate, QStringLiteral("https://t.example/"), 6),
                               draft(theirPrivate, QStringLiteral("https://p.example/"), 6),
                               draft(theirPrivate, QStringLiteral("https://p.example/"), 7)}));
    await(items.softDelete(d2.id));
    Json deleted = Json::object();
    deleted["deleted_at"] = "2025-01-01T00:00:00Z";
    // The collection is deleted only after g2 is stored in it. The update does not name g2, yet g2
    // must drop out, which leaves g1 without a partner.
    await(app->client().from("collections").update(deleted).eq("id", gone).execute());

    const QList<DuplicateEntry> whole = allDuplicates(items, 500);
    // Groups are ordered by their newest member, and rows inside a group from newest to oldest:
    // days 9 and 2, then days 5 and 1. A plain sort by date would put a2 before s1.
    EXPECT_EQ(idsOf(whole), (QStringList{s2.id, s1.id, a2.id, a1.id}));
    const QList<DuplicateGroup> groups = groupDuplicates(whole);
    ASSERT_EQ(groups.size(), 2);
    EXPECT_EQ(groups[0].canonicalUrl, QStringLiteral("https://s.example/"));
    EXPECT_EQ(groups[0].entries[0].collectionName, QStringLiteral("공유"));
    EXPECT_EQ(groups[1].canonicalUrl, QStringLiteral("https://a.example/x"));
    EXPECT_EQ(groups[1].entries[0].groupSize, 2);
    // Page by page, one row at a time, the same rows in the same order.
    EXPECT_EQ(idsOf(allDuplicates(items, 1)), idsOf(whole));
    // The other user sees their own pair and the shared item alone (mine is not theirs to see).
    EXPECT_EQ(groupDuplicates(allDuplicates(theirs, 500)).size(), 1);

    // Where an address is saved: newest first, with the collection's name.
    const QList<SavedPlace> places = await(items.savedPlaces(QStringLiteral("https://a.example/x")));
    // ASSERT ends the test here on a wrong size, before the list is indexed.
    ASSERT_EQ(places.size(), 2);
    EXPECT_EQ(places[0].itemId, a2.id);
    // The text names the collection of the newest place, where a2 lies, and counts the others: two
    // places give one more.
    EXPECT_EQ(savedPlacesText(places), QStringLiteral("이미 저장한 링크예요 · 여행 외 1곳"));
    // d1 is the one left, as d2 was deleted above.
    EXPECT_TRUE(await(items.savedPlaces(QStringLiteral("https://d.example/"))).size() == 1);
    EXPECT_TRUE(await(items.savedPlaces(QStringLiteral("https://p.example/"))).isEmpty());
}

TEST_F(Duplicates, MergeKeepsThePickedItemWithEveryTagNoteAndHighlight)
{
    ItemRepository items(*app->supabase);
    const QString url = QStringLiteral("https://m.example/read");
    ItemDraft oldest = draft(mine, url, 1, QStringLiteral("처음 읽음"), {QStringLiteral("글"), QStringLiteral("참고")});
    oldest.highlights = Json::array({"첫 밑줄"});
    const ItemDraft kept = draft(second, url + QStringLiteral("#part2"), 2, std::nullopt,
                                 {QStringLiteral("참고"), QStringLiteral("여행")});
    ItemDraft newest = draft(mine, url, 3, QStringLiteral("다시 읽음\n둘째 줄"), {QStringLiteral("글"), QStringLiteral("#나중")});
    newest.highlights = Json::array({"둘째 밑줄"});
    // Day 0 makes this the oldest of the four, so its blank note would come first if blanks were
    // kept.
    const ItemDraft blankNote = draft(second, url, 0, QStringLiteral("   "));
    await(items.insertDrafts({oldest, kept, newest, blankNote}));

    // The kept item is neither the oldest nor the newest, and its address differs by a fragment,
    // so being picked is what decides which one survives.
    const Item merged = await(items.mergeDuplicates(kept.id, {oldest.id, newest.id, blankNote.id}));
    EXPECT_EQ(merged.id(), kept.id);
    EXPECT_EQ(merged.collectionId(), second);
    // Tags are gathered from the oldest item to the newest, each at its first appearance: 글 and 참고
    // from day 1, 여행 from day 2, #나중 from day 3.
    EXPECT_EQ(merged.tags(), (QStringList{QStringLiteral("글"), QStringLiteral("참고"), QStringLiteral("여행"), QStringLiteral("#나중")}));
    // Only two notes have text, so there is one separator; the kept item's missing note and the
    // blank one add nothing, and the line break inside the newest note survives.
    EXPECT_EQ(merged.note(), QStringLiteral("처음 읽음\n\n---\n\n다시 읽음\n둘째 줄"));
    EXPECT_EQ(merged.highlightTexts(), (QStringList{QStringLiteral("첫 밑줄"), QStringLiteral("둘째 밑줄")}));
    // Merged items are deleted softly: getById still returns them, with a deletion time.
    for (const QString& id : {oldest.id, newest.id, blankNote.id})
        EXPECT_TRUE(await(items.getById(id)).deletedAt().has_value()) << id.toStdString();
    EXPECT_TRUE(allDuplicates(items, 500).isEmpty());
}

TEST_F(Duplicates, AMemberMergesAcrossACollectionSharedWithThem)
{
    ItemRepository items(*app->supabase);
    auto owner = signedInInstallation(env, QStringLiteral("dups-owner"));
    const QString shared = newId();
    await(CollectionRepository(*owner->supabase).insertDrafts({{shared, QStringLiteral("함께"), {}, {}, {}}}));
    await(CollectionRepository(*owner->supabase).setShared(shared, true));
    await(CollectionRepository(*owner->supabase).inviteMember(shared, app->email));
    const ItemDraft theirs = draft(shared, QStringLiteral("https://share.example/"), 1, QStringLiteral("공유 메모"));
    const ItemDraft own = draft(mine, QStringLiteral("https://share.example/"), 2, std::nullopt, {QStringLiteral("내것")});
    await(ItemRepository(*owner->supabase).insertDrafts({theirs}));
    await(items.insertDrafts({own}));

    const Item merged = await(items.mergeDuplicates(own.id, {theirs.id}));
    EXPECT_EQ(merged.note(), QStringLiteral("공유 메모"));
    // Read through the owner's account, to show that the member's merge reached the owner's own
    // row.
    EXPECT_TRUE(await(ItemRepository(*owner->supabase).getById(theirs.id)).deletedAt().has_value());
}

TEST_F(Duplicates, ARefusedMergeChangesNothing)
{
    ItemRepository items(*app->supabase);
    auto other = signedInInstallation(env, QStringLiteral("dups-stranger"));
    const QString theirCollection = newId();
    await(CollectionRepository(*other->supabase).insertDrafts({{theirCollection, QStringLiteral("남의 것"), {}, {}, {}}}));
    const QString url = QStringLiteral("https://r.example/");
    const ItemDraft keep = draft(mine, url, 1, QStringLiteral("남길 메모"), {QStringLiteral("하나")});
    const ItemDraft other1 = draft(second, url, 2, QStringLiteral("둘째 메모"), {QStringLiteral("둘")});
    ItemDraft locked = draft(second, url, 3);
    locked.isLocked = true;
    locked.encryptedBlob = QStringLiteral("sealed");
    const ItemDraft elsewhere = draft(second, QStringLiteral("https://r.example/other"), 4);
    const ItemDraft deleted = draft(second, url, 5);
    const ItemDraft strangers = draft(theirCollection, url, 6);
    await(items.insertDrafts({keep, other1, locked, elsewhere, deleted}));
    await(items.softDelete(deleted.id));
    await(ItemRepository(*other->supabase).insertDrafts({strangers}));

    const QStringList mineIds = {keep.id, other1.id, locked.id, elsewhere.id, deleted.id};
    // The snapshot is taken after the soft delete, so it holds the deleted item's state as well.
    QList<Item> before;
    for (const QString& id : mineIds)
        before.append(await(items.getById(id)));

    const struct {
        const char* name;
        QString joined;
        const char* message;
    } cases[] = {
        {"another user's item", strangers.id, "합칠 수 없는 항목이 있어요"},
        {"a deleted item", deleted.id, "합칠 수 없는 항목이 있어요"},
        {"a locked item", locked.id, "잠긴 항목이 있어요"},
        {"another address", elsewhere.id, "주소가 같은 항목끼리만"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            // other1 could be merged by itself. It goes first in each attempt, so a merge that
            // applied part of the list before refusing would show up as a change in it or in the
            // kept item.
            await(items.mergeDuplicates(keep.id, {other1.id, c.joined}));
            // This records a failure without leaving the test, so the comparison below still runs.
            ADD_FAILURE() << "merged";
        } catch (const StateError& refused) {
            // Only the start of the message is compared; the rest of its wording is free to
            // change.
            EXPECT_TRUE(refused.message().startsWith(QString::fromUtf8(c.message))) << refused.message().toStdString();
        }
        for (qsizetype i = 0; i < mineIds.size(); ++i)
            EXPECT_EQ(await(items.getById(mineIds[i])), before[i]) << mineIds[i].toStdString();
    }
    // The stranger's item is missing from mineIds and is checked through its owner's account.
    EXPECT_FALSE(await(ItemRepository(*other->supabase).getById(strangers.id)).deletedAt().has_value());
}
