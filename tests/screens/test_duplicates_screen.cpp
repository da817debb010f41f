/*
 * Drives the duplicates controller over seeded rows to check how copies are grouped, hidden,
 * merged and paged. Each test builds a Shelf, stores drafts of chosen ages through the repository,
 * and then opens a screen whose first load has ended. Rows are stored before the screen opens,
 * because the tests expect them in that first load. The controller is handed a pointer to the
 * shelf's services, so the shelf is declared first and outlives it.
 */
#include "screens/screen_support.h"

#include "features/duplicates/duplicates_controller.h"
#include "repositories/collection_repository.h"
#include "repositories/item_repository.h"

#include <QUuid>

#include <gtest/gtest.h>

using namespace kepto;
using namespace kepto::test;

namespace {

// The id is made here, so a test can name the row before and after it is stored. A larger
// minutesAgo means an older row: 30 sets createdAt 1,800 seconds back, which fixes the order
// without waiting.
ItemDraft draft(const QString& collectionId, const QString& url, int minutesAgo, QStringList tags = {})
{
    ItemDraft d;
    d.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    d.collectionId = collectionId;
    d.url = url;
    d.tags = std::move(tags);
    d.createdAt = QDateTime::currentDateTimeUtc().addSecs(-60 * minutesAgo);
    return d;
}

std::unique_ptr<DuplicatesController> openScreen(AppServices& services)
{
    auto screen = std::make_unique<DuplicatesController>();
    screen->setServices(&services);
    EXPECT_TRUE(waitUntil([&] { return !screen->loading(); }));
    return screen;
}

// Row numbers shift when a group leaves the list, so tests look them up by address again after
// such a change.
int rowOf(DuplicatesController& screen, const QString& address)
{
    return screen.groups()->indexOf(address);
}

struct Shelf {
    ScreenWorld world;
    QString first, second;

    Shelf()
    {
        CollectionRepository collections(world.supabase());
        first = await(collections.create(QStringLiteral("읽을거리"))).id();
        second = await(collections.create(QStringLiteral("여행"))).id();
    }
    void add(const QList<ItemDraft>& drafts) { await(ItemRepository(world.supabase()).insertDrafts(drafts)); }
};

} // namespace

TEST(DuplicatesScreen, AGroupLeftAloneStaysHiddenUntilAnotherCopyJoins)
{
    Shelf shelf;
    const QString a = QStringLiteral("https://a.example/"), b = QStringLiteral("https://b.example/");
    // The newest copy of b is 5 minutes old and that of a is 20, so b's group leads.
    shelf.add({draft(shelf.first, a, 30), draft(shelf.second, a, 20), draft(shelf.first, b, 10), draft(shelf.second, b, 5)});

    auto screen = openScreen(shelf.world.services);
    ASSERT_EQ(screen->groupCount(), 2);
    EXPECT_EQ(screen->groups()->idAt(0), b); // the newest group first
    screen->leave(rowOf(*screen, a));
    EXPECT_EQ(screen->groupCount(), 1);

    // A second controller still hides the group, so the choice outlives the screen that made it.
    EXPECT_EQ(openScreen(shelf.world.services)->groupCount(), 1);
    // The fragment does not set this address apart: the row joins a's group as its third entry and
    // brings the group back.
    shelf.add({draft(shelf.second, a + QStringLiteral("#third"), 1)});
    auto again = openScreen(shelf.world.services);
    ASSERT_EQ(again->groupCount(), 2);
    EXPECT_EQ(again->groups()->records().at(rowOf(*again, a)).entries.size(), 3);
}

TEST(DuplicatesScreen, MergeAsksFirstKeepsThePickAndRefusesALockedGroup)
{
    Shelf shelf;
    const QString a = QStringLiteral("https://a.example/"), locked = QStringLiteral("https://locked.example/");
    const ItemDraft older = draft(shelf.first, a, 30, {QStringLiteral("하나")});
    const ItemDraft newer = draft(shelf.second, a, 20, {QStringLiteral("둘")});
    // One locked copy out of two is enough to refuse the whole group.
    ItemDraft sealed = draft(shelf.first, locked, 10);
    sealed.isLocked = true;
    sealed.encryptedBlob = QStringLiteral("sealed");
    shelf.add({older, newer, sealed, draft(shelf.second, locked, 5)});
    auto screen = openScreen(shelf.world.services);
    ASSERT_EQ(screen->groupCount(), 2);

    // A locked item: refused before any question.
    await(screen->mergeAndWait(rowOf(*screen, locked)));
    EXPECT_TRUE(screen->errorText().startsWith(QStringLiteral("잠긴 항목이 있어요"))) << screen->errorText().toStdString();
    EXPECT_TRUE(shelf.world.dialogs.asked.isEmpty());

    // No to the question: nothing changes.
    const int row = rowOf(*screen, a);
    // The newest copy is the default pick. Choosing the older one shows that the merge follows the
    // choice.
    EXPECT_EQ(screen->groups()->keepOf(row), newer.id);
    screen->chooseKeep(row, older.id);
    await(screen->mergeAndWait(row));
    EXPECT_EQ(shelf.world.dialogs.asked.size(), 1);
    EXPECT_EQ(screen->groupCount(), 2);

    // With an answer queued the merge goes through, and the pick made before the refused question
    // still holds.
    shelf.world.dialogs.answers.push_back(QString());
    await(screen->mergeAndWait(rowOf(*screen, a)));
    EXPECT_EQ(screen->errorText(), QString());
    EXPECT_EQ(screen->groupCount(), 1);
    EXPECT_EQ(shelf.world.notices.shown.value(0), QStringLiteral("하나로 합쳤어요"));
    ItemRepository items(shelf.world.supabase());
    // The kept row gathers the tags of both, its own first. The other row stays readable by id,
    // marked as deleted.
    EXPECT_EQ(await(items.getById(older.id)).tags(), (QStringList{QStringLiteral("하나"), QStringLiteral("둘")}));
    EXPECT_TRUE(await(items.getById(newer.id)).deletedAt().has_value());
}

TEST(DuplicatesScreen, AGroupCutByThePageShowsOnceWhole)
{
    Shelf shelf;
    // 167 groups of three: the first page's 500 rows end two rows into the last group.
    QList<ItemDraft> drafts;
    // Each row has its own minute: group 0 takes 1000 to 998 and group 166 takes 502 to 500, so
    // group 0 comes last.
    for (int g = 0; g < 167; ++g)
        for (int copy = 0; copy < 3; ++copy)
            drafts.append(draft(copy == 1 ? shelf.second : shelf.first, QStringLiteral("https://p.example/%1").arg(g),
                                1000 - g * 3 - copy));
    shelf.add(drafts);

    auto screen = openScreen(shelf.world.services);
    // The cut group is held back although its two loaded rows would already make a pair.
    EXPECT_EQ(screen->groupCount(), 166);
    EXPECT_TRUE(screen->hasMore());
    await(screen->loadMoreAndWait());
    ASSERT_EQ(screen->groupCount(), 167);
    EXPECT_FALSE(screen->hasMore());
    const DuplicateGroup& last = screen->groups()->records().constLast();
    EXPECT_EQ(last.canonicalUrl, QStringLiteral("https://p.example/0")); // the oldest
    EXPECT_EQ(last.entries.size(), 3);
}
