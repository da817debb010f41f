#include "screens/screen_support.h"

#include "features/save_sheet/save_sheet_controller.h"
#include "platform/clipboard.h"
#include "platform/notifier.h"
#include "repositories/collection_repository.h"
#include "repositories/item_repository.h"
#include "services/og_metadata_service.h"
#include "usecases/quick_save.h"

#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

using namespace kepto;
using namespace kepto::test;

namespace {

const QString kHttpOnly = QStringLiteral("http:// 또는 https:// 로 시작하는 링크여야 합니다");
const QString kChoose = QStringLiteral("컬렉션을 선택하거나 새로 만드세요");

// Forwards loopback connections to the backend until cut(), which drops every
// connection and refuses new ones: the network going away mid-operation.
class CuttableProxy {
public:
    // The target must name its port, since QUrl::port() returns -1 when there is none and the
    // value is used as it is for connecting.
    explicit CuttableProxy(const QUrl& target)
        : m_target(target)
    {
        // No port is given, so the system picks a free one, which url() reports.
        if (!m_server.listen(QHostAddress::LocalHost))
            throw std::runtime_error("proxy cannot listen");
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] { acceptAll(); });
    }

    // To be read before cut(), because a closed server has no port any more.
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }

    void cut()
    {
        // The listener closes first, so a client that reconnects as soon as its socket is aborted
        // is refused.
        m_server.close();
        // Sockets that have closed meanwhile are already deleted, and their QPointer is null.
        // Aborting only schedules further deletions, so the list and its pointers hold still
        // during the loop.
        for (const QPointer<QTcpSocket>& socket : std::as_const(m_sockets)) {
            if (socket)
                socket->abort();
        }
    }

private:
    void acceptAll()
    {
        // One newConnection signal can stand for several waiting clients, so the queue is emptied
        // each time.
        while (QTcpSocket* client = m_server.nextPendingConnection()) {
            // Being a child of the client socket, the upstream one is deleted together with it.
            auto* upstream = new QTcpSocket(client);
            m_sockets << client << upstream;
            // The client may send before the backend connection stands. connectToHost() below runs
            // before the event loop can deliver any data, so such early writes are buffered until
            // the connection is made.
            QObject::connect(client, &QTcpSocket::readyRead, upstream, [client, upstream] {
                upstream->write(client->readAll());
            });
            QObject::connect(upstream, &QTcpSocket::readyRead, client, [client, upstream] {
                client->write(upstream->readAll());
            });
            // disconnectFromHost() still sends what is waiting to be written, so the end of an
            // answer is not lost when the backend closes first.
            QObject::connect(upstream, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
            // Deletion is deferred because the signal comes from the socket that is to be deleted.
            QObject::connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
            upstream->connectToHost(m_target.host(), quint16(m_target.port()));
        }
    }

    QUrl m_target;
    QTcpServer m_server;
    // Holds both ends of each connection, so that cut() breaks them together. Entries are never
    // removed; they turn null when their socket is deleted.
    QList<QPointer<QTcpSocket>> m_sockets;
};

// Returns whatever the test put in content. Left at std::nullopt, it stands for a clipboard
// without text.
class FakeClipboard : public Clipboard {
public:
    std::optional<QString> content;
    std::optional<QString> text() override { return content; }
};

// Keeps each title and body in order instead of showing them. Its setup() finishes at once and
// registers no shortcut.
class RecordingNotifier : public Notifier {
public:
    QList<std::pair<QString, QString>> shown;
    QCoro::Task<> setup(QString, ShortcutPolicy) override { co_return; }
    void show(const QString& title, const QString& body) override { shown.append({title, body}); }
};

// A save screen on `services`, its collections loaded.
std::unique_ptr<SaveSheetController> openSheet(AppServices& services, const QString& url = {},
                                               const QString& collection = {})
{
    // The route values are set before the services, so they are in place by the time the
    // collections have loaded. The wait ends after a failed load too, which lets a test inspect
    // the error of a sheet that never got its list.
    auto sheet = std::make_unique<SaveSheetController>();
    sheet->setRouteUrl(url);
    sheet->setRouteCollection(collection);
    sheet->setServices(&services);
    EXPECT_TRUE(waitUntil([&] { return !sheet->loading(); }));
    return sheet;
}

