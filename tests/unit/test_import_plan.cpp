// Where an import's links go, before anything is written.

#include "usecases/import_plan.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace kepto;
using interchange::ImportFile;
using interchange::ImportRecord;

namespace {

// Only the id and name vary, as they are what the plan needs to match a folder to a collection the
// user has; the other fields just fill the row.
Collection collection(const char* id, const char* name)
{
    return Collection::fromRow({{"id", id}, {"owner_id", "u1"}, {"name", name}, {"icon", "📁"},
                                {"color", "#6366F1"}, {"is_shared", false}, {"is_locked", false},
                                {"position", 0}, {"items_count", 0}});
}

ImportRecord record(const char* url, int folder = -1, const char* title = "")
{
    ImportRecord r;
    r.url = QString::fromUtf8(url);
    // A position in the file's collections list, with -1 for a link outside any folder.
    r.collection = folder;
    r.title = QString::fromUtf8(title);
    return r;
}

// Folders "읽을거리" (new), "Work" (the user has one), "부모 / 자식" (new); links with no folder.
ImportFile sample(const interchange::ImportRecord& first = record("https://a.example/1", 0, "하나"))
{
    ImportFile file;
    file.format = interchange::ImportFormat::BookmarkHtml;
    file.collections = {{QStringLiteral("읽을거리")}, {QStringLiteral("Work")}, {QStringLiteral("부모 / 자식")}};
    // The order matters, since the plan reports records by position: 4 is the javascript: link and
    // 7 the place: one. The second and third differ in a utm_source parameter and the host's case,
    // yet count as the same address.
    file.records = {
        first,
        record("https://a.example/2?utm_source=x", 0),
        record("https://A.example/2", 1),          // the same link as the one above: a duplicate in the file
        record("https://saved.example/", 1),       // already saved
        record("javascript:alert(1)", 2),          // cannot be saved
        record("https://c.example/", 2),
        record("https://d.example/"),              // no folder
        record("place:sort=8", -1),
    };
    return file;
}

// Maps an address to the saved item's id and the collection it sits in.
QHash<QString, SavedAddress> savedOnce()
{
    return {{QStringLiteral("https://saved.example/"), {QStringLiteral("i9"), QStringLiteral("c-work")}}};
}

// Flattens each target to name:count:duplicates:id, with "new" when there is no existing
// collection, so one comparison covers both contents and order.
QStringList names(const ImportPlan& plan)
{
    QStringList out;
    for (const ImportTarget& target : plan.targets())
        out << QStringLiteral("%1:%2:%3:%4")
                   .arg(target.name)
                   .arg(target.count)
                   .arg(target.duplicates)
                   .arg(target.existingId.isEmpty() ? QStringLiteral("new") : target.existingId);
    return out;
}

}  // namespace

TEST(ImportPlan, GroupsByNameReusesCollectionsAndSkipsDuplicatesAndUnsavable)
{
    const ImportPlan plan(sample(), {collection("c-work", "Work")}, savedOnce());
    // Of eight records two can't be saved and two are duplicates, which leaves four: two in the
    // first folder, one in the third and one without a folder in the default collection. Work
    // keeps its place with a count of 0, as both its links are duplicates.
    EXPECT_EQ(names(plan), (QStringList{QStringLiteral("읽을거리:2:0:new"), QStringLiteral("Work:0:2:c-work"),
                                        QStringLiteral("부모 / 자식:1:0:new"), QStringLiteral("가져온 링크:1:0:new")}));
    EXPECT_EQ(plan.linkCount(), 4);
    ASSERT_EQ(plan.unsavable().size(), 2);
    EXPECT_EQ(plan.unsavable()[0].record, 4);
    EXPECT_EQ(plan.unsavable()[1].record, 7);
    ASSERT_EQ(plan.duplicates().size(), 2);
    // The reason tells the two kinds apart: a repeat within the file says so, while an already
    // saved link names the collection that holds it.
    EXPECT_TRUE(plan.duplicates()[0].reason.contains(QStringLiteral("파일 안에")));
    EXPECT_TRUE(plan.duplicates()[1].reason.contains(QStringLiteral("Work")));
}

