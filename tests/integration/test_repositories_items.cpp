/*
 * Checks ItemRepository against localbase: adding, reading, ordering, notes, soft deletion and
 * above all search. Items are added by address and the repository reads the page behind it, so
 * tests choose titles and descriptions by serving pages, and use a closed port where the page does
 * not matter. The search tests save a set of items that differ in one respect and compare exactly
 * which come back. The last test repeats reads and a write as another user.
 */
#include "integration/datalayer_support.h"

#include "core/errors.h"
#include "repositories/collection_repository.h"
#include "repositories/item_repository.h"

#include "supabase/errors.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace kepto;
using namespace kepto::test;
using Json = nlohmann::ordered_json;

namespace {

// Keeps the order, which the listing tests compare.
QStringList urls(const QList<Item>& items)
{
    QStringList result;
    for (const Item& item : items)
        result << item.url();
    return result;
}

class Items : public ::testing::Test {
protected:
    void SetUp() override
    {
        app = signedInInstallation(env);
        // Needs the signed-in client from the line above; the tests add their items to this
        // collection.
        collection = await(CollectionRepository(*app->supabase).create(QStringLiteral("링크")));
        servePage(pages, "/page", "페이지 제목");
    }

    // Writes columns the application has no control for (highlights, position) directly.
    void patch(const QString& itemId, const Json& values)
    {
        // The filter on the id confines the update to one row.
        await(app->client().from(QStringLiteral("items")).update(values).eq(QStringLiteral("id"), itemId).execute());
    }

    LocalbaseEnv env = LocalbaseEnv::load();
    std::unique_ptr<Installation> app;
    Collection collection;
    TestHttpServer pages;
};

} // namespace

TEST_F(Items, AddUnlockedReadsThePageAndSendsDefaults)
{
    ItemRepository repo(*app->supabase);
    const Item item = await(repo.addUnlocked(collection.id(), pages.url("/page")));
    EXPECT_EQ(item.collectionId(), collection.id());
    EXPECT_EQ(item.createdBy(), app->userId());
    EXPECT_EQ(item.url(), pages.url("/page"));
    EXPECT_EQ(item.title(), QStringLiteral("페이지 제목"));
    // SetUp gave the page a title alone. Description, picture and site name are the ones
    // servePage() fills in by itself.
    EXPECT_EQ(item.description(), QStringLiteral("A description"));
    EXPECT_EQ(item.thumbnailUrl(), QStringLiteral("https://img.example/p.png"));
    EXPECT_EQ(item.siteName(), QStringLiteral("Example Site"));
    EXPECT_FALSE(item.note());
    EXPECT_TRUE(item.tags().isEmpty());
    // Highlights start as an empty array, not as null.
    EXPECT_EQ(item.highlights(), Json::array());
    EXPECT_FALSE(item.isLocked());
    EXPECT_FALSE(item.encryptedBlob());
    // One save reads the page once. Counted before the second save, which reads it again.
    EXPECT_EQ(pages.requests().size(), 1);

    const Item tagged =
        await(repo.addUnlocked(collection.id(), pages.url("/page"), QStringLiteral("메모"), {"a", "b c"}));
    // Note and tags are the caller's; "b c" stays one tag in spite of its space.
    EXPECT_EQ(tagged.note(), QStringLiteral("메모"));
    EXPECT_EQ(tagged.tags(), (QStringList{"a", "b c"}));
    // Reading the item back gives the same object that the save returned.
    EXPECT_EQ(await(repo.getById(tagged.id())), tagged);
}

TEST_F(Items, AnUnreachablePageStillSavesWithTheSiteName)
{
    const QString url = QStringLiteral("http://127.0.0.1:%1/gone").arg(TestHttpServer::closedPort());
    const Item item = await(ItemRepository(*app->supabase).addUnlocked(collection.id(), url));
    EXPECT_EQ(item.url(), url);
    EXPECT_FALSE(item.title());
    // With no page to read, the site name is the host of the address, without its port.
    EXPECT_EQ(item.siteName(), QStringLiteral("127.0.0.1"));
}

TEST_F(Items, SignedOutAddsAndSearchesFailBeforeAnyRequest)
{
    auto signedOut = connectedInstallation(env);
    ItemRepository repo(*signedOut->supabase);
    const QString expected = QStringLiteral("Bad state: 로그인이 필요합니다");
    using Add = std::function<QCoro::Task<Item>()>;
    // Wrapped in functions so that each operation starts inside the try block, where its failure
    // is caught.
    for (const Add& task : {Add([&] { return repo.addUnlocked(collection.id(), pages.url("/page")); }),
                            Add([&] { return repo.addLocked(collection.id(), pages.url("/page"), QStringLiteral("pw")); })}) {
        try {
            await(task());
            ADD_FAILURE() << "no failure";
        } catch (const StateError& e) {
            EXPECT_EQ(e.toString(), expected);
        }
    }
    try {
        await(repo.search(QStringLiteral("x")));
        ADD_FAILURE() << "no failure";
    } catch (const StateError& e) {
        // Searching signed out gives the same message as adding.
        EXPECT_EQ(e.toString(), expected);
    }
    // Neither save fetched the page, so the check for a user comes before the network.
    EXPECT_TRUE(pages.requests().isEmpty());
    // A blank text needs no backend, and so no user.
    EXPECT_TRUE(await(repo.search(QStringLiteral(" \t "))).isEmpty());
}

