#include "screens/screen_support.h"

#include "features/item_detail/item_detail_controller.h"
#include "repositories/collection_repository.h"
#include "repositories/item_repository.h"

#include <gtest/gtest.h>

#include <functional>

using namespace kepto;
using namespace kepto::test;

namespace {

// A signed-in user with one collection, a loopback page server and an item helper.
struct ItemWorld {
    // Stays the first member: items and collection below are initialised from its Supabase
    // service, and members are built in declaration order and destroyed in reverse.
    ScreenWorld world;
    TestHttpServer pages;
    ItemRepository items{world.supabase()};
    Collection collection = await(CollectionRepository(world.supabase()).create(QStringLiteral("읽을거리")));

    // Serves a page of its own for the item and then saves that address, so the title comes from
    // the fetched page and not from the caller. The item is stored when this returns.
    Item add(const QByteArray& title, std::optional<QString> note = std::nullopt, QStringList tags = {})
    {
        // The counter is raised before use, giving /p1, /p2 and so on, so two items in one test
        // never share an address.
        const QByteArray path = "/p" + QByteArray::number(++pagesServed);
        // A null QByteArray asks for a page without metadata. An empty but non-null title would
        // still go to servePage.
        if (title.isNull())
            pages.serve(path, 200, "text/html", "<html><head></head><body>no metadata</body></html>");
        else
            servePage(pages, path, title);
        return await(items.addUnlocked(collection.id(), pages.url(QString::fromLatin1(path)), note, tags));
    }

    // A controller on the item, its read finished.
    std::unique_ptr<ItemDetailController> open(const QString& id)
    {
        // Services come before the item id, and the wait ends when loading does, whether the read
        // succeeded or failed. Callers check failed() themselves.
        auto screen = std::make_unique<ItemDetailController>();
        screen->setServices(&world.services);
        screen->setItemId(id);
        EXPECT_TRUE(waitUntil([&] { return !screen->loading(); }));
        return screen;
    }

    // Replaces the whole queue, so answers left over from an earlier step do not reach the next
    // dialog.
    void answers(std::initializer_list<std::optional<QString>> list) { world.dialogs.answers = list; }
    const QStringList& notices() const { return world.notices.shown; }

    int pagesServed = 0;
};

} // namespace

TEST(ItemDetail, ShowsTheItemWithItsAddressAsTitleWhenUntitledAndItsHostAsSiteLine)
{
    ItemWorld w;
    const Item titled = w.add("제목 있는 글", QStringLiteral("메모"), {QStringLiteral("읽기"), QStringLiteral("ai")});
    auto screen = w.open(titled.id());
    EXPECT_FALSE(screen->failed());
    EXPECT_EQ(screen->title(), QStringLiteral("제목 있는 글"));
    // add() passes no site name, so this one belongs to the page that servePage builds. The
    // untitled page below has none, and the line falls back to the host.
    EXPECT_EQ(screen->siteLine(), QStringLiteral("Example Site"));
    EXPECT_EQ(screen->note(), QStringLiteral("메모"));
    EXPECT_EQ(screen->tags(), (QStringList{QStringLiteral("읽기"), QStringLiteral("ai")}));
    EXPECT_TRUE(screen->noteEditable());
    EXPECT_EQ(screen->lockActionText(), QStringLiteral("잠그기"));

    const Item untitled = w.add(QByteArray());
    // The new controller is opened before the assignment destroys the old one, so for a moment
    // both are alive.
    screen = w.open(untitled.id());
    EXPECT_EQ(screen->title(), untitled.url());
    EXPECT_EQ(screen->siteLine(), QStringLiteral("127.0.0.1"));
}

TEST(ItemDetail, AnItemThatCannotBeReadEndsInTheFailureText)
{
    ItemWorld w;
    // A second signed-in user, whose collection and item exist in the same backend but are closed
    // to the first user.
    ScreenWorld stranger;
    const Item theirs = await(ItemRepository(stranger.supabase())
                                  .addUnlocked(await(CollectionRepository(stranger.supabase()).create("남의 것")).id(),
                                               QStringLiteral("http://127.0.0.1:%1/x").arg(TestHttpServer::closedPort())));
    // Three different ways to fail: a well-formed id without a row, a row that belongs to someone
    // else, and text that is no id at all.
    for (const QString& id : {QStringLiteral("00000000-0000-0000-0000-000000000000"), theirs.id(), QStringLiteral("not-a-uuid")}) {
        auto screen = w.open(id);
        EXPECT_TRUE(screen->failed()) << id.toStdString();
        EXPECT_TRUE(screen->errorText().startsWith(QStringLiteral("불러오기 실패: "))) << screen->errorText().toStdString();
        // The prefix check alone would accept a message whose reason is just "없음", so that wording
        // is ruled out separately.
        EXPECT_NE(screen->errorText(), QStringLiteral("불러오기 실패: 없음"));
    }
}

