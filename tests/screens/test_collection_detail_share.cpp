/*
 * Tests ShareController, which runs the share sheet, and the text rules of its member list. The
 * Sharing fixture owns a fresh collection that is not shared; begin() starts a showing, and for a
 * shared collection it also loads the members, so tests wait in membersSettled before they read
 * the list. Failures are real ones: the controller is given services whose backend refuses
 * connections. The `changed` signal is watched throughout, as it must fire once per accepted
 * change and not at all for a refused one.
 */
#include "screens/screen_support.h"

#include "features/collection_detail/share_controller.h"
#include "repositories/collection_repository.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace kepto;
using namespace kepto::test;

namespace {

// Reads through the title role as a view would, so the order and texts are those on screen.
QStringList memberTitles(ShareController& sheet)
{
    QStringList titles;
    MemberListModel* model = sheet.members();
    for (int row = 0; row < model->rowCount(); ++row)
        titles.append(model->data(model->index(row), MemberListModel::TitleRole).toString());
    return titles;
}

// Idle counts as unsettled too: a wait for the end of loading alone would pass before loading had
// begun. A failed load also settles, so callers check the state themselves.
bool membersSettled(ShareController& sheet)
{
    return waitUntil([&] {
        return sheet.membersState() != ShareController::MembersLoading && sheet.membersState() != ShareController::MembersIdle;
    });
}

// A backend that does not answer: every request fails as a lost connection does.
std::unique_ptr<Installation> deadInstallation()
{
    // Only the address changes; the other settings stay those of localbase. The installation has
    // to outlive any AppServices that point to its backend.
    LocalbaseEnv env = LocalbaseEnv::load();
    env.url = QStringLiteral("http://127.0.0.1:%1").arg(TestHttpServer::closedPort());
    return connectedInstallation(env);
}

// The sheet is declared last and so destroyed first, while the services it points to still exist.
class Sharing : public ::testing::Test {
protected:
    void SetUp() override
    {
        collection = await(CollectionRepository(owner.supabase()).create(QStringLiteral("공유할 것")));
        sheet.setServices(&owner.services);
    }

    ScreenWorld owner;
    Collection collection;
    ShareController sheet;
};

} // namespace

TEST_F(Sharing, TurningSharingOnMovesTheSwitchOnlyAfterTheBackendAccepted)
{
    QSignalSpy changed(&sheet, &ShareController::changed);
    sheet.begin(collection.id(), collection.isShared());
    EXPECT_EQ(sheet.membersState(), ShareController::MembersIdle) << "no member list while not shared";

    sheet.toggleShared(true);
    // Right after the call the sheet is busy and the switch still off: it does not run ahead of
    // the backend.
    EXPECT_TRUE(sheet.busy());
    EXPECT_FALSE(sheet.shared());
    ASSERT_TRUE(waitUntil([&] { return !sheet.busy(); }));
    EXPECT_TRUE(sheet.shared());
    EXPECT_EQ(sheet.message(), QString());
    EXPECT_EQ(changed.count(), 1);
    // Read back from the backend, so the new state is not just the sheet's own.
    EXPECT_TRUE(await(CollectionRepository(owner.supabase()).getById(collection.id())).isShared());

    // The member list follows: the owner alone, without a remove button.
    ASSERT_TRUE(membersSettled(sheet));
    // Turning sharing on loads the members by itself; begin() is not called again.
    EXPECT_EQ(sheet.membersState(), ShareController::MembersReady);
    EXPECT_EQ(memberTitles(sheet), QStringList{owner.installation->email});
    EXPECT_TRUE(sheet.members()->data(sheet.members()->index(0), MemberListModel::OwnerRole).toBool());
}

