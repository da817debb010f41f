/*
 * Runs the quick save against a localbase account while the clipboard, the preferences and the web
 * page being saved are all under the test's control. A test sets the clipboard text and the last
 * used collection, calls run(), and compares the notification it returns. saved() then tells which
 * rows the backend holds, and the request list of the page server tells whether the run got as far
 * as fetching the page.
 */
#include "integration/datalayer_support.h"

#include "core/errors.h"
#include "platform/clipboard.h"
#include "platform/notifier.h"
#include "repositories/collection_repository.h"
#include "repositories/item_repository.h"
#include "services/preferences.h"
#include "usecases/quick_save.h"

#include <gtest/gtest.h>

using namespace kepto;
using namespace kepto::test;

namespace {

// Keeps the notifications in the order they were shown instead of passing them to the desktop.
class RecordingNotifier : public Notifier {
public:
    // co_return makes this a coroutine that completes at once, without registering a shortcut.
    QCoro::Task<> setup(QString, ShortcutPolicy) override { co_return; }
    void show(const QString& title, const QString& body) override { shown.append({title, body}); }
    QList<std::pair<QString, QString>> shown;
};

class FakeClipboard : public Clipboard {
public:
    std::optional<QString> text() override { return content; }
    // No value and an empty string are different states, and both are tried below.
    std::optional<QString> content;
};

class QuickSaveRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Signing in comes first, because the collection is created through this installation's
        // client.
        app = signedInInstallation(env, QStringLiteral("quick"));
        collection = await(CollectionRepository(*app->supabase).create(QStringLiteral("빠른 저장")));
        servePage(pages, "/page", "빠른 페이지");
    }

    // Performs one quick save with the given client and returns its notification. The client is a
    // parameter so that a signed-out one can be used with the same clipboard and preferences.
    std::pair<QString, QString> run(SupabaseService& supabase)
    {
        // A new notifier for every run, so the count below covers this run alone.
        RecordingNotifier notifier;
        ItemRepository items(supabase);
        await(kepto::QuickSave::run(clipboard, preferences, notifier, items));
        EXPECT_EQ(notifier.shown.size(), 1);
        // value(0) gives a pair of empty strings if nothing was shown, so the caller's comparison
        // fails instead of reading past the list.
        return notifier.shown.value(0);
    }

    // Reads with the signed-in client, whichever client the run used.
    QList<Item> saved() { return await(ItemRepository(*app->supabase).listByCollection(collection.id())); }

    LocalbaseEnv env = LocalbaseEnv::load();
    std::unique_ptr<Installation> app;
    Collection collection;
    TestHttpServer pages;
    QTemporaryDir prefsDir;
    // Declared after prefsDir, which has to exist when the path is built and is destroyed later
    // than this object.
    Preferences preferences{prefsDir.filePath(QStringLiteral("preferences.json"))};
    FakeClipboard clipboard;
};

const std::pair<QString, QString> kNoLink{QStringLiteral("클립보드에 링크가 없어요"),
                                          QStringLiteral("먼저 저장할 링크를 복사해 주세요")};

} // namespace

TEST_F(QuickSaveRun, WithoutALinkOrACollectionNothingIsSaved)
{
    // With a collection set, the missing link is the one reason left for not saving.
    preferences.setString(QStringLiteral("last_collection_id"), collection.id());
    // No text, empty text, a scheme in capitals and a scheme with nothing after it: none of them
    // counts as a link.
    for (const std::optional<QString>& text : {std::optional<QString>(), std::optional<QString>(QString()),
                                               std::optional<QString>(QStringLiteral("HTTPS://EXAMPLE.COM")),
                                               std::optional<QString>(QStringLiteral("see https://"))}) {
        clipboard.content = text;
        EXPECT_EQ(run(*app->supabase), kNoLink) << text.value_or(QStringLiteral("(none)")).toStdString();
    }

    preferences.remove(QStringLiteral("last_collection_id"));
    // Now the link is good and the collection is what is missing.
    clipboard.content = pages.url("/page");
    EXPECT_EQ(run(*app->supabase),
              std::pair(QStringLiteral("저장할 컬렉션이 아직 없어요"),
                        QStringLiteral("Kepto에서 한 번 저장하면 그다음부터 바로 저장돼요")));
    EXPECT_TRUE(saved().isEmpty());
    EXPECT_TRUE(pages.requests().isEmpty());
}

TEST_F(QuickSaveRun, SavesTheFirstLinkIntoTheLastCollection)
{
    await(kepto::QuickSave::setLastCollection(preferences, collection.id()));
    const QString link = pages.url("/page");
    // The link stands between other words. The ideographic space U+3000 ends it just as a plain
    // space would, and the second link is ignored.
    clipboard.content = QStringLiteral("읽어 볼 것: ") + link + QStringLiteral("\u3000그리고 https://second.example/");
    EXPECT_EQ(run(*app->supabase), std::pair(QStringLiteral("✓ Kepto에 저장했어요"), link));

    const QList<Item> items = saved();
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0].url(), link);
    EXPECT_EQ(items[0].title(), QStringLiteral("빠른 페이지"));
    // The words around the link in the clipboard do not become a note.
    EXPECT_FALSE(items[0].note());
    EXPECT_TRUE(items[0].tags().isEmpty());
}

TEST_F(QuickSaveRun, FailuresAreReportedWithTheirMessageAlone)
{
    clipboard.content = pages.url("/page");

    // Signed out: the add operation's sign-in message, before the page is fetched.
    await(kepto::QuickSave::setLastCollection(preferences, collection.id()));
    // Connected but without a user, while link and collection are both valid.
    auto signedOut = connectedInstallation(env);
    EXPECT_EQ(run(*signedOut->supabase),
              std::pair(QStringLiteral("저장 실패"), QStringLiteral("로그인이 필요합니다")));
    EXPECT_TRUE(pages.requests().isEmpty());

    // A collection the user may not write to: the backend refuses the row.
    await(kepto::QuickSave::setLastCollection(preferences, QStringLiteral("00000000-0000-0000-0000-000000000000")));
    const auto [title, body] = run(*app->supabase);
    EXPECT_EQ(title, QStringLiteral("저장 실패"));
    // The backend's own message, without the client's type name around it.
    EXPECT_FALSE(body.isEmpty());
    EXPECT_FALSE(body.contains(QStringLiteral("Exception"))) << body.toStdString();
    EXPECT_TRUE(saved().isEmpty());
}

TEST_F(QuickSaveRun, ALinkSavedBeforeIsSavedAgainAndTheNotificationSaysWhere)
{
    await(kepto::QuickSave::setLastCollection(preferences, collection.id()));
    const QString link = pages.url("/page");
    clipboard.content = link;
    EXPECT_EQ(run(*app->supabase), std::pair(QStringLiteral("✓ Kepto에 저장했어요"), link));
    // The same page again, written another way.
    clipboard.content = link + QStringLiteral("#again");
    // The body now has a second line ending in the name of the collection that already holds the
    // page. The fragment does not make it a different page.
    EXPECT_EQ(run(*app->supabase), std::pair(QStringLiteral("✓ Kepto에 저장했어요"),
                                             link + QStringLiteral("#again\n이미 저장한 링크예요 · 빠른 저장")));
    // The earlier save leads to a hint, not a refusal, so both rows exist.
    EXPECT_EQ(saved().size(), 2);
}