TEST_F(Items, ListByCollectionOrdersByPositionThenNewestAndSkipsDeleted)
{
    ItemRepository repo(*app->supabase);
    // The items differ in their last path part alone, which is what the expected lists spell out.
    const QString unreachable = QStringLiteral("http://127.0.0.1:%1/").arg(TestHttpServer::closedPort());
    const Item a = await(repo.addUnlocked(collection.id(), unreachable + "a"));
    const Item b = await(repo.addUnlocked(collection.id(), unreachable + "b"));
    const Item c = await(repo.addUnlocked(collection.id(), unreachable + "c"));
    const Item locked = await(repo.addLocked(collection.id(), unreachable + "locked", QStringLiteral("pw")));
    Json position = Json::object();
    // Higher than the position the other items were saved with, so b goes last although it is
    // newer than a. The rest stay newest first: locked, c, a.
    position["position"] = 5;
    patch(b.id(), position);
    EXPECT_EQ(urls(await(repo.listByCollection(collection.id()))),
              (QStringList{unreachable + "locked", unreachable + "c", unreachable + "a", unreachable + "b"}));

    await(repo.softDelete(c.id()));
    EXPECT_EQ(urls(await(repo.listByCollection(collection.id()))),
              (QStringList{unreachable + "locked", unreachable + "a", unreachable + "b"}));
    // No deleted_at filter on a single read.
    EXPECT_TRUE(await(repo.getById(c.id())).deletedAt());
    // Four items were saved at this host. The deleted c and the locked one are left out, which
    // leaves a and b.
    EXPECT_TRUE(await(repo.search(QStringLiteral("127.0.0.1"))).size() == 2);
}

TEST_F(Items, UpdateNoteSetsAndClears)
{
    ItemRepository repo(*app->supabase);
    const Item item = await(repo.addUnlocked(collection.id(), pages.url("/page"), QStringLiteral("처음")));
    // The returned item already carries the new note, line break included.
    EXPECT_EQ(await(repo.updateNote(item.id(), QStringLiteral("바뀐 메모\n둘째 줄"))).note(),
              QStringLiteral("바뀐 메모\n둘째 줄"));
    // No value means clearing the note, not leaving it as it was.
    const Item cleared = await(repo.updateNote(item.id(), std::nullopt));
    EXPECT_FALSE(cleared.note());
    EXPECT_EQ(await(repo.getById(item.id())), cleared);
}

TEST_F(Items, MissingItemsFailWithTheBackendsError)
{
    ItemRepository repo(*app->supabase);
    const QString missing = QStringLiteral("00000000-0000-0000-0000-000000000000");
    EXPECT_THROW(await(repo.getById(missing)), supa::PostgrestException);
    // An update that matches no row has to surface as an error, or the caller would take it for a
    // success.
    EXPECT_THROW(await(repo.updateNote(missing, QStringLiteral("x"))), supa::PostgrestException);
    EXPECT_THROW(await(repo.softDelete(missing)), supa::PostgrestException);
}

TEST_F(Items, SearchMatchesTextAndWholeTagsOnceEach)
{
    ItemRepository repo(*app->supabase);
    // Titles, notes and the rest are read from pages; tags and notes are the caller's.
    servePage(pages, "/rust", "Learning Rust", "systems");
    servePage(pages, "/go", "Go notes", "Rust-free zone");
    servePage(pages, "/tagged", "Untitled");
    servePage(pages, "/other", "Other");
    const Item rust = await(repo.addUnlocked(collection.id(), pages.url("/rust"), std::nullopt, {"rust"}));
    const Item go = await(repo.addUnlocked(collection.id(), pages.url("/go")));
    const Item tagged = await(repo.addUnlocked(collection.id(), pages.url("/tagged"), std::nullopt, {"rust"}));
    // In capitals, to show that text matches in any letter case.
    const Item noted = await(repo.addUnlocked(collection.id(), pages.url("/other"), QStringLiteral("about RUST")));
    // Has the word in its page, note and tag, yet must not be found, because it is locked.
    await(repo.addLocked(collection.id(), pages.url("/rust"), QStringLiteral("pw"), QStringLiteral("rust"), {"rust"}));
    // Matches by its title too, and is left out because it is deleted.
    const Item deleted = await(repo.addUnlocked(collection.id(), pages.url("/rust")));
    await(repo.softDelete(deleted.id()));

    // The blanks around the word are dropped before matching.
    const QList<Item> found = await(repo.search(QStringLiteral("  rust ")));
    QStringList ids;
    for (const Item& item : found)
        ids << item.id();
    // Text matches newest first, then the tag-only match; the titled-and-tagged item once.
    EXPECT_EQ(ids, (QStringList{noted.id(), go.id(), rust.id(), tagged.id()}));

    // Tags match whole and in the exact case only; text in any case.
    QStringList upper;
    for (const Item& item : await(repo.search(QStringLiteral("Rust"))))
        upper << item.id();
    // The item that has just the tag "rust" is gone, since the tag differs in case. The other
    // three match by their text.
    EXPECT_EQ(upper, (QStringList{noted.id(), go.id(), rust.id()}));
    // A piece from the middle of "Rust-free zone" is enough for text, here in a description.
    EXPECT_TRUE(await(repo.search(QStringLiteral("ust-fre"))).size() == 1);
}

