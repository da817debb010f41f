// Imports against a real backend: stored once across an interruption, details filled, and an
// export that comes back whole in another account.

#include "integration/datalayer_support.h"

#include "core/errors.h"
#include "repositories/collection_repository.h"
#include "repositories/item_repository.h"
#include "usecases/details_filler.h"
#include "usecases/export_runner.h"
#include "usecases/import_runner.h"

#include "supabase/errors.h"

#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <set>

using namespace kepto;
using namespace kepto::test;

namespace {

// A bookmark file of `count` links in two folders, the first dated and tagged.
QByteArray bookmarks(int count)
{
    QByteArray html = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<TITLE>Bookmarks</TITLE>\n<H1>Bookmarks</H1>\n<DL><p>\n";
    for (int folder = 0; folder < 2; ++folder) {
        html += "<DT><H3>폴더 " + QByteArray::number(folder) + "</H3>\n<DL><p>\n";
        // Links alternate between the folders: a count of 5 puts 0, 2 and 4 in the first, 1 and 3
        // in the second.
        for (int i = folder; i < count; i += 2) {
            // Everything about a link follows from its number, so a test can work out the expected
            // values from the address. Link 10 gets site3.example/page/10, the time 1500000010 and
            // the tag t1.
            html += "<DT><A HREF=\"https://site" + QByteArray::number(i % 7) + ".example/page/" + QByteArray::number(i)
                    + "\" ADD_DATE=\"" + QByteArray::number(1'500'000'000 + i) + "\" TAGS=\"t" + QByteArray::number(i % 3)
                    + "\">링크 " + QByteArray::number(i) + "</A>\n";
        }
        html += "</DL><p>\n";
    }
    html += "</DL><p>\n";
    return html;
}

QString writeTemp(QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    // A short write counts as a failure too. Throwing ends the test here, so it never goes on with
    // a damaged file.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write the fixture");
    // The QFile closes as the function returns, so the bytes are written out before a caller opens
    // the path.
    return path;
}

// Page details without the network: every page has the same description.
std::unique_ptr<DetailsFiller> quickFiller(SupabaseService& supabase, QObject* parent)
{
    ItemRepository items(supabase);
    // The repository is captured by value, because the filler outlives this function and a
    // reference to the local would dangle.
    return std::make_unique<DetailsFiller>(
        [](QString url) -> QCoro::Task<OgFetched> {
            OgFetched fetched;
            // The address is part of the description, so a test can tell that each item got the
            // details of its own page. No title is set here.
            fetched.metadata.description = QStringLiteral("설명 ") + url;
            fetched.metadata.siteName = QStringLiteral("예시");
            co_return fetched;
        },
        [items](QString id, OgMetadata details, bool setTitle) { return items.fillDetails(id, details, setTitle); },
        4, parent);
}

// Goes through the user's collections one by one, so an item stored twice appears twice in the
// result.
QList<Item> everything(SupabaseService& supabase)
{
    QList<Item> all;
    for (const Collection& collection : await(CollectionRepository(supabase).listMine()))
        all += await(ItemRepository(supabase).listByCollection(collection.id()));
    return all;
}

class ImportRun : public ::testing::Test {
protected:
    LocalbaseEnv env = LocalbaseEnv::load();
};

}  // namespace

TEST_F(ImportRun, StoresEveryLinkOnceAcrossAnInterruptionThenFillsDetails)
{
    auto app = signedInInstallation(env, QStringLiteral("import"));
    QTemporaryDir dir;
    const int links = 1'203;  // three requests of rows
    const QString path = writeTemp(dir, QStringLiteral("bookmarks.html"), bookmarks(links));
    const QString jobs = dir.filePath(QStringLiteral("jobs"));

    // The connection drops for good after the first request of rows.
    ImportBackend cut = ImportBackend::over(*app->supabase);
    int calls = 0;
    // The real insert is copied out before the member is replaced; a wrapper that called
    // cut.insertItems would call itself.
    const auto insert = cut.insertItems;
    cut.insertItems = [&calls, insert](QList<ItemDraft> drafts) -> QCoro::Task<> {
        // The counter is never reset, so the second call and each retry after it fail, until the
        // runner gives up.
        if (++calls > 1)
            throw supa::NetworkException(QStringLiteral("connection refused"));
        co_await insert(std::move(drafts));
    };
    // The same factory is handed to the second backend below, so both runs would fill details
    // alike.
    cut.makeFiller = [&app](QObject* parent) { return quickFiller(*app->supabase, parent); };
    {
        // The inner scope destroys the first runner, so the second has nothing to go on but the
        // jobs directory and the backend.
        ImportRunner first(cut, jobs);
        // A short delay keeps the retries from holding up the test.
        first.setRetryDelay(std::chrono::milliseconds(10));
        interchange::ImportFile file = await(ImportRunner::readFile(path));
        ImportPlan plan = await(first.plan(file));
        EXPECT_EQ(plan.linkCount(), links);
        // Once the retries are used up, run lets the network error out to its caller.
        EXPECT_THROW(await(first.run(file, plan, QStringLiteral("bookmarks.html"))), supa::NetworkException);
        // Only the batch that reached the backend counts as stored; the next check confirms it
        // against the rows themselves.
        EXPECT_EQ(first.stored(), ImportRunner::kBatchSize);
    }
    EXPECT_EQ(everything(*app->supabase).size(), ImportRunner::kBatchSize);

    // The next start carries on from the job kept on disk.
    ImportBackend whole = ImportBackend::over(*app->supabase);
    whole.makeFiller = cut.makeFiller;
    // The jobs directory must be the one the first runner used, since that is where the unfinished
    // job lies.
    ImportRunner second(whole, jobs);
    await(second.resumePending());
    // The count covers the whole job, including the batch stored before the interruption, and not
    // just the rows added now.
    EXPECT_EQ(second.stored(), links);
    // Details are filled for the first batch too, although its rows were stored by the runner that
    // failed.
    EXPECT_EQ(second.detailsDone(), links);
    EXPECT_EQ(second.failed(), 0);

    const QList<Item> items = everything(*app->supabase);
    ASSERT_EQ(items.size(), links);
    // The set drops repeats, so its size equals the number of links only if no address was stored
    // twice.
    std::set<QString> urls;
    for (const Item& item : items) {
        urls.insert(item.url());
        EXPECT_EQ(item.description(), QStringLiteral("설명 ") + item.url());
        // The filler gives no title, so this one must have come from the link text in the file.
        EXPECT_TRUE(item.title().has_value());
        // The last part of the path is the link's number, from which the expected time and tag are
        // worked out again.
        const int number = item.url().section(QLatin1Char('/'), -1).toInt();
        EXPECT_EQ(item.createdAt()->toSecsSinceEpoch(), 1'500'000'000 + number) << item.url().toStdString();
        EXPECT_EQ(item.tags(), QStringList{QStringLiteral("t%1").arg(number % 3)});
    }
    EXPECT_EQ(urls.size(), size_t(links));
    // A finished job leaves no file behind, so a later resume would find nothing to repeat.
    EXPECT_TRUE(QDir(jobs).entryList({QStringLiteral("*.json")}, QDir::Files).isEmpty());

    // The same file again: every link is already saved.
    interchange::ImportFile again = await(ImportRunner::readFile(path));
    EXPECT_EQ(await(second.plan(again)).linkCount(), 0);
}

TEST_F(ImportRun, KeptoJsonExportComesBackWholeInAnotherAccount)
{
    auto source = signedInInstallation(env, QStringLiteral("exporter"));
    CollectionRepository collections(*source->supabase);
    ItemRepository items(*source->supabase);
    const Collection reading = await(collections.create(QStringLiteral("읽을거리"), QStringLiteral("📚"), QStringLiteral("#10B981")));
    const Collection work = await(collections.create(QStringLiteral("일"), QStringLiteral("💼"), QStringLiteral("#F59E0B")));
    TestHttpServer pages;
    servePage(pages, "/a", "페이지 A");
    servePage(pages, "/b", "페이지 B");
    // Quotes, a tag in angle brackets and a leading # have to survive the escaping of both export
    // formats.
    await(items.addUnlocked(reading.id(), pages.url("/a"), QStringLiteral("메모 \"따옴표\" <b>"), {QStringLiteral("태그"), QStringLiteral("#x")}));
    await(items.addLocked(work.id(), pages.url("/b"), QStringLiteral("비밀번호"), QStringLiteral("잠긴 메모"), {QStringLiteral("k")}));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("export.json"));
    const ExportResult written = await(exportArchive(ExportBackend::over(*source->supabase), ExportFormat::Json, path));
    EXPECT_EQ(written.collections, 2);
    EXPECT_EQ(written.items, 2);

    auto target = signedInInstallation(env, QStringLiteral("importer"));
    // This runner keeps the filler that ImportBackend::over provides, unlike the ones with a
    // replaced makeFiller.
    ImportRunner runner(ImportBackend::over(*target->supabase), dir.filePath(QStringLiteral("jobs")));
    interchange::ImportFile file = await(ImportRunner::readFile(path));
    EXPECT_EQ(file.format, interchange::ImportFormat::KeptoJson);
    await(runner.run(file, await(runner.plan(file)), QStringLiteral("export.json")));
    EXPECT_EQ(runner.failed(), 0);

    QHash<QString, Collection> byName;
    // Keyed by name, so the checks do not depend on the ids the collections have in the new
    // account.
    for (const Collection& collection : await(CollectionRepository(*target->supabase).listMine()))
        byName.insert(collection.name(), collection);
    // ASSERT stops the test on a missing name, since operator[] would otherwise add an empty
    // Collection and compare that.
    ASSERT_TRUE(byName.contains(QStringLiteral("읽을거리")));
    ASSERT_TRUE(byName.contains(QStringLiteral("일")));
    EXPECT_EQ(byName[QStringLiteral("읽을거리")].icon(), QStringLiteral("📚"));
    EXPECT_EQ(byName[QStringLiteral("일")].color(), QStringLiteral("#F59E0B"));

    // value(0) gives a default Item when the list is empty, so a missing item fails the
    // comparisons instead of reading past the end.
    const Item before = await(ItemRepository(*source->supabase).listByCollection(reading.id())).value(0);
    const Item after = await(ItemRepository(*target->supabase).listByCollection(byName[QStringLiteral("읽을거리")].id())).value(0);
    EXPECT_EQ(after.url(), before.url());
    EXPECT_EQ(after.title(), before.title());
    EXPECT_EQ(after.note(), before.note());
    EXPECT_EQ(after.tags(), before.tags());
    EXPECT_EQ(after.description(), before.description());
    EXPECT_EQ(after.createdAt(), before.createdAt());

    // The bookmark file keeps collections, tags, notes and times; a locked item only its address.
    const QString htmlPath = dir.filePath(QStringLiteral("export.html"));
    await(exportArchive(ExportBackend::over(*source->supabase), ExportFormat::Html, htmlPath));
    auto third = signedInInstallation(env, QStringLiteral("html"));
    ImportBackend thirdBackend = ImportBackend::over(*third->supabase);
    // Neither function does anything, so titles and notes compared below can only have come from
    // the bookmark file.
    thirdBackend.makeFiller = [](QObject* parent) {
        return std::make_unique<DetailsFiller>([](QString) -> QCoro::Task<OgFetched> { co_return OgFetched{}; },
                                               [](QString, OgMetadata, bool) -> QCoro::Task<> { co_return; }, 4, parent);
    };
    // A separate jobs directory keeps this import apart from the JSON import.
    ImportRunner htmlRunner(thirdBackend, dir.filePath(QStringLiteral("jobs-html")));
    interchange::ImportFile html = await(ImportRunner::readFile(htmlPath));
    EXPECT_EQ(html.format, interchange::ImportFormat::BookmarkHtml);
    await(htmlRunner.run(html, await(htmlRunner.plan(html)), QStringLiteral("export.html")));
    QHash<QString, QList<Item>> fromHtml;
    for (const Collection& collection : await(CollectionRepository(*third->supabase).listMine()))
        fromHtml.insert(collection.name(), await(ItemRepository(*third->supabase).listByCollection(collection.id())));
    ASSERT_EQ(fromHtml.value(QStringLiteral("읽을거리")).size(), 1);
    const Item viaHtml = fromHtml.value(QStringLiteral("읽을거리"))[0];
    EXPECT_EQ(viaHtml.url(), before.url());
    EXPECT_EQ(viaHtml.title(), before.title());
    EXPECT_EQ(viaHtml.note(), before.note());
    EXPECT_EQ(viaHtml.tags(), before.tags());
    // Compared in whole seconds, because a bookmark file stores its times that way; the JSON
    // export above had to match exactly.
    EXPECT_EQ(viaHtml.createdAt()->toSecsSinceEpoch(), before.createdAt()->toSecsSinceEpoch());
    ASSERT_EQ(fromHtml.value(QStringLiteral("일")).size(), 1);
    const Item lockedViaHtml = fromHtml.value(QStringLiteral("일"))[0];
    EXPECT_EQ(lockedViaHtml.url(), pages.url("/b"));
    EXPECT_FALSE(lockedViaHtml.isLocked());
    // An imported item may have no note or some other note, but never the text that was locked.
    EXPECT_NE(lockedViaHtml.note().value_or(QString()), QStringLiteral("잠긴 메모"));

    const Item locked = await(ItemRepository(*target->supabase).listByCollection(byName[QStringLiteral("일")].id())).value(0);
    EXPECT_TRUE(locked.isLocked());
    // The password set in the source account opens the item in the target account, so the sealed
    // content came across intact.
    const nlohmann::ordered_json open = await(ItemRepository(*target->supabase).unlock(locked, QStringLiteral("비밀번호")));
    EXPECT_EQ(open["note"], "잠긴 메모");
    EXPECT_EQ(open["title"], "페이지 B");
}
