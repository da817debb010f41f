/*
 * Checks what the backend does with imported rows: storing drafts in bulk, working out canonical
 * addresses, finding saved ones, filling in page details and announcing changes live. Each test
 * starts with a signed-in user and one collection, builds drafts with ids chosen here, stores them
 * with insertDrafts and reads them back. Those ids carry the most weight, because storing an id a
 * second time must leave the first row alone. Some tests go past the repositories and send rows
 * through the client, either to see a column the repositories do not return here or to try writes
 * the backend has to refuse.
 */
#include "integration/datalayer_support.h"

#include "repositories/collection_repository.h"
#include "repositories/item_repository.h"
#include "services/realtime_service.h"

#include "supabase/realtime.h"

#include "supabase/errors.h"

#include <QFile>
#include <QSet>
#include <QUuid>

#include <gtest/gtest.h>

using namespace kepto;
using namespace kepto::test;
using Json = nlohmann::ordered_json;

namespace {

QString newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// Only the id, the collection and the address are set; what a test leaves out shows how the
// backend fills the rest.
ItemDraft draft(const QString& collectionId, const QString& url)
{
    ItemDraft d;
    d.id = newId();
    d.collectionId = collectionId;
    d.url = url;
    return d;
}

// The stored canonical_url of each item, by id (read as the user).
QHash<QString, QString> canonicalColumn(Installation& app, const QStringList& ids)
{
    QHash<QString, QString> column;
    // The ids are asked for 100 at a time to keep the filter of each request short. mid returns
    // what is left at the end, so 250 ids go as 100, 100 and 50.
    for (qsizetype at = 0; at < ids.size(); at += 100) {
        const Json rows = await(app.client()
                                    .from(QStringLiteral("items"))
                                    .select(QStringLiteral("id,canonical_url"))
                                    .in_(QStringLiteral("id"), ids.mid(at, 100))
                                    .execute());
        // A null column is written as a marker of its own. A row that is not returned has no
        // entry, and value() then gives an empty string, so the two cases stay apart.
        for (const Json& row : rows)
            column.insert(QString::fromStdString(row.at("id").get<std::string>()),
                          row.at("canonical_url").is_string()
                              ? QString::fromStdString(row.at("canonical_url").get<std::string>())
                              : QStringLiteral("<null>"));
    }
    return column;
}

class ImportStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        app = signedInInstallation(env, QStringLiteral("importer"));
        collectionId = newId();
        // The collection is given a name and nothing else, which lets a test see the default icon.
        await(CollectionRepository(*app->supabase).insertDrafts({{collectionId, QStringLiteral("가져옴"), {}, {}, {}}}));
    }

    LocalbaseEnv env = LocalbaseEnv::load();
    std::unique_ptr<Installation> app;
    QString collectionId;
};

} // namespace

TEST_F(ImportStore, DraftsStoredAgainAreStoredOnce)
{
    ItemRepository items(*app->supabase);
    CollectionRepository collections(*app->supabase);
    const QString second = newId();
    const QList<CollectionDraft> collectionDrafts = {
        {second, QStringLiteral("두 번째"), QStringLiteral("⭐"), QStringLiteral("#112233"), 3}};
    await(collections.insertDrafts(collectionDrafts));

    QList<ItemDraft> drafts;
    // Each remainder varies one field on its own: every fourth draft goes to the second
    // collection, 100 of the 400, every third has a note and every second has tags.
    for (int i = 0; i < 400; ++i) {
        ItemDraft d = draft(i % 4 == 0 ? second : collectionId, QStringLiteral("https://example.com/%1").arg(i));
        d.title = QStringLiteral("제목 %1").arg(i);
        d.note = i % 3 == 0 ? std::optional<QString>(QStringLiteral("메모 \"%1\"").arg(i)) : std::nullopt;
        d.tags = i % 2 == 0 ? QStringList{QStringLiteral("a"), QStringLiteral("b c")} : QStringList{};
        d.position = i % 5;
        drafts.append(d);
    }
    await(items.insertDrafts(drafts));
    // The very same drafts, ids included, go in again, as they would after an import that was cut
    // off and repeated.
    await(items.insertDrafts(drafts));
    await(collections.insertDrafts(collectionDrafts));

    const QList<Item> first = await(items.listByCollection(collectionId));
    const QList<Item> other = await(items.listByCollection(second));
    EXPECT_EQ(first.size(), 300);
    EXPECT_EQ(other.size(), 100);
    // The collection's own item count is checked as well, since it could grow on the second store
    // even when no row was added.
    EXPECT_EQ(await(collections.getById(collectionId)).itemsCount(), 300);
    EXPECT_EQ(await(collections.getById(second)).itemsCount(), 100);
    const Collection stored = await(collections.getById(second));
    EXPECT_EQ(stored.name(), QStringLiteral("두 번째"));
    EXPECT_EQ(stored.icon(), QStringLiteral("⭐"));
    EXPECT_EQ(stored.position(), 3);
    // The draft had no icon, so the stored collection carries the default one.
    EXPECT_EQ(await(collections.getById(collectionId)).icon(), Collection::defaultIcon);

    // Draft 3 follows from the remainders above: it is in the first collection, has a note because
    // 3 divides by 3, has no tags because 3 is odd, and sits at position 3.
    const Item read = await(items.getById(drafts.at(3).id));
    // The draft names no author; the signed-in user is recorded.
    EXPECT_EQ(read.createdBy(), app->userId());
    EXPECT_EQ(read.title(), QStringLiteral("제목 3"));
    EXPECT_EQ(read.note(), QStringLiteral("메모 \"3\""));
    EXPECT_TRUE(read.tags().isEmpty());
    EXPECT_EQ(read.position(), 3);
    EXPECT_FALSE(read.isLocked());

    // A second store of a changed draft leaves the stored row as it was.
    ItemDraft changed = drafts.at(3);
    changed.title = QStringLiteral("바뀐 제목");
    await(items.insertDrafts({changed}));
    EXPECT_EQ(await(items.getById(changed.id)).title(), QStringLiteral("제목 3"));
}