// Reads through the given world's own user, so a collection has to be queried with a world that
// may see it.
QList<Item> itemsOf(ScreenWorld& world, const QString& collectionId)
{
    return await(ItemRepository(world.supabase()).listByCollection(collectionId));
}

} // namespace

TEST(SaveSheet, OpensWithTheRouteValuesAndTheFirstCollectionChosen)
{
    ScreenWorld world;
    CollectionRepository repository(world.supabase());
    const Collection older = await(repository.create(QStringLiteral("먼저")));
    const Collection newer = await(repository.create(QStringLiteral("나중")));
    // Remembers a collection on purpose, to show that it has no say in what the form preselects.
    world.preferences.setString(QuickSave::lastCollectionKey, older.id());

    auto plain = openSheet(world.services);
    EXPECT_TRUE(plain->focusAddress());
    EXPECT_EQ(plain->address(), QString());
    EXPECT_EQ(plain->collections()->rowCount(), 2);
    // The first listed, never the remembered one.
    const QString first = plain->collections()->collections().constFirst().id();
    // The expected id was read from the model, so the test does not fix which of the two
    // collections is listed first.
    EXPECT_EQ(plain->chosenCollection(), first);
    EXPECT_EQ(plain->chosenIndex(), 0);
    EXPECT_EQ(plain->collections()->data(plain->collections()->index(0), CollectionChoiceModel::LabelRole),
              QVariant(QStringLiteral("📁 ") + plain->collections()->collections().constFirst().name()));

    // The address carries a query with "=" and "&" and must reach the field unchanged.
    auto routed = openSheet(world.services, QStringLiteral("https://a.example/x?y=1&z"), older.id());
    EXPECT_FALSE(routed->focusAddress());
    EXPECT_EQ(routed->address(), QStringLiteral("https://a.example/x?y=1&z"));
    EXPECT_EQ(routed->chosenCollection(), older.id());
    EXPECT_EQ(routed->chosenIndex(), routed->collections()->indexOf(older.id()));
    EXPECT_EQ(routed->errorText(), QString());
    Q_UNUSED(newer);
}

TEST(SaveSheet, LocalChecksRunInOrderAndSendNothing)
{
    // One press of save: the form's content, whether the user has a collection at all, and the
    // message expected.
    struct Case {
        const char* address;
        bool withCollection;
        bool locked;
        const char* password;
        QString message;
    };
    const Case cases[] = {
        {"", true, false, "", QStringLiteral("URL을 입력하세요")},
        {"  \t ", true, false, "", QStringLiteral("URL을 입력하세요")},
        {"", false, true, "", QStringLiteral("URL을 입력하세요")},
        {"HTTPS://a.example", true, false, "", kHttpOnly},
        {"Http://a.example", true, false, "", kHttpOnly},
        {"ftp://a.example/file", true, false, "", kHttpOnly},
        {"a.example/page", true, false, "", kHttpOnly},
        {"ftp://a.example", false, true, "", kHttpOnly},
        {"https://a.example", false, true, "", kChoose},
        {"https://a.example", true, true, "", QStringLiteral("잠금 비밀번호를 입력하세요")},
    };
    TestHttpServer pages;
    // Two users, one with a collection and one without. The collection is preselected on opening,
    // so the choice of user decides whether the collection check passes.
    ScreenWorld withOne;
    const Collection c = await(CollectionRepository(withOne.supabase()).create(QStringLiteral("하나")));
    ScreenWorld withNone;
    for (const Case& row : cases) {
        SCOPED_TRACE(row.address);
        ScreenWorld& world = row.withCollection ? withOne : withNone;
        auto sheet = openSheet(world.services);
        sheet->setAddress(QString::fromUtf8(row.address));
        sheet->setLocked(row.locked);
        sheet->setPassword(QString::fromUtf8(row.password));
        await(sheet->saveAndWait());
        EXPECT_EQ(sheet->errorText(), row.message);
        EXPECT_FALSE(sheet->saving());
        // A refused save stays on the route it was on.
        EXPECT_EQ(world.router.location(), QStringLiteral("/"));
    }
    EXPECT_TRUE(itemsOf(withOne, c.id()).isEmpty());
    EXPECT_TRUE(pages.requests().isEmpty());
    EXPECT_TRUE(withOne.notices.shown.isEmpty());
    // The remembered collection is written by a successful save only, so after nothing but
    // refusals the key is still absent.
    EXPECT_FALSE(withOne.preferences.getString(QuickSave::lastCollectionKey).has_value());
}

