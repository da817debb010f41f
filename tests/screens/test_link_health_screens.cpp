// What the screens make of the link check's results: the item screen's line and its
// two actions, search's "깨진 링크" filter, home's count, and the settings switch.

#include "screens/screen_support.h"

#include "features/home/home_controller.h"
#include "features/item_detail/item_detail_controller.h"
#include "features/search/search_controller.h"
#include "features/settings/settings_controller.h"
#include "repositories/collection_repository.h"
#include "repositories/link_health_repository.h"
#include "usecases/link_checker.h"

#include <gtest/gtest.h>

using namespace kepto;
using namespace kepto::test;
using Json = nlohmann::ordered_json;

namespace {

// Seeds items together with link states of the test's choosing, so no real link check has to run.
// The world member comes first because the others are initialised from it.
struct HealthWorld {
    ScreenWorld world;
    LinkHealthRepository health{world.supabase()};
    QString collectionId = await(CollectionRepository(world.supabase()).create(QStringLiteral("읽을거리"))).id();
    // One minute (60000 ms) in the past and fixed for the whole test, so the recorded check time
    // and the date expected on the screen come from the same value.
    const QDateTime checkedAt = QDateTime::fromMSecsSinceEpoch(QDateTime::currentMSecsSinceEpoch() - 60000, Qt::UTC);

    // Inserts the row directly instead of saving through ItemRepository, so no page is fetched and
    // the example addresses need not exist. A locked row made this way has the flag but no
    // encrypted content.
    QString add(const QString& title, const QString& url, bool locked = false)
    {
        Json row = Json::object();
        row["collection_id"] = collectionId.toStdString();
        row["created_by"] = world.installation->userId().toStdString();
        row["url"] = url.toStdString();
        row["title"] = title.toStdString();
        row["is_locked"] = locked;
        // select().single() makes the insert answer with the new row, which is where the id comes
        // from.
        const Json answer =
            await(world.supabase().client().from(QStringLiteral("items")).insert(row).select().single().execute());
        return QString::fromStdString(answer["id"].get<std::string>());
    }
    // Records a link state for an item. A dead one also gets a failure history: three failures,
    // the first two days before the last.
    void mark(const QString& itemId, LinkStatus status, const QString& movedTo = {})
    {
        LinkHealth h;
        h.status = status;
        h.checkedAt = checkedAt;
        h.movedTo = movedTo;
        if (status == LinkStatus::dead) {
            h.failureCount = 3;
            h.firstFailureAt = checkedAt.addDays(-2);
            h.lastFailureAt = checkedAt;
        }
        // A fatal assertion leaves only the function it stands in and needs a void return, so a
        // failed write ends mark() but not the calling test.
        ASSERT_TRUE(await(health.record(itemId, {}, h)).written);
    }
    // A controller on the item, its read and its link's state read.
    std::unique_ptr<ItemDetailController> open(const QString& id)
    {
        auto screen = std::make_unique<ItemDetailController>();
        bool healthRead = false;
        // Connected before the id is set, so the signal cannot be missed. Waiting for loading()
        // alone could end before the link state has arrived.
        QObject::connect(screen.get(), &ItemDetailController::linkHealthChanged, [&healthRead] { healthRead = true; });
        screen->setServices(&world.services);
        screen->setItemId(id);
        EXPECT_TRUE(waitUntil([&] { return healthRead; }));
        // The lambda refers to a local of this function, so it must not be called again once
        // open() has returned.
        QObject::disconnect(screen.get(), &ItemDetailController::linkHealthChanged, nullptr, nullptr);
        return screen;
    }
};

QStringList titles(const ItemListModel& model)
{
    QStringList result;
    for (int row = 0; row < model.rowCount(); ++row)
        result << model.data(model.index(row), ItemListModel::TitleRole).toString();
    // Sorted so that comparisons do not depend on the order in which the search lists its results.
    result.sort();
    return result;
}

} // namespace

TEST(LinkHealthScreens, TheItemScreenSaysADeadLinkIsDeadAndOffersTheArchivedCopy)
{
    HealthWorld w;
    const QString dead = w.add(QStringLiteral("사라진 글"), QStringLiteral("https://gone.example/post?id=7"));
    w.mark(dead, LinkStatus::dead);

    auto screen = w.open(dead);
    // The day is taken in local time, since near midnight the UTC date can be a different one. A
    // check on 5 March reads "3월 5일".
    const QString day = QLocale(QLocale::Korean).toString(w.checkedAt.toLocalTime().date(), QStringLiteral("M월 d일"));
    EXPECT_EQ(screen->linkStatusLine(), QStringLiteral("링크가 열리지 않아요 · 마지막 확인 ") + day);
    EXPECT_FALSE(screen->linkMoved());
    screen->openArchive();
    // The address is not opened within the call itself, so the test waits for it. The expected
    // address keeps the scheme and the query of the original.
    ASSERT_TRUE(waitUntil([&] { return !w.world.urlOpener.opened.isEmpty(); }));
    EXPECT_EQ(w.world.urlOpener.opened.constLast().toString(),
              QStringLiteral("https://web.archive.org/web/*/https://gone.example/post?id=7"));

    // A healthy link shows no line.
    const QString fine = w.add(QStringLiteral("멀쩡한 글"), QStringLiteral("https://fine.example/"));
    w.mark(fine, LinkStatus::ok);
    // Opened after mark(), because the controller reads the link state when it opens.
    screen = w.open(fine);
    EXPECT_TRUE(screen->linkStatusLine().isEmpty());
}