// Lock, view with the password, close and reopen (hidden again), unlock for good.
TEST(ItemDetail, LockViewReopenAndUnlockForGood)
{
    ItemWorld w;
    const Item item = w.add("비밀 글", QStringLiteral("속마음"), {QStringLiteral("일기")});
    auto screen = w.open(item.id());

    // The same password with its outer spaces is typed at each step, so locking, viewing and
    // unlocking have to treat the spaces alike.
    w.answers({QStringLiteral(" pw ")});
    await(screen->toggleLockAndWait());
    EXPECT_EQ(w.world.dialogs.texts.last().title, QStringLiteral("이 항목 잠그기"));
    EXPECT_EQ(w.world.dialogs.texts.last().label, QStringLiteral("잠금 비밀번호"));
    // Asks for masked input, since this dialog takes a password.
    EXPECT_TRUE(w.world.dialogs.texts.last().password);
    EXPECT_EQ(w.notices().last(), QStringLiteral("잠갔어요"));
    EXPECT_TRUE(screen->locked());
    EXPECT_FALSE(screen->noteVisible());
    EXPECT_EQ(screen->title(), QStringLiteral("🔒 잠긴 항목"));
    EXPECT_EQ(screen->lockActionText(), QStringLiteral("잠금 영구 해제"));
    // Tags and site line stay readable before any password.
    EXPECT_EQ(screen->tags(), QStringList{QStringLiteral("일기")});
    EXPECT_EQ(screen->siteLine(), QStringLiteral("Example Site"));

    w.answers({QStringLiteral(" pw ")});
    await(screen->viewContentAndWait());
    // Viewing shows the content without unlocking the item: the note becomes visible but stays
    // read-only.
    EXPECT_TRUE(screen->contentShown());
    EXPECT_EQ(screen->title(), QStringLiteral("비밀 글"));
    EXPECT_EQ(screen->note(), QStringLiteral("속마음"));
    EXPECT_TRUE(screen->noteVisible());
    EXPECT_FALSE(screen->noteEditable());
    // No editing of a locked item, even while shown.
    await(screen->editNoteAndWait());
    // Requests are recorded in order, so if the note editor had opened, its title would now be the
    // last one.
    EXPECT_TRUE(w.world.dialogs.texts.last().title != QStringLiteral("메모 편집"));

    // The revealed content lived in the old controller only. A new one reads the item again and
    // finds it still locked.
    screen = w.open(item.id());
    EXPECT_TRUE(screen->locked());
    EXPECT_FALSE(screen->contentShown());
    EXPECT_FALSE(screen->noteVisible());

    w.answers({QStringLiteral(" pw ")});
    await(screen->toggleLockAndWait());
    EXPECT_EQ(w.world.dialogs.texts.last().title, QStringLiteral("잠금 영구 해제 (평문 복원)"));
    EXPECT_EQ(w.notices().last(), QStringLiteral("잠금을 해제했어요"));
    EXPECT_FALSE(screen->locked());
    // The note and title come back readable without a further password, which shows that the plain
    // values were restored.
    EXPECT_EQ(screen->note(), QStringLiteral("속마음"));
    EXPECT_EQ(screen->title(), QStringLiteral("비밀 글"));
    EXPECT_TRUE(screen->noteEditable());
    EXPECT_EQ(screen->lockActionText(), QStringLiteral("잠그기"));
}