TEST(SaveSheet, TagsAreSplitAtCommasOnly)
{
    struct Case {
        const char* text;
        QStringList tags;
    };
    // Pieces are trimmed, empty ones dropped, and repeats kept. ",웨딩, 참고,,2026 ,참고" splits into
    // six pieces, two of them empty, which leaves four tags with "참고" twice. Semicolons, "#" and
    // line breaks inside a piece are ordinary characters.
    const Case cases[] = {
        {"", {}},
        {" , ,", {}},
        {",웨딩, 참고,,2026 ,참고", {"웨딩", "참고", "2026", "참고"}},
        {"#여행;바다, Tag One ,TAG", {"#여행;바다", "Tag One", "TAG"}},
        {"한 줄\n메모,\t탭 ", {"한 줄\n메모", "탭"}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(SaveSheetController::parseTags(QString::fromUtf8(row.text)), row.tags);
    }
}

TEST(SaveSheet, ASaveStoresTheFormHandsTheItemBackAndRemembersTheCollectionForQuickSave)
{
    TestHttpServer pages;
    servePage(pages, "/og", "오픈 그래프 제목", "설명", "/img/cover.png", "사이트");
    ScreenWorld world;
    const Collection target = await(CollectionRepository(world.supabase()).create(QStringLiteral("저장함")));

    // The task stays pending until the save closes the route and hands over the item.
    QCoro::Task<QVariant> opened = world.router.push(QStringLiteral("/save?collection=") + target.id());
    // openSheet() does not look at the router, so the test passes on the collection it parsed from
    // the route.
    auto sheet = openSheet(world.services, {}, world.router.top().query.value(QStringLiteral("collection")));
    QSignalSpy savedSignal(sheet.get(), &SaveSheetController::saved);
    // The spaces and the line break around the address must be gone from the stored item.
    sheet->setAddress(QStringLiteral("   ") + pages.url("/og") + QStringLiteral(" \n"));
    sheet->setNote(QStringLiteral("  왜 저장했는지  "));
    sheet->setTags(QStringLiteral(",웨딩,, 참고 ,웨딩"));
    await(sheet->saveAndWait());

    EXPECT_EQ(sheet->errorText(), QString());
    ASSERT_EQ(savedSignal.count(), 1);
    const QVariant handedBack = QCoro::waitFor(opened);
    // Fatal, since value<Item>() below would return a default item if the route had closed with
    // something else.
    ASSERT_TRUE(handedBack.canConvert<Item>());
    const Item item = handedBack.value<Item>();
    EXPECT_EQ(item.url(), pages.url("/og"));
    EXPECT_EQ(item.collectionId(), target.id());
    EXPECT_EQ(item.title(), QStringLiteral("오픈 그래프 제목"));
    // The thumbnail keeps the relative path the page gave. It is not resolved against the page's
    // address.
    EXPECT_EQ(item.thumbnailUrl(), QStringLiteral("/img/cover.png"));
    EXPECT_EQ(item.note(), QStringLiteral("왜 저장했는지"));
    EXPECT_EQ(item.tags(), (QStringList{"웨딩", "참고", "웨딩"}));
    EXPECT_FALSE(item.isLocked());
    EXPECT_EQ(itemsOf(world, target.id()), QList<Item>{item});
    EXPECT_EQ(world.router.location(), QStringLiteral("/"));
    // The save removed its own route, so only the start page is left.
    EXPECT_EQ(world.router.depth(), 1);
    EXPECT_EQ(world.notices.shown, QStringList{QStringLiteral("저장했어요")});
    EXPECT_EQ(world.preferences.getString(QuickSave::lastCollectionKey), target.id());

    // Quick save now goes where the screen saved last.
    FakeClipboard clipboard;
    // The link stands between other words and ends in a fragment, so QuickSave has to pick it out
    // of the text, and it is not the very address stored above.
    clipboard.content = QStringLiteral("보세요 ") + pages.url("/og") + QStringLiteral("#again 끝");
    RecordingNotifier notifier;
    ItemRepository items(world.supabase());
    await(QuickSave::run(clipboard, world.preferences, notifier, items));
    ASSERT_EQ(notifier.shown.size(), 1);
    EXPECT_EQ(notifier.shown[0].first, QStringLiteral("✓ Kepto에 저장했어요"));
    // QuickSave::run() is given no collection. The second item can land here only through the
    // preference that the sheet wrote.
    EXPECT_EQ(itemsOf(world, target.id()).size(), 2);
}

TEST(SaveSheet, NoteOfSpacesIsNoNoteAndABareSchemePasses)
{
    ScreenWorld world;
    const Collection c = await(CollectionRepository(world.supabase()).create(QStringLiteral("빈 메모")));
    auto sheet = openSheet(world.services);
    // The scheme alone satisfies the prefix check and names no host to read a page from. Later
    // tests use it wherever a save should work without a page server.
    sheet->setAddress(QStringLiteral("https://"));
    sheet->setNote(QStringLiteral("   \n  "));
    await(sheet->saveAndWait());
    EXPECT_EQ(sheet->errorText(), QString());
    const QList<Item> stored = itemsOf(world, c.id());
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].url(), QStringLiteral("https://"));
    // A new item without a note has none at all. Editing a note down to spaces on the item screen
    // stores an empty text instead.
    EXPECT_EQ(stored[0].note(), std::nullopt);
    EXPECT_EQ(stored[0].title(), std::nullopt);
    EXPECT_TRUE(stored[0].tags().isEmpty());
}

