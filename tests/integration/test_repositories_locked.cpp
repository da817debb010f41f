/*
 * Checks that items can be locked with a password and opened again against a running backend, with
 * the web pages they refer to served by a local test server. Each test gets its own signed-in
 * installation and collection, creates an item through the repository, and then locks, reads or
 * unlocks it. The item that a call returns is compared with a fresh read of its row, so a result
 * that was returned but not stored, or stored differently, shows up. Refused operations are
 * checked the same way: the row must equal what it was before the call.
 */
#include "integration/datalayer_support.h"

#include "core/errors.h"
#include "repositories/collection_repository.h"
#include "repositories/item_repository.h"
#include "services/encryption_service.h"

#include <gtest/gtest.h>

using namespace kepto;
using namespace kepto::test;
using Json = nlohmann::ordered_json;

namespace {

class LockedItems : public ::testing::Test {
protected:
    // The collection is created through app->supabase, so signing in has to come first. Of the two
    // pages, /page carries every field the tests look for, while /untitled is given no title.
    void SetUp() override
    {
        app = signedInInstallation(env, QStringLiteral("locker"));
        collection = await(CollectionRepository(*app->supabase).create(QStringLiteral("잠금")));
        servePage(pages, "/page", "비밀 제목", "보이는 설명", "https://img.example/l.png", "Site");
        servePage(pages, "/untitled", QByteArray());
    }

    // Reads the row again by id, so comparing its result with an Item already in hand tests the
    // stored state.
    Item reload(const Item& item) { return await(repo().getById(item.id())); }
    // Builds a new repository for each call. The temporary lives to the end of the full
    // expression, which covers the await() or failure() around the call, so do not split a task
    // from the expression that runs it.
    ItemRepository repo() const { return ItemRepository(*app->supabase); }

    // Error is named by the caller and T is deduced from the task. An exception of another type is
    // not caught here and fails the test; a task that succeeds gives "(no failure)", which equals
    // none of the expected messages.
    template <typename Error, typename T>
    QString failure(QCoro::Task<T> task)
    {
        try {
            await(std::move(task));
        } catch (const Error& e) {
            return e.toString();
        }
        return QStringLiteral("(no failure)");
    }

    const QString password = QStringLiteral("열려라 참깨");
    LocalbaseEnv env = LocalbaseEnv::load();
    std::unique_ptr<Installation> app;
    Collection collection;
    TestHttpServer pages;
};

// Builds the JSON expected from unlock(). ordered_json compares objects in insertion order, so
// title, note, highlights is part of the expectation.
Json content(const Json& title, const Json& note, const Json& highlights)
{
    Json c = Json::object();
    c["title"] = title;
    c["note"] = note;
    c["highlights"] = highlights;
    return c;
}

} // namespace

TEST_F(LockedItems, AddLockedKeepsThePrivatePartInTheBlobOnly)
{
    const Item item = await(repo().addLocked(collection.id(), pages.url("/page"), password, QStringLiteral("메모"),
                                             {"t1", "t2"}));
    EXPECT_TRUE(item.isLocked());
    // The private fields read as unset, while highlights become an empty array and not null.
    EXPECT_FALSE(item.title());
    EXPECT_FALSE(item.note());
    EXPECT_EQ(item.highlights(), Json::array());
    EXPECT_EQ(item.description(), QStringLiteral("보이는 설명"));
    EXPECT_EQ(item.thumbnailUrl(), QStringLiteral("https://img.example/l.png"));
    EXPECT_EQ(item.siteName(), QStringLiteral("Site"));
    EXPECT_EQ(item.tags(), (QStringList{"t1", "t2"}));
    EXPECT_FALSE(item.encryptionSalt());
    // Fatal on failure, because the unlock below needs the blob.
    ASSERT_TRUE(item.encryptedBlob());
    EXPECT_EQ(await(repo().unlock(item, password)), content("비밀 제목", "메모", Json::array()));
    // Opening for reading writes nothing.
    EXPECT_EQ(reload(item), item);
}

TEST_F(LockedItems, APageWithoutTitleLocksANullTitleAndUnlocksToNull)
{
    // No note is passed either, so both private texts must travel through the blob as JSON null
    // and come back unset, not as empty strings.
    const Item item = await(repo().addLocked(collection.id(), pages.url("/untitled"), password));
    EXPECT_EQ(await(repo().unlock(item, password)), content(nullptr, nullptr, Json::array()));
    const Item opened = await(repo().unlockItemPermanently(item, password));
    EXPECT_FALSE(opened.isLocked());
    EXPECT_FALSE(opened.title());
    EXPECT_FALSE(opened.note());
    EXPECT_FALSE(opened.encryptedBlob());
}