// The key derivation takes a second or more: the screen says it is working from the
// password's answer to the end, and a second press meanwhile asks nothing.
TEST(ItemDetail, WorkingFromThePasswordToTheEndOfTheLockChange)
{
    ItemWorld w;
    const Item item = w.add("오래 걸리는 잠금", QStringLiteral("메모"));
    auto screen = w.open(item.id());
    // Collects the value of working() at each change signal, so a missing, extra or repeated
    // change shows up in the list.
    QList<bool> seen;
    QObject::connect(screen.get(), &ItemDetailController::workingChanged, [&] { seen << screen->working(); });

    // The action is held as a function, because calling it starts the work at once and the answer
    // has to be queued first.
    struct Step {
        const char* name;
        std::function<QCoro::Task<>()> run;
        std::optional<QString> answer;
    };
    // The order matters. The first step locks the item, the next two need it locked, and the
    // cancelled unlock must leave it so for the check after the loop.
    const Step steps[] = {
        {"lock", [&] { return screen->toggleLockAndWait(); }, QStringLiteral("pw")},
        {"wrong password", [&] { return screen->viewContentAndWait(); }, QStringLiteral("nope")},
        {"view", [&] { return screen->viewContentAndWait(); }, QStringLiteral("pw")},
        {"cancelled", [&] { return screen->toggleLockAndWait(); }, std::nullopt},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        seen.clear();
        w.answers({step.answer});
        // A QCoro task runs eagerly up to its first suspension, so when this returns the dialog
        // has been asked and answered.
        QCoro::Task<> running = step.run();
        // Counted after the start, so the first press's own dialog is included and any further one
        // would raise the number.
        const qsizetype asked = w.world.dialogs.texts.size();
        if (step.answer) {
            EXPECT_TRUE(screen->working());
            // A second press while the first runs opens no dialog.
            await(screen->toggleLockAndWait());
            await(screen->viewContentAndWait());
            EXPECT_EQ(w.world.dialogs.texts.size(), asked);
        }
        await(std::move(running));
        EXPECT_FALSE(screen->working());
        // An answered dialog gives exactly one true and one false, even for a wrong password. A
        // cancelled one never turns working on.
        EXPECT_EQ(seen, step.answer ? (QList<bool>{true, false}) : QList<bool>{});
    }
    EXPECT_TRUE(screen->locked());
}

// A wrong password, a cancelled dialog and an empty password change nothing.
TEST(ItemDetail, WrongCancelledOrEmptyPasswordsChangeNothing)
{
    ItemWorld w;
    const Item item = w.add("잠긴 글", QStringLiteral("노트"));
    // Locked through the repository, so the screen under test starts on an item that was already
    // locked.
    await(w.items.lockItem(item, QStringLiteral("right")));
    auto screen = w.open(item.id());

    // Each answer is paired with the notices it should cause. std::nullopt is a cancelled dialog,
    // while QString() is a confirmed but empty one; both stay silent.
    const std::vector<std::pair<std::optional<QString>, QStringList>> cases = {
        {QStringLiteral("wrong"), {QStringLiteral("비밀번호가 틀렸습니다")}},
        {QStringLiteral("right "), {QStringLiteral("비밀번호가 틀렸습니다")}},  // taken exactly as typed
        {std::nullopt, {}},
        {QString(), {}},
    };
    for (const auto& [answer, expected] : cases) {
        // Viewing and unlocking share one signature, so a member pointer covers both: four answers
        // times two actions make eight runs.
        for (auto action : {&ItemDetailController::viewContentAndWait, &ItemDetailController::toggleLockAndWait}) {
            // Notices pile up across runs, and the comparison below is with the full list.
            w.world.notices.shown.clear();
            w.answers({answer});
            await((screen.get()->*action)());
            EXPECT_EQ(w.notices(), expected);
            EXPECT_TRUE(screen->locked());
            EXPECT_FALSE(screen->contentShown());
        }
    }
    // Reads the stored item, since the screen's own flag could be right while the backend had
    // changed.
    EXPECT_TRUE(await(w.items.getById(item.id())).isLocked());
}

