/*
 * Runs a SearchController against a real ItemRepository and checks which body it shows (idle,
 * searching, results, empty or failed) and which texts it sends. Each test builds its own
 * SearchWorld, whose constructor puts a recording function between the controller and the
 * repository; text goes in through textEdited, submit or search, passes that function and comes
 * back as rows in results(). Text given to textEdited is searched after a delay, so those tests
 * wait with settled(), while search() returns a task that a test can hold to look at the state
 * before the answer.
 */
#include "screens/screen_support.h"

#include "features/search/search_controller.h"
#include "repositories/collection_repository.h"
#include "repositories/item_repository.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace kepto;
using namespace kepto::test;

namespace {

// A signed-in user with a collection, and a search screen whose searches are counted on
// their way to the real repository.
struct SearchWorld {
    ScreenWorld world;
    // The order of the members matters: items and collection are built from world.supabase(), so
    // world has to be declared before both.
    ItemRepository items{world.supabase()};
    Collection collection = await(CollectionRepository(world.supabase()).create(QStringLiteral("검색")));
    SearchController screen;
    QStringList sent;
    bool failing = false;

    SearchWorld()
    {
        screen.setServices(&world.services);
        // The text is taken by value because this is a coroutine: a reference could dangle once it
        // suspends. It is recorded before the failure check, so failed searches count in sent too.
        screen.setSearchFunction([this](QString text) -> QCoro::Task<QList<Item>> {
            sent.append(text);
            if (failing)
                throw StateError(QStringLiteral("연결 안 됨"));
            co_return co_await items.search(text);
        });
    }

    Item add(const QString& note, QStringList tags = {})
    {
        // Nobody listens on a closed port, so the link leads nowhere, and the counter keeps each
        // address different: the first item ends in /1, the second in /2.
        const QString unreachable = QStringLiteral("http://127.0.0.1:%1/%2").arg(TestHttpServer::closedPort()).arg(++added);
        return await(items.addUnlocked(collection.id(), unreachable, note, tags));
    }

    // Both conditions are needed: right after textEdited the delay is still running and no search
    // has begun, so searching() alone could end the wait too early.
    bool settled() { return waitUntil([this] { return !screen.searching() && !screen.delayPending(); }); }
    QStringList resultIds() const
    {
        QStringList ids;
        for (const Item& item : screen.results()->items())
            ids.append(item.id());
        return ids;
    }

    int added = 0;
};

} // namespace

TEST(Search, QuickTypingSendsOneSearchWithTheWholeText)
{
    SearchWorld w;
    const Item item = w.add(QStringLiteral("abc 노트"));
    EXPECT_EQ(w.screen.body(), "idle");
    w.screen.textEdited("a");
    w.screen.textEdited("ab");
    w.screen.textEdited("abc");
    // Checked before the event loop runs again, so the three edits may have started a delay but
    // sent nothing.
    EXPECT_TRUE(w.sent.isEmpty());
    ASSERT_TRUE(w.settled());
    // settled() would also hold if no search had ever been sent, so the finished search is waited
    // for by itself.
    ASSERT_TRUE(waitUntil([&] { return w.screen.searched(); }));
    EXPECT_EQ(w.sent, QStringList{"abc"});
    EXPECT_EQ(w.screen.body(), "results");
    EXPECT_EQ(w.resultIds(), QStringList{item.id()});
}

TEST(Search, BlankTextShowsTheOpeningTextAndSendsNothing)
{
    SearchWorld w;
    w.screen.submit("   ");
    EXPECT_TRUE(w.sent.isEmpty());
    EXPECT_EQ(w.screen.body(), "idle");

    // After a search, blanking the field goes back to the opening text too.
    w.add("찾을 것");
    await(w.screen.search("찾을"));
    EXPECT_EQ(w.screen.body(), "results");
    // No wait follows, so submit itself has to drop the old rows and change the body.
    w.screen.submit("  ");
    EXPECT_EQ(w.screen.body(), "idle");
    EXPECT_EQ(w.screen.results()->rowCount(), 0);
}