TEST_F(ImportStore, CreationTimeIsTakenOnlyOnInsertAndOnlyFromThePast)
{
    ItemRepository items(*app->supabase);
    // The 250 milliseconds show that the time is stored more finely than in whole seconds.
    const QDateTime past = QDateTime(QDate(2019, 5, 17), QTime(8, 30, 15, 250), Qt::UTC);
    // Five seconds of slack on either side allow for a small difference between this clock and the
    // backend's.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-5);
    ItemDraft old = draft(collectionId, QStringLiteral("https://example.com/old"));
    old.createdAt = past;
    ItemDraft future = draft(collectionId, QStringLiteral("https://example.com/future"));
    future.createdAt = QDateTime::currentDateTimeUtc().addYears(3);
    ItemDraft none = draft(collectionId, QStringLiteral("https://example.com/none"));
    await(items.insertDrafts({old, future, none}));
    const QDateTime after = QDateTime::currentDateTimeUtc().addSecs(5);

    EXPECT_EQ(await(items.getById(old.id)).createdAt(), past);
    // A time in the future is treated like no time at all: both items get the moment of the
    // insert.
    for (const ItemDraft& d : {future, none}) {
        const std::optional<QDateTime> at = await(items.getById(d.id)).createdAt();
        ASSERT_TRUE(at);
        EXPECT_GE(*at, before) << d.url.toStdString();
        EXPECT_LE(*at, after) << d.url.toStdString();
    }

    // Backend-owned columns stay out of reach: on update the creation time, on insert the
    // others (and another user as author).
    auto other = signedInInstallation(env, QStringLiteral("other"));
    // The base row has only columns a user may set, so each refusal comes from the one value the
    // attempt adds or replaces.
    Json base = Json::object();
    base["collection_id"] = collectionId.toStdString();
    base["created_by"] = app->userId().toStdString();
    base["url"] = "https://example.com/forged";
    // Works on a copy of the base row, so one attempt's forbidden column does not carry over to
    // the next.
    const auto with = [&](const char* key, Json value) {
        Json row = base;
        row[key] = std::move(value);
        return row;
    };
    struct Attempt {
        const char* what;
        // Each request is wrapped in a function, so it is sent when the loop reaches it and its
        // error is caught under its own name.
        std::function<QCoro::Task<Json>()> send;
    };
    supa::Client& client = app->client();
    const std::vector<Attempt> attempts = {
        {"created_at on update", [&] {
             Json v = Json::object();
             v["created_at"] = "2001-01-01T00:00:00Z";
             return client.from("items").update(v).eq("id", old.id).execute();
         }},
        {"updated_at on insert", [&] { return client.from("items").insert(with("updated_at", "2001-01-01T00:00:00Z")).execute(); }},
        {"deleted_at on insert", [&] { return client.from("items").insert(with("deleted_at", "2001-01-01T00:00:00Z")).execute(); }},
        {"canonical_url on insert", [&] { return client.from("items").insert(with("canonical_url", "https://elsewhere/")).execute(); }},
        {"canonical_url on update", [&] {
             Json v = Json::object();
             v["canonical_url"] = "https://elsewhere/";
             return client.from("items").update(v).eq("id", old.id).execute();
         }},
        {"another author", [&] { return client.from("items").insert(with("created_by", other->userId().toStdString())).execute(); }},
    };
    for (const Attempt& a : attempts) {
        try {
            await(a.send());
            // An accepted write is recorded as a failure, and the remaining attempts are still
            // tried.
            ADD_FAILURE() << a.what << ": accepted";
        } catch (const supa::PostgrestException& e) {
            // Any of these three statuses counts as a refusal. Another status fails the check, and
            // an error of another type ends the test.
            EXPECT_TRUE(e.status() == 401 || e.status() == 403 || e.status() == 400) << a.what << " " << e.status();
        }
    }
    // A refusal alone is not enough: the creation time must still be the one given at the insert.
    EXPECT_EQ(await(items.getById(old.id)).createdAt(), past);
}