TEST(LinkHealthScreens, AMovedLinkTakesItsNewAddressOnRequest)
{
    HealthWorld w;
    const QString moved = w.add(QStringLiteral("옮겨간 글"), QStringLiteral("http://old.example/a"));
    // Only the health record knows the new address so far. The item keeps its old one until the
    // user accepts the change.
    w.mark(moved, LinkStatus::moved, QStringLiteral("https://new.example/a"));

    auto screen = w.open(moved);
    EXPECT_TRUE(screen->linkMoved());
    EXPECT_EQ(screen->linkStatusLine(), QStringLiteral("주소가 바뀌었어요 · https://new.example/a"));
    await(screen->useMovedAddressAndWait());
    EXPECT_EQ(screen->url(), QStringLiteral("https://new.example/a"));
    EXPECT_TRUE(screen->linkStatusLine().isEmpty());
    // Accepting also resets the stored record to ok, which is why the status line above is empty.
    EXPECT_EQ(await(w.health.healthOf(moved))->status, LinkStatus::ok);
    EXPECT_EQ(w.world.notices.shown.constLast(), QStringLiteral("새 주소로 바꿨어요"));
}

TEST(LinkHealthScreens, SearchListsDeadLinksWithOrWithoutTextAndHomeCountsThem)
{
    HealthWorld w;
    w.mark(w.add(QStringLiteral("고장난 요리법"), QStringLiteral("https://a.example/1")), LinkStatus::dead);
    w.mark(w.add(QStringLiteral("고장난 여행기"), QStringLiteral("https://b.example/2")), LinkStatus::dead);
    w.mark(w.add(QStringLiteral("살아있는 요리법"), QStringLiteral("https://c.example/3")), LinkStatus::ok);
    // A locked item stays out of search and out of the count, dead or not.
    w.mark(w.add(QStringLiteral("잠긴 요리법"), QStringLiteral("https://d.example/4"), true), LinkStatus::dead);

    SearchController search;
    search.setServices(&w.world.services);
    // Switching the filter on starts a search by itself, before any text was submitted.
    search.setDeadOnly(true);
    // Both conditions are needed: before the first search has run, searching() alone could already
    // be false.
    ASSERT_TRUE(waitUntil([&] { return search.searched() && !search.searching(); }));
    EXPECT_EQ(titles(*search.results()), (QStringList{QStringLiteral("고장난 여행기"), QStringLiteral("고장난 요리법")}));
    search.submit(QStringLiteral("요리"));
    // searched() is already true from the previous search, so this relies on submit() turning
    // searching on before it returns.
    ASSERT_TRUE(waitUntil([&] { return !search.searching(); }));
    EXPECT_EQ(titles(*search.results()), QStringList{QStringLiteral("고장난 요리법")});
    // The submitted text stays in force, so this repeats the search for "요리" without the filter.
    // The locked recipe matches as well but stays out, leaving two.
    search.setDeadOnly(false);
    ASSERT_TRUE(waitUntil([&] { return search.searched() && !search.searching(); }));
    EXPECT_EQ(titles(*search.results()).size(), 2); // both recipes, dead or not

    HomeController home;
    home.setServices(&w.world.services);
    ASSERT_TRUE(waitUntil([&] { return !home.loading(); }));
    // Three items are marked dead, but one of them is locked, so two count.
    EXPECT_EQ(home.deadLinkCount(), 2);
    home.openDeadLinks();
    EXPECT_EQ(w.world.router.location(), QStringLiteral("/search?filter=dead"));
}

TEST(LinkHealthScreens, TheSettingsSwitchIsOnUntilTurnedOff)
{
    ScreenWorld world;
    SettingsController settings;
    settings.setServices(&world.services);
    const QString key = QString::fromLatin1(LinkChecker::kEnabledKey);
    // Nothing has been stored under this key yet, so the first check sees the default.
    EXPECT_TRUE(settings.linkCheck());
    settings.setLinkCheck(false);
    EXPECT_FALSE(settings.linkCheck());
    // A second Preferences object on the same file shows that the value reached the disk and not
    // just the memory of the first.
    EXPECT_EQ(Preferences(world.preferences.filePath()).getBool(key), false);
    settings.setLinkCheck(true);
    EXPECT_EQ(world.preferences.getBool(key), true);
}