TEST(SaveSheet, LockedWithAPasswordOfSpacesAndAPasswordLeftBehindIsIgnored)
{
    TestHttpServer pages;
    servePage(pages, "/secret", "비밀 제목");
    ScreenWorld world;
    const Collection c = await(CollectionRepository(world.supabase()).create(QStringLiteral("잠금")));
    ItemRepository items(world.supabase());

    auto locked = openSheet(world.services);
    locked->setAddress(pages.url("/secret"));
    locked->setNote(QStringLiteral("숨길 메모"));
    locked->setLocked(true);
    // Only an empty password is refused. Three spaces are a password like any other and are not
    // trimmed.
    locked->setPassword(QStringLiteral("   "));
    await(locked->saveAndWait());
    EXPECT_EQ(locked->errorText(), QString());

    auto unlockedAgain = openSheet(world.services);
    unlockedAgain->setAddress(pages.url("/secret"));
    unlockedAgain->setLocked(true);
    unlockedAgain->setPassword(QStringLiteral("typed then turned off"));
    // The lock is off again when save is pressed, so the typed password must have no effect and
    // the item is stored in plain form.
    unlockedAgain->setLocked(false);
    // The same address again: the first press stops at the duplicate warning.
    await(unlockedAgain->saveAndWait());
    // The duplicate is found although the existing item is locked, so its address can still be
    // compared.
    EXPECT_EQ(unlockedAgain->duplicateText(), QStringLiteral("이미 저장한 링크예요 · 잠금"));
    // The warning stops the save before anything is stored.
    EXPECT_EQ(itemsOf(world, c.id()).size(), 1);
    // Goes past the warning and saves the form as it stands.
    await(unlockedAgain->saveAnywayAndWait());
    EXPECT_EQ(unlockedAgain->errorText(), QString());

    const QList<Item> stored = itemsOf(world, c.id());
    ASSERT_EQ(stored.size(), 2);
    // Found by its lock state, because the listing order is not what is being tested.
    const auto lockedIt = std::find_if(stored.cbegin(), stored.cend(), [](const Item& i) { return i.isLocked(); });
    ASSERT_NE(lockedIt, stored.cend());
    // A locked item has no readable title. Title and note come back only from unlock().
    EXPECT_EQ(lockedIt->title(), std::nullopt);
    const nlohmann::ordered_json content = await(items.unlock(*lockedIt, QStringLiteral("   ")));
    EXPECT_EQ(content["title"], "비밀 제목");
    EXPECT_EQ(content["note"], "숨길 메모");
    // The empty password fails where three spaces work, so the spaces really took part in the key.
    EXPECT_THROW(await(items.unlock(*lockedIt, QString())), EncryptionException);
    const auto plainIt = std::find_if(stored.cbegin(), stored.cend(), [](const Item& i) { return !i.isLocked(); });
    ASSERT_NE(plainIt, stored.cend());
    EXPECT_EQ(plainIt->title(), QStringLiteral("비밀 제목"));
}