TEST_F(LockedItems, LockThenPermanentUnlockRestoresTitleNoteAndHighlights)
{
    const Item saved = await(repo().addUnlocked(collection.id(), pages.url("/page"), QStringLiteral("줄 하나\n줄 둘"),
                                                {"tag"}));
    // One plain string and one object, so both shapes of highlight have to survive the round trip.
    const Json highlights = Json::parse(R"(["문장 하나", {"text": "둘", "color": "#FFEE00"}])");
    Json values = Json::object();
    values["highlights"] = highlights;
    // The highlights are written straight to the table, which leaves the Item in saved out of
    // date; the reload below picks them up before locking.
    await(app->client().from(QStringLiteral("items")).update(values).eq(QStringLiteral("id"), saved.id()).execute());
    const Item before = reload(saved);

    const Item locked = await(repo().lockItem(before, password));
    EXPECT_EQ(reload(locked), locked);
    EXPECT_TRUE(locked.isLocked());
    EXPECT_FALSE(locked.title());
    EXPECT_FALSE(locked.note());
    EXPECT_EQ(locked.highlights(), Json::array());
    EXPECT_EQ(locked.url(), before.url());
    EXPECT_EQ(locked.description(), before.description());
    EXPECT_EQ(locked.thumbnailUrl(), before.thumbnailUrl());
    EXPECT_EQ(locked.siteName(), before.siteName());
    EXPECT_EQ(locked.tags(), before.tags());
    // Locked items are never found.
    EXPECT_TRUE(await(repo().search(QStringLiteral("비밀"))).isEmpty());

    const Item opened = await(repo().unlockItemPermanently(locked, password));
    EXPECT_FALSE(opened.isLocked());
    EXPECT_FALSE(opened.encryptedBlob());
    EXPECT_EQ(opened.title(), before.title());
    EXPECT_EQ(opened.note(), before.note());
    EXPECT_EQ(opened.highlights(), highlights);
    EXPECT_EQ(reload(opened), opened);

    // A new lock may use another password.
    const Item relocked = await(repo().lockItem(opened, QStringLiteral("다른 암호")));
    EXPECT_EQ(await(repo().unlock(relocked, QStringLiteral("다른 암호")))["title"], "비밀 제목");
}

TEST_F(LockedItems, WrongPasswordsAndWrongStatesWriteNothing)
{
    const Item locked = await(repo().addLocked(collection.id(), pages.url("/page"), password, QStringLiteral("메모")));
    const QString wrong = QStringLiteral("EncryptionException: Wrong password or tampered data");
    // The added space shows that the password is compared exactly, without trimming.
    EXPECT_EQ(failure<EncryptionException>(repo().unlock(locked, password + " ")), wrong);
    EXPECT_EQ(failure<EncryptionException>(repo().unlockItemPermanently(locked, QStringLiteral("x"))), wrong);
    EXPECT_EQ(reload(locked), locked);

    // An already locked item holds blanks in its columns: locking it again is refused.
    EXPECT_EQ(failure<StateError>(repo().lockItem(locked, QStringLiteral("x"))),
              QStringLiteral("Bad state: 이미 잠긴 항목입니다"));
    EXPECT_EQ(reload(locked), locked);
    EXPECT_EQ(await(repo().unlock(reload(locked), password))["note"], "메모");

    // The opposite state: an item that was never locked refuses both ways of unlocking, whatever
    // the password.
    const Item open = await(repo().addUnlocked(collection.id(), pages.url("/page")));
    EXPECT_EQ(failure<StateError>(repo().unlock(open, password)), QStringLiteral("Bad state: 잠긴 항목이 아닙니다"));
    EXPECT_EQ(failure<StateError>(repo().unlockItemPermanently(open, password)),
              QStringLiteral("Bad state: 잠긴 항목이 아닙니다"));
    EXPECT_EQ(reload(open), open);
}

TEST_F(LockedItems, ABlobWhoseHighlightsAreNotAListIsNotWrittenBack)
{
    const Item locked = await(repo().addLocked(collection.id(), pages.url("/page"), password));
    Json values = Json::object();
    // Encrypted with the right password, so decryption succeeds and only the shape of the content,
    // a string where a list belongs, can make the unlock fail.
    values["encrypted_blob"] = await(EncryptionService::encrypt(password, content("t", "n", "not a list"))).toStdString();
    await(app->client().from(QStringLiteral("items")).update(values).eq(QStringLiteral("id"), locked.id()).execute());
    // This read, taken after the direct update, is the state the row must still have once the
    // unlock has thrown.
    const Item odd = reload(locked);
    EXPECT_THROW(await(repo().unlockItemPermanently(odd, password)), FormatException);
    EXPECT_EQ(reload(locked), odd);
}