TEST_F(ImportStore, CanonicalColumnMatchesTheSharedTable)
{
    // The path is built from a directory fixed at compile time, so the test does not depend on
    // where it is started.
    QFile table(QStringLiteral(KEPTO_SOURCE_DIR "/tests/fixtures/canonical_urls.tsv"));
    ASSERT_TRUE(table.open(QIODevice::ReadOnly));
    QList<ItemDraft> drafts;
    QHash<QString, QString> expected; // id -> canonical form
    for (const QByteArray& line : table.readAll().split('\n')) {
        // Only the first character marks a comment line, so an address with a # further on is
        // still read.
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QList<QByteArray> cells = line.split('\t');
        // Each row holds an address and its canonical form, separated by a tab.
        ASSERT_EQ(cells.size(), 2) << line.toStdString();
        drafts.append(draft(collectionId, QString::fromUtf8(cells.at(0))));
        // Keyed by the draft's id and not by the address, since several spellings may share one
        // canonical form.
        expected.insert(drafts.last().id, QString::fromUtf8(cells.at(1)));
    }
    // Guards against a table that is empty or cut short, with which the loop below would pass
    // having checked little or nothing.
    ASSERT_GE(drafts.size(), 20);
    ItemRepository items(*app->supabase);
    await(items.insertDrafts(drafts));
    const QHash<QString, QString> column = canonicalColumn(*app, expected.keys());
    for (const ItemDraft& d : drafts)
        EXPECT_EQ(column.value(d.id), expected.value(d.id)) << d.url.toStdString();

    // A changed address is computed again.
    Json v = Json::object();
    // The expected result drops port 80, the utm parameter and the fragment and puts the host in
    // lower case. The scheme goes to lower case too but stays http.
    v["url"] = "HTTP://Example.COM:80/moved?utm_medium=x#top";
    // Only url is sent; the canonical column has to follow by itself.
    await(app->client().from("items").update(v).eq("id", drafts.first().id).execute());
    EXPECT_EQ(canonicalColumn(*app, {drafts.first().id}).value(drafts.first().id),
              QStringLiteral("http://example.com/moved"));
}