TEST(SaveSheet, PagesWhoseMetadataCannotBeReadAreSavedWithTheSiteName)
{
    TestHttpServer pages;
    // The body holds a title, but the status is 404, so it must not be used.
    pages.serve("/missing", 404, "text/html", "<meta property=\"og:title\" content=\"never\">");
    pages.serve("/json", 200, "application/json", "{\"title\":\"no\"}");
    // The title ends at byte 31, well inside the 4096-byte limit set below. The og:title starts
    // after 65536 filler bytes and so is never read; the stored title is the early one.
    pages.serve("/big", 200, "text/html",
                "<title>잘린 페이지</title>" + QByteArray(64 * 1024, 'x') + "<meta property=\"og:title\" content=\"late\">");
    // Redirects to itself, so the fetch must give up by its own limit and the save must still go
    // through.
    pages.serve("/loop", 302, "text/html", "", {{"Location", "/loop"}});
    // Without og tags the twitter title and the plain description are used, with the title
    // trimmed.
    pages.serve("/twitter", 200, "text/html",
                "<meta name=\"twitter:title\" content=\" 트윗 \"><meta name=\"description\" content=\"평문\">");
    pages.serve("/plain", 200, "text/html", "<html><head><title> 그냥 제목 </title></head></html>");
    // These options are static and shared by the whole process, so the old ones are kept here and
    // put back after the loop.
    const OgMetadataService::Options before = OgMetadataService::options();
    OgMetadataService::Options small = before;
    small.maxBodyBytes = 4096;
    OgMetadataService::setOptionsForTesting(small);

    struct Case {
        QString url;
        std::optional<QString> title;
        std::optional<QString> description;
        QString site;
    };
    const QString host = QStringLiteral("127.0.0.1");
    // Each row must save without an error: metadata that cannot be read costs the title and
    // description, never the item. The site name falls back to the host of the address, and the
    // last row uses localhost so that this host is seen to follow the address.
    const Case cases[] = {
        {QStringLiteral("http://127.0.0.1:%1/gone").arg(TestHttpServer::closedPort()), std::nullopt, std::nullopt, host},
        {pages.url("/missing"), std::nullopt, std::nullopt, host},
        {pages.url("/json"), std::nullopt, std::nullopt, host},
        {pages.url("/big"), QStringLiteral("잘린 페이지"), std::nullopt, host},
        {pages.url("/loop"), std::nullopt, std::nullopt, host},
        {pages.url("/twitter"), QStringLiteral("트윗"), QStringLiteral("평문"), host},
        {pages.url("/plain", QStringLiteral("localhost")), QStringLiteral("그냥 제목"), std::nullopt,
         QStringLiteral("localhost")},
    };
    ScreenWorld world;
    const Collection c = await(CollectionRepository(world.supabase()).create(QStringLiteral("메타")));
    for (const Case& row : cases) {
        SCOPED_TRACE(row.url.toStdString());
        auto sheet = openSheet(world.services);
        sheet->setAddress(row.url);
        await(sheet->saveAndWait());
        EXPECT_EQ(sheet->errorText(), QString());
        const QList<Item> stored = itemsOf(world, c.id());
        // Looked up by address, since the items of earlier rows are in the same collection.
        const auto it = std::find_if(stored.cbegin(), stored.cend(), [&](const Item& i) { return i.url() == row.url; });
        ASSERT_NE(it, stored.cend());
        EXPECT_EQ(it->title(), row.title);
        EXPECT_EQ(it->description(), row.description);
        EXPECT_EQ(it->siteName(), row.site);
    }
    OgMetadataService::setOptionsForTesting(before);
    // Seven rows, seven notices: pages without metadata are reported as saved like the others.
    EXPECT_EQ(world.notices.shown.count(QStringLiteral("저장했어요")), qsizetype(std::size(cases)));
}