TEST(ImportPlan, KeepingDuplicatesWritesThemToo)
{
    ImportPlan plan(sample(), {collection("c-work", "Work")}, savedOnce());
    plan.setKeepDuplicates(true);
    // The four links from before plus the two duplicates; the two unsavable records stay out
    // whatever the setting.
    EXPECT_EQ(plan.linkCount(), 6);
    // Drafts are built from the file passed in, so it must have the same records as the one the
    // plan was made from.
    const QList<ItemDraft> drafts = plan.itemDrafts(sample(), QUuid::createUuid());
    EXPECT_EQ(drafts.size(), 6);
    int intoWork = 0;
    for (const ItemDraft& draft : drafts)
        intoWork += draft.collectionId == QLatin1String("c-work") ? 1 : 0;
    EXPECT_EQ(intoWork, 2);
}

TEST(ImportPlan, RenamingToAnotherNameMergesAndBlankIsRefused)
{
    ImportPlan plan(sample(), {collection("c-work", "Work")}, {});
    // Onto another of the file's collections.
    ASSERT_TRUE(plan.rename(2, QStringLiteral(" 읽을거리 ")));
    // Four targets become three. The name is trimmed before matching, so the merge happens despite
    // the spaces, and the counts add up: 2 + 1 = 3.
    EXPECT_EQ(plan.targets().size(), 3);
    EXPECT_EQ(plan.targets()[0].name, QStringLiteral("읽을거리"));
    EXPECT_EQ(plan.targets()[0].count, 3);
    // Onto a collection the user already has.
    ASSERT_TRUE(plan.rename(0, QStringLiteral("Work")));
    EXPECT_EQ(plan.targets()[0].existingId, QStringLiteral("c-work"));
    // The 3 merged links plus one in Work, where saved.example now counts because the map of saved
    // addresses is empty; the repeated a.example link is still left out.
    EXPECT_EQ(plan.targets()[0].count, 4);
    EXPECT_FALSE(plan.rename(0, QStringLiteral("  ")));
    // A position past the last target is refused with false, just like a blank name.
    EXPECT_FALSE(plan.rename(9, QStringLiteral("x")));
    // Only the one new collection left to create.
    const QList<CollectionDraft> drafts = plan.collectionDrafts(QUuid::createUuid());
    // The merged target reuses c-work and needs no draft, so what remains is the default
    // collection for the link without a folder.
    ASSERT_EQ(drafts.size(), 1);
    EXPECT_EQ(drafts[0].name, kImportDefaultCollection);
}

TEST(ImportPlan, DraftsOfOneJobAreTheSameEveryTimeAndCarryTheFileFields)
{
    interchange::ImportRecord first = record("https://a.example/1", 0, "하나");
    first.note = QStringLiteral("메모");
    first.tags = {QStringLiteral("a"), QStringLiteral("#b")};
    first.createdAt = QDateTime::fromSecsSinceEpoch(1'600'000'000, Qt::UTC);
    const ImportFile file = sample(first);
    const ImportPlan plan(file, {}, {});
    const QUuid job = QUuid::createUuid();
    const QList<ItemDraft> once = plan.itemDrafts(file, job);
    const QList<ItemDraft> again = plan.itemDrafts(file, job);
    // Stops the test on a mismatch, as the loop would otherwise index past the shorter list.
    ASSERT_EQ(once.size(), again.size());
    for (int i = 0; i < once.size(); ++i) {
        EXPECT_EQ(once[i].id, again[i].id);
        EXPECT_EQ(once[i].collectionId, again[i].collectionId);
    }
    // Ids depend on the job: the same job gives the same ids on every call, and another job gives
    // others, so importing a file again as a new job doesn't reuse them.
    EXPECT_NE(plan.itemDrafts(file, QUuid::createUuid())[0].id, once[0].id);
    EXPECT_EQ(once[0].title, QStringLiteral("하나"));
    EXPECT_EQ(once[0].note, QStringLiteral("메모"));
    EXPECT_EQ(once[0].tags, (QStringList{QStringLiteral("a"), QStringLiteral("#b")}));
    EXPECT_EQ(once[0].createdAt->toSecsSinceEpoch(), 1'600'000'000);
    // An empty title in the file becomes no title at all, not an empty string.
    EXPECT_FALSE(once[1].title.has_value());
    // Each item points at its collection's draft.
    const QList<CollectionDraft> collections = plan.collectionDrafts(job);
    // The two lists come from separate calls, so their ids match only because both were given the
    // same job.
    EXPECT_EQ(once[0].collectionId, collections[0].id);
}