TEST_F(Sharing, ARefusedChangeShowsItsTextAndLeavesTheSwitch)
{
    // `arrange` runs on a controller that already has working services, and may replace them
    // before it starts the showing.
    struct Case {
        const char* what;
        std::function<void(ShareController&)> arrange;
    };
    ScreenWorld& world = owner;
    auto dead = deadInstallation();
    AppServices deadServices({.supabase = dead->supabase.get(), .router = &world.router});
    const Case cases[] = {
        {"refused by the backend", [](ShareController& s) { s.begin(QStringLiteral("not-a-collection"), false); }},
        {"lost connection", [&](ShareController& s) {
             s.setServices(&deadServices);
             s.begin(collection.id(), false);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new controller per case, so that a message left by one cannot satisfy the next.
        ShareController share;
        share.setServices(&world.services);
        QSignalSpy changed(&share, &ShareController::changed);
        c.arrange(share);
        await(share.toggleSharedAndWait(true));
        EXPECT_FALSE(share.shared());
        EXPECT_FALSE(share.busy());
        EXPECT_FALSE(share.message().isEmpty());
        EXPECT_TRUE(share.messageFailed());
        EXPECT_EQ(changed.count(), 0);
    }
    // Neither attempt reached the real collection, which is still not shared.
    EXPECT_FALSE(await(CollectionRepository(owner.supabase()).getById(collection.id())).isShared());
}

TEST_F(Sharing, InviteBlankUnknownAndKnownAddresses)
{
    // Creating this world signs up a second user, which makes the address a registered one.
    ScreenWorld friendWorld;
    await(CollectionRepository(owner.supabase()).setShared(collection.id(), true));
    QSignalSpy changed(&sheet, &ShareController::changed);
    sheet.begin(collection.id(), true);
    ASSERT_TRUE(membersSettled(sheet));

    // Blank: nothing at all.
    sheet.setEmail(QStringLiteral("  \t "));
    sheet.invite();
    // invite() was not awaited, so not being busy here means that no request was started.
    EXPECT_FALSE(sheet.busy());
    EXPECT_EQ(sheet.message(), QString());

    // Nobody registered: the failure text, the address kept.
    const QString nobody = uniqueEmail(QStringLiteral("nobody"));
    sheet.setEmail(nobody);
    await(sheet.inviteAndWait());
    EXPECT_EQ(sheet.message(), QStringLiteral("해당 이메일의 가입 사용자를 찾을 수 없습니다"));
    EXPECT_TRUE(sheet.messageFailed());
    // Kept so that a typing mistake can be corrected instead of entered again.
    EXPECT_EQ(sheet.email(), nobody);
    EXPECT_FALSE(sheet.busy());
    EXPECT_EQ(changed.count(), 0);

    // A registered user, with blanks around the address: the field empties, the list shows them.
    sheet.setEmail(QStringLiteral(" ") + friendWorld.installation->email + QStringLiteral(" "));
    sheet.invite();
    EXPECT_TRUE(sheet.busy());
    ASSERT_TRUE(waitUntil([&] { return !sheet.busy(); }));
    EXPECT_EQ(sheet.message(), QStringLiteral("초대했어요"));
    EXPECT_FALSE(sheet.messageFailed());
    EXPECT_EQ(sheet.email(), QString());
    EXPECT_EQ(changed.count(), 1);
    // The list is loaded again after the invitation has ended, so the end of busy() is not enough
    // and the second row is waited for separately.
    ASSERT_TRUE(waitUntil([&] { return memberTitles(sheet).size() == 2; }));
    EXPECT_TRUE(memberTitles(sheet).contains(friendWorld.installation->email));
}

TEST_F(Sharing, RemoveTakesTheMemberOffAndAFailureLeavesTheList)
{
    ScreenWorld friendWorld;
    CollectionRepository repository(owner.supabase());
    await(repository.inviteMember(collection.id(), friendWorld.installation->email));
    await(repository.setShared(collection.id(), true));
    QSignalSpy changed(&sheet, &ShareController::changed);
    sheet.begin(collection.id(), true);
    ASSERT_TRUE(membersSettled(sheet));
    ASSERT_EQ(sheet.members()->rowCount(), 2);

    // A lost connection: nothing shown, the list as it was.
    auto dead = deadInstallation();
    AppServices deadServices({.supabase = dead->supabase.get()});
    // Replacing the services in the middle of a showing leaves the loaded list alone, which lets
    // the next call fail with two members on display.
    sheet.setServices(&deadServices);
    await(sheet.removeMemberAndWait(friendWorld.installation->userId()));
    EXPECT_EQ(sheet.members()->rowCount(), 2);
    EXPECT_EQ(sheet.membersState(), ShareController::MembersReady);
    EXPECT_EQ(sheet.message(), QString());
    EXPECT_EQ(changed.count(), 0);

    // With the working backend restored, the same call goes through without a new begin().
    sheet.setServices(&owner.services);
    await(sheet.removeMemberAndWait(friendWorld.installation->userId()));
    EXPECT_EQ(changed.count(), 1);
    ASSERT_TRUE(waitUntil([&] { return sheet.members()->rowCount() == 1; }));
    EXPECT_EQ(memberTitles(sheet), QStringList{owner.installation->email});
    // The one left is the owner, who is listed as a member too.
    EXPECT_EQ(await(repository.listMembers(collection.id())).size(), 1);
}

TEST_F(Sharing, AMemberListThatCannotBeLoadedSaysSo)
{
    auto dead = deadInstallation();
    AppServices deadServices({.supabase = dead->supabase.get()});
    sheet.setServices(&deadServices);
    sheet.begin(collection.id(), true);
    ASSERT_TRUE(membersSettled(sheet));
    // A state of its own, so a failed load does not pass for an empty list.
    EXPECT_EQ(sheet.membersState(), ShareController::MembersFailed);
}

TEST_F(Sharing, ANewShowingStartsFresh)
{
    sheet.begin(collection.id(), true);
    sheet.setEmail(QStringLiteral("someone@example.com"));
    await(sheet.inviteAndWait());
    ASSERT_FALSE(sheet.message().isEmpty());
    // The same controller and the same collection: begin() alone clears the message, the address
    // and the switch.
    sheet.begin(collection.id(), false);
    EXPECT_EQ(sheet.message(), QString());
    EXPECT_EQ(sheet.email(), QString());
    EXPECT_FALSE(sheet.shared());
}

TEST(MemberLine, AvatarIsTheFirstGraphemeUpperCased)
{
    struct Case {
        std::optional<QString> name;
        std::optional<QString> email;
        QString avatar;
        QString title;
    };
    const Case cases[] = {
        {QStringLiteral("김민지"), QStringLiteral("mj@example.com"), QStringLiteral("김"), QStringLiteral("김민지")},
        // A decomposed Hangul syllable stays whole.
        {QStringLiteral("\u1112\u1161\u11AB\u1100\u1173\u11AF"), std::nullopt, QStringLiteral("\u1112\u1161\u11AB"),
         QStringLiteral("\u1112\u1161\u11AB\u1100\u1173\u11AF")},
        // A family emoji and a flag: one sequence each.
        {QStringLiteral("👨‍👩‍👧 가족"), std::nullopt, QStringLiteral("👨‍👩‍👧"), QStringLiteral("👨‍👩‍👧 가족")},
        {QStringLiteral("🇰🇷"), std::nullopt, QStringLiteral("🇰🇷"), QStringLiteral("🇰🇷")},
        {QStringLiteral("éva"), std::nullopt, QStringLiteral("É"), QStringLiteral("éva")},
        {QStringLiteral("e\u0301va"), std::nullopt, QStringLiteral("E\u0301"), QStringLiteral("e\u0301va")},
        {std::nullopt, QStringLiteral("mina@example.com"), QStringLiteral("M"), QStringLiteral("mina@example.com")},
        {QString(), QStringLiteral("zed@example.com"), QStringLiteral("Z"), QStringLiteral("zed@example.com")},
        {std::nullopt, std::nullopt, QStringLiteral("?"), QStringLiteral("알 수 없음")},
        {QString(), QString(), QStringLiteral("?"), QStringLiteral("알 수 없음")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        // Taking the first QChar would break several rows. The decomposed syllable is three code
        // units, the flag four, and "e" with a combining accent two, of which the accent must stay
        // on the capital letter.
        EXPECT_EQ(MemberListModel::avatarText(c.name, c.email), c.avatar);
        EXPECT_EQ(MemberListModel::titleText(c.name, c.email), c.title);
    }
}