TEST(SaveSheet, WithoutCollectionsTheUserCreatesOneAndThenSaves)
{
    ScreenWorld world;
    auto sheet = openSheet(world.services);
    EXPECT_EQ(sheet->collections()->rowCount(), 0);
    EXPECT_EQ(sheet->chosenCollection(), QString());
    sheet->setAddress(QStringLiteral("https://"));
    await(sheet->saveAndWait());
    // The address is acceptable and no collection exists, so the check that stops the save is the
    // one for the collection.
    EXPECT_EQ(sheet->errorText(), kChoose);

    // Cancelled, then a blank name: nothing is made.
    world.dialogs.answers = {std::nullopt, QStringLiteral("   ")};
    // Each press takes one of the two queued answers, the cancellation first and the blank name
    // second.
    await(sheet->createCollectionAndWait());
    await(sheet->createCollectionAndWait());
    EXPECT_EQ(sheet->collections()->rowCount(), 0);
    EXPECT_TRUE(await(CollectionRepository(world.supabase()).listMine()).isEmpty());

    world.dialogs.answers = {QStringLiteral("  웨딩영감 ")};
    await(sheet->createCollectionAndWait());
    // The two presses that made nothing also asked, so three dialogs are on record, and the loop
    // checks that they were identical.
    ASSERT_EQ(world.dialogs.texts.size(), 3);
    for (const TextRequest& asked : world.dialogs.texts) {
        EXPECT_EQ(asked.title, QStringLiteral("새 컬렉션"));
        EXPECT_EQ(asked.hint, QStringLiteral("예: 웨딩영감"));
        EXPECT_EQ(asked.text, QString());
        EXPECT_EQ(asked.confirmLabel, QStringLiteral("만들기"));
        EXPECT_EQ(asked.cancelLabel, QStringLiteral("취소"));
        EXPECT_FALSE(asked.password);
        EXPECT_EQ(asked.lines, 1);
        EXPECT_FALSE(asked.enterConfirms);
    }
    ASSERT_EQ(sheet->collections()->rowCount(), 1);
    const Collection made = sheet->collections()->collections().constFirst();
    EXPECT_EQ(made.name(), QStringLiteral("웨딩영감"));
    // A collection made from the form is chosen at once, so the user can save without picking it.
    EXPECT_EQ(sheet->chosenCollection(), made.id());
    EXPECT_EQ(sheet->chosenIndex(), 0);
    // The message stays until the next press.
    EXPECT_EQ(sheet->errorText(), kChoose);
    EXPECT_FALSE(sheet->creating());

    await(sheet->saveAndWait());
    EXPECT_EQ(sheet->errorText(), QString());
    EXPECT_EQ(itemsOf(world, made.id()).size(), 1);
}

TEST(SaveSheet, ANewCollectionGoesFirstAndIsChosen)
{
    ScreenWorld world;
    const Collection old = await(CollectionRepository(world.supabase()).create(QStringLiteral("원래")));
    auto sheet = openSheet(world.services);
    ASSERT_EQ(sheet->chosenCollection(), old.id());
    world.dialogs.answers = {QStringLiteral("새것")};
    await(sheet->createCollectionAndWait());
    ASSERT_EQ(sheet->collections()->rowCount(), 2);
    // The new collection is placed in front of the existing one, whatever was chosen before.
    EXPECT_EQ(sheet->collections()->collections().at(0).name(), QStringLiteral("새것"));
    EXPECT_EQ(sheet->collections()->collections().at(1).id(), old.id());
    EXPECT_EQ(sheet->chosenIndex(), 0);
    sheet->chooseIndex(1);
    EXPECT_EQ(sheet->chosenCollection(), old.id());
    // Only indexes 0 and 1 exist. One out of range is ignored and leaves the choice as it was.
    sheet->chooseIndex(7);
    EXPECT_EQ(sheet->chosenCollection(), old.id());
}