TEST_F(Items, SearchTextWithFilterSyntaxIsMatchedAsText)
{
    ItemRepository repo(*app->supabase);
    const QStringList titles{
        "Plan (a,b).v2: done",      // commas, parentheses, dots, colon
        "say \"hi\", then leave",   // double quotes
        "C:\\temp\\new folder",     // backslashes
        "100% sure_thing",          // pattern characters
        "plain",
        "or=(title.eq.x)",          // something that reads like a filter
        "{\"a\",\"b\"}",            // an array literal
    };
    QHash<QString, QString> idByTitle;
    for (int i = 0; i < titles.size(); ++i) {
        const QByteArray path = "/p" + QByteArray::number(i);
        // Escaped for HTML, so that quotes and other markup characters reach the title unchanged.
        servePage(pages, path, titles[i].toHtmlEscaped().toUtf8());
        // The title is also the item's one tag, for the second loop below.
        const Item item = await(repo.addUnlocked(collection.id(), pages.url(path), std::nullopt, {titles[i]}));
        // Stops at once if a title was altered on its way through the page, as the searches below
        // would then fail for the wrong reason.
        ASSERT_EQ(item.title(), titles[i]);
        idByTitle.insert(titles[i], item.id());
    }

    struct Case {
        QString text;
        QStringList expected; // titles
    };
    // Texts are written as C++ literals. "100\\%" is 100\% and asks for a real percent sign.
    // "p\\_" is p\_ and asks for a real underscore after p, which no title has; without the
    // backslash it would match "plain". "\\temp" is \temp, where the backslash just escapes the t,
    // so the word temp is found.
    const QList<Case> cases{
        {"(a,b).v2:", {titles[0]}},
        {"a,b", {titles[0]}},
        {"\"hi\",", {titles[1]}},
        // A backslash escapes the next pattern character, as in SQL LIKE.
        {"\\temp", {titles[2]}},
        {"100\\%", {titles[3]}},
        {"p\\_", {}},
        {"or=(title", {titles[5]}},
        {"\"a\",\"b\"", {titles[6]}},
        {")", {titles[0], titles[5]}},
        // "%" and "_" keep their pattern meaning.
        {"sure_thing", {titles[3]}},
        {"pl_in", {titles[4]}},
        {"100%thing", {titles[3]}},
        {"x\") ,title.ilike.*", {}},
    };
    for (const Case& c : cases) {
        // A set, since order does not matter here. None of the texts equals a whole title, so tags
        // play no part and matches come from text alone.
        QSet<QString> found;
        for (const Item& item : await(repo.search(c.text)))
            found.insert(item.title().value_or(QString()));
        EXPECT_EQ(found, QSet<QString>(c.expected.begin(), c.expected.end())) << c.text.toStdString();
    }
    // A whole tag full of syntax characters matches as one element.
    for (const QString& title : titles) {
        QStringList ids;
        for (const Item& item : await(repo.search(title)))
            ids << item.id();
        // Checks that the item is among the results, not that it is the one result. For
        // "C:\\temp\\new folder" the backslashes are taken as escapes in the text match, so it is
        // the tag comparison that finds the item.
        EXPECT_TRUE(ids.contains(idByTitle[title])) << title.toStdString();
    }
}

TEST(ItemsAcrossUsers, SearchAndListsStayWithinWhatTheUserMayRead)
{
    const auto env = LocalbaseEnv::load();
    auto owner = signedInInstallation(env, QStringLiteral("owner"));
    auto stranger = signedInInstallation(env, QStringLiteral("stranger"));
    const Collection c = await(CollectionRepository(*owner->supabase).create(QStringLiteral("비밀")));
    // The page cannot be read, so "private-thing" appears in the item's address and nowhere else.
    const QString url = QStringLiteral("http://127.0.0.1:%1/private-thing").arg(TestHttpServer::closedPort());
    await(ItemRepository(*owner->supabase).addUnlocked(c.id(), url));

    ItemRepository strangerItems(*stranger->supabase);
    // For someone without access, reading gives empty lists and no error, while the attempt to
    // write below is refused.
    EXPECT_TRUE(await(strangerItems.search(QStringLiteral("private-thing"))).isEmpty());
    EXPECT_TRUE(await(strangerItems.listByCollection(c.id())).isEmpty());
    EXPECT_THROW(await(strangerItems.addUnlocked(c.id(), url)), supa::PostgrestException);
    // The same search finds the item for its owner, so the empty result above is due to access and
    // not to the text.
    EXPECT_EQ(await(ItemRepository(*owner->supabase).search(QStringLiteral("private-thing"))).size(), 1);
}