TEST(Search, NothingFoundThenANewTextShowsProgressUntilItsAnswer)
{
    SearchWorld w;
    w.add("사과");
    await(w.screen.search("바나나"));
    EXPECT_EQ(w.screen.body(), "empty");
    // The task is held, not awaited, so the body is read after the search has begun and before its
    // answer is handled.
    auto pending = w.screen.search("사과");
    EXPECT_EQ(w.screen.body(), "searching");
    await(std::move(pending));
    EXPECT_EQ(w.screen.body(), "results");
}

TEST(Search, AFailureStaysThroughAClearUntilTheNextSearchStarts)
{
    SearchWorld w;
    w.failing = true;
    await(w.screen.search("무엇"));
    EXPECT_EQ(w.screen.body(), "failed");
    EXPECT_EQ(w.screen.errorText(), QStringLiteral("검색 실패: 연결 안 됨"));
    // Clearing empties the text but leaves the failure on show, so an empty field doesn't mean the
    // idle body here.
    w.screen.clear();
    EXPECT_EQ(w.screen.text(), QString());
    EXPECT_EQ(w.screen.body(), "failed");
    w.failing = false;
    auto pending = w.screen.search("무엇");
    EXPECT_FALSE(w.screen.failed());
    await(std::move(pending));
    // No item was added in this test, so a search that succeeds ends as empty.
    EXPECT_EQ(w.screen.body(), "empty");
}

// An older answer arriving after a newer one never replaces it.
TEST(Search, TheNewestSearchWins)
{
    SearchWorld w;
    const Item first = w.add("첫째 단어");
    const Item second = w.add("둘째 단어");
    auto older = w.screen.search("첫째");
    auto newer = w.screen.search("둘째");
    await(std::move(newer));
    // The older search is awaited too, so its answer has had its chance to replace the rows. Each
    // text matches just one item, so the id left shows whose answer was kept.
    await(std::move(older));
    EXPECT_EQ(w.resultIds(), QStringList{second.id()});
    EXPECT_FALSE(w.screen.searching());
}

TEST(Search, AnItemDeletedInItsScreenIsGoneAfterReturning)
{
    SearchWorld w;
    const Item keep = w.add("공통 남김");
    const Item gone = w.add("공통 지움");
    w.world.router.navigate("/search");
    w.screen.textEdited("공통");
    ASSERT_TRUE(w.settled());
    EXPECT_EQ(w.screen.results()->rowCount(), 2);
    const int before = w.sent.size();

    // This task is still open while the item's page is shown; it is awaited only after the pop,
    // when one more search has to have been sent and the deleted item is gone from its rows.
    auto opened = w.screen.openResultAndWait(gone.id());
    EXPECT_EQ(w.world.router.location(), QStringLiteral("/item/") + gone.id());
    await(w.items.softDelete(gone.id()));
    w.world.router.pop(true);
    await(std::move(opened));
    EXPECT_EQ(w.sent.size(), before + 1);
    EXPECT_EQ(w.resultIds(), QStringList{keep.id()});
}

// Texts that mean something to the query language are searched for as typed.
TEST(Search, HostileTextsAreSearchedForAsTyped)
{
    SearchWorld w;
    const QStringList texts = {
        QStringLiteral("it's \"quoted\""), QStringLiteral("a,b,c"), QStringLiteral("(paren) or(x)"),
        QStringLiteral("back\\slash"), QStringLiteral("100% sure"), QStringLiteral("snake_case"),
        QStringLiteral("한국어 메모"), QStringLiteral("emoji 🎉👩‍💻"), QStringLiteral("a.eq.b*"),
    };
    QHash<QString, QString> ids;
    for (const QString& text : texts)
        ids.insert(text, w.add(QStringLiteral("note: ") + text).id());
    for (const QString& text : texts) {
        await(w.screen.search(text));
        EXPECT_FALSE(w.screen.failed()) << text.toStdString() << " " << w.screen.errorText().toStdString();
        // A backslash keeps its pattern meaning (it escapes the next character).
        if (!text.contains(u'\\'))
            EXPECT_TRUE(w.resultIds().contains(ids.value(text))) << text.toStdString();
    }
    // Each of these characters takes three bytes in UTF-8, so the text is 9000 bytes long; it has
    // to end in an empty answer, not in a failure.
    await(w.screen.search(QString(3000, QChar(u'가'))));
    EXPECT_FALSE(w.screen.failed()) << w.screen.errorText().toStdString();
    EXPECT_EQ(w.screen.body(), "empty");
}