TEST(SaveSheet, ARouteCollectionThatIsNotListedStaysChosenAndAFailedSaveKeepsTheForm)
{
    ScreenWorld world;
    const Collection listed = await(CollectionRepository(world.supabase()).create(QStringLiteral("내 것")));
    // A second user owns a collection that the first may not write to.
    ScreenWorld stranger;
    const Collection foreign = await(CollectionRepository(stranger.supabase()).create(QStringLiteral("남의 것")));

    auto sheet = openSheet(world.services, {}, foreign.id());
    EXPECT_EQ(sheet->chosenCollection(), foreign.id());
    // The choice is kept by id, so it can name a collection that the list does not hold, and the
    // index then says -1.
    EXPECT_EQ(sheet->chosenIndex(), -1);
    sheet->setAddress(QStringLiteral("https://"));
    sheet->setNote(QStringLiteral("메모"));
    sheet->setTags(QStringLiteral("가, 나"));
    await(sheet->saveAndWait());

    EXPECT_TRUE(sheet->errorText().startsWith(QStringLiteral("저장 실패: "))) << sheet->errorText().toStdString();
    // The text must be longer than the prefix, so an actual reason follows it.
    EXPECT_GT(sheet->errorText().size(), QStringLiteral("저장 실패: ").size());
    EXPECT_FALSE(sheet->saving());
    EXPECT_EQ(sheet->address(), QStringLiteral("https://"));
    EXPECT_EQ(sheet->note(), QStringLiteral("메모"));
    EXPECT_EQ(sheet->tags(), QStringLiteral("가, 나"));
    EXPECT_EQ(sheet->chosenCollection(), foreign.id());
    EXPECT_TRUE(world.notices.shown.isEmpty());
    EXPECT_FALSE(world.preferences.getString(QuickSave::lastCollectionKey).has_value());
    // Asked as the owner, since an empty list seen by the first user could simply mean that the
    // collection is hidden from them.
    EXPECT_TRUE(itemsOf(stranger, foreign.id()).isEmpty());

    // The button works again: choosing a listed collection saves.
    const QString failure = sheet->errorText();
    sheet->setNote(QStringLiteral("고친 메모"));
    // Editing a field does not clear the message. The next save does.
    EXPECT_EQ(sheet->errorText(), failure);
    sheet->setChosenCollection(listed.id());
    await(sheet->saveAndWait());
    EXPECT_EQ(sheet->errorText(), QString());
    EXPECT_EQ(itemsOf(world, listed.id()).size(), 1);
}

TEST(SaveSheet, SignedOutSaveShowsTheSignInMessage)
{
    ScreenWorld world(false);
    // The route's id gets past the collection check although nothing could be listed, so the save
    // goes far enough to meet the missing sign-in.
    auto sheet = openSheet(world.services, QStringLiteral("https://a.example"), QStringLiteral("some-id"));
    await(sheet->saveAndWait());
    EXPECT_EQ(sheet->errorText(), QStringLiteral("저장 실패: 로그인이 필요합니다"));
    EXPECT_FALSE(sheet->saving());
}