TEST_F(ImportStore, FindSavedSeesOnlyTheUsersLiveItemsAndSharedOnes)
{
    ItemRepository mine(*app->supabase);
    auto other = signedInInstallation(env, QStringLiteral("other"));
    ItemRepository theirs(*other->supabase);
    CollectionRepository theirCollections(*other->supabase);
    const QString privateId = newId(), sharedId = newId();
    await(theirCollections.insertDrafts({{privateId, QStringLiteral("비공개"), {}, {}, {}},
                                         {sharedId, QStringLiteral("공유"), {}, {}, {}}}));
    await(theirCollections.setShared(sharedId, true));
    await(theirCollections.inviteMember(sharedId, app->email));

    const QString a = QStringLiteral("https://example.com/a"), b = QStringLiteral("https://example.com/b"),
                  gone = QStringLiteral("https://example.com/gone"),
                  elsewhere = QStringLiteral("https://example.com/theirs"),
                  shared = QStringLiteral("https://example.com/shared");
    const QString goneCollection = newId(), inGoneCollection = QStringLiteral("https://example.com/in-gone");
    await(CollectionRepository(*app->supabase).insertDrafts({{goneCollection, QStringLiteral("지움"), {}, {}, {}}}));
    // mineB is stored with a fragment but asked for without one, so it can be found only through
    // its canonical form.
    const ItemDraft mineA = draft(collectionId, a), mineB = draft(collectionId, b + "#frag"),
                    mineGone = draft(collectionId, gone);
    await(mine.insertDrafts({mineA, mineB, mineGone, draft(goneCollection, inGoneCollection)}));
    await(mine.softDelete(mineGone.id));
    Json deleted = Json::object();
    deleted["deleted_at"] = "2024-01-01T00:00:00Z";
    // The collection is deleted after its item went in, and the item itself is not named. Its
    // address must still count as not saved.
    await(app->client().from("collections").update(deleted).eq("id", goneCollection).execute());
    const ItemDraft theirShared = draft(sharedId, shared);
    // The other user also holds a private copy of address a. The answer for a must still point to
    // this user's own item.
    await(theirs.insertDrafts({draft(privateId, elsewhere), draft(privateId, a), theirShared}));

    QStringList asked = {a, b, gone, inGoneCollection, elsewhere, shared, QStringLiteral("https://example.com/never")};
    // More addresses than one request carries, none of them saved.
    for (int i = 0; i < 2100; ++i)
        asked << QStringLiteral("https://unsaved.example/%1").arg(i);
    const QHash<QString, SavedAddress> found = await(mine.findSaved(asked));
    // Three addresses remain: a, b and the shared one. The deleted item, the one in the deleted
    // collection, the stranger's private one and the unsaved ones have no entry at all.
    EXPECT_EQ(found.size(), 3);
    EXPECT_EQ(found.value(a), (SavedAddress{mineA.id, collectionId}));
    // The result is keyed by the address as it was asked, not as it was stored with its fragment.
    EXPECT_EQ(found.value(b), (SavedAddress{mineB.id, collectionId}));
    EXPECT_EQ(found.value(shared), (SavedAddress{theirShared.id, sharedId}));
    // Asking for nothing gives an empty answer and no error.
    EXPECT_TRUE(await(mine.findSaved({})).isEmpty());
}

TEST_F(ImportStore, FindSavedAnswersForManyAddresses)
{
    ItemRepository items(*app->supabase);
    QList<ItemDraft> drafts;
    QStringList asked;
    for (int i = 0; i < 2400; ++i) {
        const QString url = QStringLiteral("https://many.example/%1").arg(i);
        // Saved and unsaved addresses alternate, 4,800 in all, so hits are spread over the whole
        // list and must be put together from all of it.
        asked << url << url + QStringLiteral("/unsaved");
        drafts.append(draft(collectionId, url));
    }
    // Stored in three calls of 800 drafts each.
    for (qsizetype at = 0; at < drafts.size(); at += 800)
        await(items.insertDrafts(drafts.mid(at, 800)));
    const QHash<QString, SavedAddress> found = await(items.findSaved(asked));
    // Equal sizes show that none of the 2,400 unsaved addresses was reported as found; the loop
    // then matches each saved one to its item.
    ASSERT_EQ(found.size(), drafts.size());
    for (const ItemDraft& d : drafts)
        EXPECT_EQ(found.value(d.url).itemId, d.id);
}

TEST_F(ImportStore, FillDetailsWritesWhatThePageGave)
{
    ItemRepository items(*app->supabase);
    ItemDraft titled = draft(collectionId, QStringLiteral("https://example.com/titled"));
    titled.title = QStringLiteral("파일의 제목");
    titled.description = QStringLiteral("파일의 설명");
    const ItemDraft untitled = draft(collectionId, QStringLiteral("https://example.com/untitled"));
    await(items.insertDrafts({titled, untitled}));

    OgMetadata page;
    page.title = QStringLiteral("페이지 제목");
    page.thumbnailUrl = QStringLiteral("https://img.example/p.png");
    page.siteName = QStringLiteral("Example");
    // The page has a title, but false keeps it from replacing the file's. It has no description
    // yet, and a missing value must not erase the stored one.
    await(items.fillDetails(titled.id, page, false));
    // Set only after the first call, so that the first item is filled without a description and
    // the second with one.
    page.description = QStringLiteral("페이지 설명");
    await(items.fillDetails(untitled.id, page, true));

    const Item a = await(items.getById(titled.id));
    EXPECT_EQ(a.title(), QStringLiteral("파일의 제목"));
    EXPECT_EQ(a.description(), QStringLiteral("파일의 설명")); // the page had none
    EXPECT_EQ(a.thumbnailUrl(), QStringLiteral("https://img.example/p.png"));
    EXPECT_EQ(a.siteName(), QStringLiteral("Example"));
    const Item b = await(items.getById(untitled.id));
    EXPECT_EQ(b.title(), QStringLiteral("페이지 제목"));
    EXPECT_EQ(b.description(), QStringLiteral("페이지 설명"));
}