TEST(ItemDetail, EditedNoteIsTrimmedAndSpacesAloneStoreTheEmptyText)
{
    ItemWorld w;
    const Item item = w.add("메모할 글", QStringLiteral("처음"));
    auto screen = w.open(item.id());

    w.answers({QStringLiteral("  새 메모\n둘째 줄  ")});
    await(screen->editNoteAndWait());
    // A reference into the recorded list, which the next dialog's append may reallocate, so it is
    // read only before that.
    const TextRequest& asked = w.world.dialogs.texts.last();
    EXPECT_EQ(asked.title, QStringLiteral("메모 편집"));
    EXPECT_EQ(asked.text, QStringLiteral("처음"));
    EXPECT_EQ(asked.hint, QStringLiteral("메모를 입력하세요"));
    EXPECT_EQ(asked.confirmLabel, QStringLiteral("저장"));
    EXPECT_EQ(asked.lines, 5);
    // The outer spaces go, the line break inside stays.
    EXPECT_EQ(screen->note(), QStringLiteral("새 메모\n둘째 줄"));

    w.answers({QStringLiteral("   ")});
    await(screen->editNoteAndWait());
    EXPECT_EQ(screen->note(), QString());
    // The optional holds an empty text here. That differs from std::nullopt, which would mean the
    // item has no note.
    EXPECT_EQ(await(w.items.getById(item.id())).note(), std::optional<QString>(QString()));

    // Cancelled: nothing sent, nothing changed.
    w.answers({std::nullopt});
    await(screen->editNoteAndWait());
    EXPECT_EQ(await(w.items.getById(item.id())).note(), std::optional<QString>(QString()));
}

TEST(ItemDetail, DeleteAsksFirstAndClosesWithTrueOnlyWhenConfirmed)
{
    ItemWorld w;
    const Item item = w.add("지울 글");
    w.world.router.navigate(QStringLiteral("/collection/") + w.collection.id());
    // The push task stays pending until this route closes and then carries the value it closed
    // with. It is kept so that the value can be checked after the deletion.
    auto closed = w.world.router.push(QStringLiteral("/item/") + item.id());
    auto screen = w.open(item.id());

    // Confirm dialogs draw from the same queue as text dialogs: std::nullopt declines and a value
    // accepts.
    w.answers({std::nullopt});
    await(screen->deleteItemAndWait());
    const ConfirmRequest& asked = w.world.dialogs.confirms.last();
    EXPECT_EQ(asked.title, QStringLiteral("삭제"));
    EXPECT_EQ(asked.message, QStringLiteral("이 항목을 삭제할까요?\n30일 안에 복구할 수 있어요."));
    EXPECT_EQ(asked.confirmLabel, QStringLiteral("삭제"));
    EXPECT_TRUE(asked.destructive);
    // After declining, the item route is still on top of the collection route, and the item is
    // still listed.
    EXPECT_EQ(w.world.router.depth(), 2);
    EXPECT_EQ(await(w.items.listByCollection(w.collection.id())).size(), 1);

    w.answers({QStringLiteral("yes")});
    await(screen->deleteItemAndWait());
    EXPECT_EQ(w.notices().last(), QStringLiteral("삭제했어요"));
    // Closing the route hands true back to whoever pushed it.
    EXPECT_EQ(await(std::move(closed)), QVariant(true));
    EXPECT_EQ(w.world.router.depth(), 1);
    EXPECT_TRUE(await(w.items.listByCollection(w.collection.id())).isEmpty());
}

TEST(ItemDetail, OpenPageHandsTheAddressToTheSystemAndSaysWhenItCannot)
{
    ItemWorld w;
    const Item item = w.add("열 글");
    auto screen = w.open(item.id());
    screen->openPage();
    ASSERT_EQ(w.world.urlOpener.opened.size(), 1);
    EXPECT_EQ(w.world.urlOpener.opened.first(), QUrl(item.url()));
    EXPECT_TRUE(w.notices().isEmpty());

    w.world.urlOpener.succeeds = false;
    screen->openPage();
    EXPECT_EQ(w.notices(), QStringList{QStringLiteral("링크를 열 수 없습니다")});
}

// A result that arrives after the screen closed is dropped: no notice, no crash.
TEST(ItemDetail, ResultsAfterTheScreenClosedAreDropped)
{
    ItemWorld w;
    const Item item = w.add("닫힌 뒤", QStringLiteral("노트"));
    await(w.items.lockItem(item, QStringLiteral("pw")));
    // The right password would end in shown content and the wrong one in a notice, so both kinds
    // of late result are covered.
    for (const QString& password : {QStringLiteral("pw"), QStringLiteral("wrong")}) {
        auto screen = w.open(item.id());
        w.world.notices.shown.clear();
        w.answers({password});
        auto pending = screen->viewContentAndWait();
        // Destroys the controller while its coroutine is still waiting for the unlock to finish.
        screen.reset();
        // Runs the orphaned coroutine to its end. Without this a late notice would arrive after
        // the check and go unseen.
        await(std::move(pending));
        EXPECT_TRUE(w.notices().isEmpty());
    }
}