TEST(SaveSheet, AConnectionLostDuringTheAddKeepsEverythingAndStoresNothing)
{
    ScreenWorld world;
    const Collection c = await(CollectionRepository(world.supabase()).create(QStringLiteral("끊김")));
    LocalbaseEnv env = LocalbaseEnv::load();
    CuttableProxy proxy{QUrl(env.url)};
    // Only the installation built below uses the proxy. The world keeps its direct connection and
    // can still read the backend after the cut.
    env.url = proxy.url();
    // The same user, its session restored from the file as another run of the app would.
    auto viaProxy = std::make_unique<Installation>();
    // The session file has to be in place before init(), which restores the user from it.
    ASSERT_TRUE(QFile::copy(world.installation->sessionFile(), viaProxy->sessionFile()));
    SupabaseOptions options;
    options.env = backendValues(env);
    options.sessionFile = viaProxy->sessionFile();
    viaProxy->supabase = std::make_unique<SupabaseService>(options);
    await(viaProxy->supabase->init());
    ASSERT_TRUE(viaProxy->supabase->currentUser().has_value());
    // Combines the backend behind the proxy with the router, preferences, dialogs and notices of
    // the world, so those are still checked through world.
    AppServices services({.supabase = viaProxy->supabase.get(),
                          .router = &world.router,
                          .preferences = &world.preferences,
                          .dialogs = &world.dialogs,
                          .notices = &world.notices});

    // The page is fetched first; while it is, the backend goes away.
    TestHttpServer pages;
    // Cutting inside the page request hits the gap between reading the page and storing the item.
    // The page server is not behind the proxy, so the answer still arrives and the save goes on to
    // an insert that cannot succeed.
    pages.route("/cut", [&](const HttpRequest&, QTcpSocket* socket) {
        proxy.cut();
        TestHttpServer::respond(socket, 200, {{"Content-Type", "text/html"}}, "<title>끊기는 중</title>");
    });
    auto sheet = openSheet(services, pages.url("/cut"), c.id());
    sheet->setNote(QStringLiteral("남아야 할 메모"));
    // Switching the lock on and off leaves a password in the form. It must survive the failed save
    // like the other fields.
    sheet->setLocked(true);
    sheet->setPassword(QStringLiteral("pw"));
    sheet->setLocked(false);
    await(sheet->saveAndWait());

    EXPECT_TRUE(sheet->errorText().startsWith(QStringLiteral("저장 실패: "))) << sheet->errorText().toStdString();
    EXPECT_FALSE(sheet->saving());
    EXPECT_EQ(sheet->address(), pages.url("/cut"));
    EXPECT_EQ(sheet->note(), QStringLiteral("남아야 할 메모"));
    EXPECT_EQ(sheet->password(), QStringLiteral("pw"));
    // Read over the world's direct connection, so an empty list means that nothing was stored and
    // not that the read failed.
    EXPECT_TRUE(itemsOf(world, c.id()).isEmpty());
    EXPECT_FALSE(world.preferences.getString(QuickSave::lastCollectionKey).has_value());

    // Loading and creating fail the same way: the error box, then a notice.
    auto offline = openSheet(services);
    EXPECT_FALSE(offline->errorText().isEmpty());
    // A failed load fills the same error text but without the prefix of a failed save.
    EXPECT_FALSE(offline->errorText().startsWith(QStringLiteral("저장 실패")));
    EXPECT_EQ(offline->collections()->rowCount(), 0);
    world.dialogs.answers = {QStringLiteral("못 만듦")};
    await(offline->createCollectionAndWait());
    // The single notice belongs to the failed creation. The failed save and the failed load before
    // it appear in the error text instead.
    ASSERT_EQ(world.notices.shown.size(), 1);
    EXPECT_TRUE(world.notices.shown[0].startsWith(QStringLiteral("컬렉션 생성 실패: ")));
    EXPECT_EQ(offline->collections()->rowCount(), 0);
    EXPECT_EQ(offline->chosenCollection(), QString());
}

TEST(SaveSheet, OpenedAloneASaveGoesHomeAndNeverReportsAFailure)
{
    ScreenWorld world;
    const Collection c = await(CollectionRepository(world.supabase()).create(QStringLiteral("단축키")));
    world.router.navigate(QStringLiteral("/save?url=") + encodeUriComponent(QStringLiteral("https://")));
    // navigate() leaves one route on the stack, so there is no page underneath to return to,
    // unlike after push().
    ASSERT_EQ(world.router.depth(), 1);
    auto sheet = openSheet(world.services, world.router.top().query.value(QStringLiteral("url")));
    EXPECT_EQ(sheet->address(), QStringLiteral("https://"));
    await(sheet->saveAndWait());
    EXPECT_EQ(sheet->errorText(), QString());
    EXPECT_EQ(world.notices.shown, QStringList{QStringLiteral("저장했어요")});
    // With nothing to go back to, the save moves to the start page itself.
    EXPECT_EQ(world.router.location(), QStringLiteral("/"));
    EXPECT_EQ(itemsOf(world, c.id()).size(), 1);
}