TEST_F(ImportStore, AWatcherGetsEveryRowOfABurstAndLaterChangesStill)
{
    RealtimeService live(*app->supabase);
    // Any event that is not an INSERT is counted as an update, so an unexpected kind of event
    // would show up in that number.
    int inserts = 0, updates = 0;
    supa::RealtimeChannel* channel = live.subscribeItems(collectionId, [&](const Json& e) {
        (e.value("eventType", "") == "INSERT" ? inserts : updates) += 1;
    });
    // The channel must be joined before the first insert, or the early rows could go unannounced
    // and the count would never reach 2,000.
    ASSERT_TRUE(waitUntil([channel] { return channel->isJoined(); }));

    ItemRepository items(*app->supabase);
    QList<ItemDraft> drafts;
    for (int i = 0; i < 2000; ++i)
        drafts.append(draft(collectionId, QStringLiteral("https://burst.example/%1").arg(i)));
    await(items.insertDrafts(drafts.mid(0, 1000)));
    await(items.insertDrafts(drafts.mid(1000)));
    // The count must be exactly 2,000. If the wait fails, the number that did arrive is printed.
    ASSERT_TRUE(waitUntil([&] { return inserts == 2000; }, 120000)) << inserts;

    OgMetadata page;
    page.siteName = QStringLiteral("Burst");
    await(items.fillDetails(drafts.first().id, page, false));
    // A change made after the burst must still arrive, which shows that the subscription outlived
    // it.
    ASSERT_TRUE(waitUntil([&] { return updates == 1; }));
    // Checked again after the update, to catch a row of the burst that was announced twice.
    EXPECT_EQ(inserts, 2000);
    // The callback writes to counters on this stack. They are destroyed before the service, so the
    // subscription is closed while they still exist.
    await(live.dispose());
}

TEST_F(ImportStore, BatchesStayWithinRowsAndBytesAndTheBackendTakesThem)
{
    QList<ItemDraft> small;
    for (int i = 0; i < 1200; ++i)
        small.append(draft(collectionId, QStringLiteral("https://batch.example/%1").arg(i)));
    QList<qsizetype> sizes;
    for (const QList<ItemDraft>& batch : ItemRepository::inBatches(small))
        sizes << batch.size();
    // Short rows stay far below the byte bound, so the row limit alone decides: 1,200 drafts make
    // two batches of 500 and one of 200.
    EXPECT_EQ(sizes, (QList<qsizetype>{500, 500, 200}));

    // Long notes: fewer per batch, each batch's body within the bound, and one draft
    // larger than the bound goes alone.
    QList<ItemDraft> large;
    for (int i = 0; i < 300; ++i) {
        ItemDraft d = draft(collectionId, QStringLiteral("https://large.example/%1").arg(i));
        // This character takes three bytes in UTF-8, so a usual note is 18,000 bytes and the one
        // at index 7 is 2,400,000. A bound that counted characters would let through three times
        // as much.
        d.note = QString(i == 7 ? 800'000 : 6'000, QChar(u'메'));
        large.append(d);
    }
    const QList<QList<ItemDraft>> batches = ItemRepository::inBatches(large);
    ItemRepository items(*app->supabase);
    qsizetype stored = 0;
    for (const QList<ItemDraft>& batch : batches) {
        Json body = Json::array();
        // The body is rebuilt here from the note and the address, which make up nearly all of such
        // a row.
        for (const ItemDraft& d : batch)
            body.push_back(Json{{"note", d.note->toStdString()}, {"url", d.url.toStdString()}});
        // A batch of one is left out of the check, because a single draft over the bound cannot be
        // split and is sent as it is.
        if (batch.size() > 1) {
            EXPECT_LE(qsizetype(body.dump().size()), ItemRepository::kDraftBatchBytes);
        }
        await(items.insertDrafts(batch));
        stored += batch.size();
    }
    // By rows alone the 300 drafts would fit in one batch, so more than three shows that the byte
    // bound did the splitting.
    EXPECT_GT(batches.size(), 3);
    // No draft was lost or repeated in the split; the collection's own count then confirms that
    // the backend took them all, the largest included.
    EXPECT_EQ(stored, large.size());
    EXPECT_EQ(await(CollectionRepository(*app->supabase).getById(collectionId)).itemsCount(), 300);
}
