// The settings screen's controller against localbase: the account line, the
// pages it opens, sign-out, and the account deletion with its confirmation,
// cancel and failures; the app section's start at login and quit.
#include "features/settings/settings_controller.h"

#include "platform/autostart.h"
#include "repositories/collection_repository.h"
#include "screens/screen_support.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTcpServer>

#include <gtest/gtest.h>

using namespace kepto;
using namespace kepto::test;

namespace {

const QString kSignIn = QStringLiteral("/auth/sign-in");

// A settings controller in a world of its own. The world is declared first, so it is built before
// the controller and destroyed after it.
struct Settings {
    ScreenWorld world;
    SettingsController controller;

    explicit Settings(bool signedIn = true)
        : world(signedIn)
    {
        // Settings is opened over the home page, so the deletion tests can read a location still
        // at /settings as a user who was not moved away.
        world.router.navigate(QStringLiteral("/"));
        world.router.open(QStringLiteral("/settings"));
        controller.setServices(&world.services);
    }

    bool signedIn() { return world.supabase().currentUser().has_value(); }
    // Asks the backend, not the controller, so the count shows whether a deletion really got
    // there.
    int liveCollections() { return int(await(CollectionRepository(world.supabase()).listMine()).size()); }
    void addCollection() { await(CollectionRepository(world.supabase()).create(QStringLiteral("mine"))); }
};

} // namespace

TEST(SettingsScreen, AccountLineShowsTheAddressOrADash)
{
    Settings signedIn;
    EXPECT_EQ(signedIn.controller.accountLine(), signedIn.world.installation->email);
    Settings signedOut(false);
    EXPECT_EQ(signedOut.controller.accountLine(), QStringLiteral("-"));
}

TEST(SettingsScreen, PagesAndContactGoToTheSystemOpener)
{
    // The environment belongs to the whole process, so both values are unset at the end. A failing
    // ASSERT in between would return before that and leave them to later tests, while EXPECT
    // carries on.
    qputenv("LEGAL_BASE_URL", "https://legal.example");
    qputenv("SUPPORT_EMAIL", "help@kepto.example");
    Settings s;
    s.controller.openTerms();
    s.controller.openPrivacy();
    s.controller.contact();
    EXPECT_EQ(s.world.urlOpener.opened,
              (QList<QUrl>{QUrl(QStringLiteral("https://legal.example/storage/v1/object/public/legal/terms.html")),
                           QUrl(QStringLiteral("https://legal.example/storage/v1/object/public/legal/privacy.html")),
                           QUrl(QStringLiteral("mailto:help@kepto.example"))}));
    EXPECT_EQ(s.controller.supportEmail(), QStringLiteral("help@kepto.example"));
    EXPECT_TRUE(s.world.notices.shown.isEmpty());

    // No browser or mail program could be started: the user is told, not left waiting.
    s.world.urlOpener.succeeds = false;
    s.controller.openPrivacy();
    s.controller.contact();
    // A list of two equal texts: each of the two failed openings gives its own notice, and the
    // earlier successful ones gave none.
    EXPECT_EQ(s.world.notices.shown, QStringList(2, QStringLiteral("링크를 열 수 없어요")));

    s.controller.openTheme();
    EXPECT_EQ(s.world.router.location(), QStringLiteral("/theme"));
    // The theme page lies on top of another page, so there is a way back from it.
    EXPECT_TRUE(s.world.router.canPop());
    qunsetenv("LEGAL_BASE_URL");
    qunsetenv("SUPPORT_EMAIL");
}

TEST(SettingsScreen, SignOutGoesToSignIn)
{
    Settings s;
    await(s.controller.signOutAndWait());
    EXPECT_FALSE(s.signedIn());
    EXPECT_EQ(s.world.router.location(), kSignIn);
    // The same controller is asked again without new services, so the line has to follow the
    // session as it is now.
    EXPECT_EQ(s.controller.accountLine(), QStringLiteral("-"));
}

// One row of the table below: the name becomes part of the test's name, and the answer is what the
// confirmation dialog gives back.
struct DeletionCase {
    const char* name;
    std::optional<QString> answer; // none: cancelled or dismissed
};

// GoogleTest finds this through argument-dependent lookup, so it must stay in the namespace of
// DeletionCase. Without it a failure would print the raw bytes of the parameter.
void PrintTo(const DeletionCase& c, std::ostream* os)
{
    *os << c.name;
}

class AccountDeletion : public ::testing::TestWithParam<DeletionCase> {};

TEST_P(AccountDeletion, AsksFirstAndSendsOnlyOnYes)
{
    const DeletionCase& c = GetParam();
    Settings s;
    // Gives the cancelled case something to lose: a count of 1 afterwards shows that the account's
    // data is still there, which a count of 0 could not.
    s.addCollection();
    // The answer is queued before the call because the dialog is asked during it. Cancelling is
    // queued as well, as an entry without a value.
    s.world.dialogs.answers.push_back(c.answer);

    await(s.controller.deleteAccountAndWait());

    // An ASSERT, because the next line reads the first element and must not run on an empty list.
    ASSERT_EQ(s.world.dialogs.confirms.size(), 1);
    const ConfirmRequest& asked = s.world.dialogs.confirms[0];
    EXPECT_EQ(asked.title, QStringLiteral("계정 삭제"));
    EXPECT_EQ(asked.message, QStringLiteral("계정과 모든 컬렉션·항목이 삭제됩니다.\n30일 안에는 복구 문의가 가능하지만, "
                                            "이후에는 영구 삭제되어 되돌릴 수 없어요.\n\n정말 삭제할까요?"));
    EXPECT_EQ(asked.confirmLabel, QStringLiteral("계정 삭제"));
    EXPECT_EQ(asked.cancelLabel, QStringLiteral("취소"));
    EXPECT_TRUE(asked.destructive) << "a filled red yes";
    EXPECT_FALSE(s.controller.busy());
    EXPECT_TRUE(s.world.notices.shown.isEmpty());
    // Collections are counted only in the cancelled case, since after a confirmed deletion there
    // is no session left to list them with.
    if (c.answer) {
        EXPECT_FALSE(s.signedIn());
        EXPECT_EQ(s.world.router.location(), kSignIn);
    } else {
        EXPECT_TRUE(s.signedIn());
        EXPECT_EQ(s.world.router.location(), QStringLiteral("/settings"));
        EXPECT_EQ(s.liveCollections(), 1) << "nothing was sent";
    }
}

// The last argument names the cases, so one runs as
// Table/AccountDeletion.AsksFirstAndSendsOnlyOnYes/Confirmed. GoogleTest needs these names to be
// unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Table, AccountDeletion,
                         ::testing::Values(DeletionCase{"Confirmed", QStringLiteral("yes")},
                                           DeletionCase{"Cancelled", std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SettingsScreen, DeletionWithoutConnectionKeepsTheUserSignedIn)
{
    Settings online;
    // The same signed-in session, on a backend address nobody answers.
    QTcpServer probe;
    // The system picks a free port, which is noted and closed again, so a connection to it is
    // refused at once instead of waiting for a timeout.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();
    QTemporaryDir dir;
    const QString sessionFile = dir.filePath(QStringLiteral("session.json"));
    // The offline service gets its own copy of the session, so nothing it writes touches the file
    // of the online one. QFile::copy fails if the target exists, which a fresh temporary directory
    // rules out.
    ASSERT_TRUE(QFile::copy(online.world.installation->sessionFile(), sessionFile));
    SupabaseOptions options;
    options.env = EnvFile::Values{{QStringLiteral("SUPABASE_URL"), QStringLiteral("http://127.0.0.1:%1").arg(port)},
                                  {QStringLiteral("SUPABASE_ANON_KEY"), LocalbaseEnv::load().anonKey}};
    options.sessionFile = sessionFile;
    SupabaseService offline(options);
    await(offline.init());
    // The session has to be restored without the backend. If it were not, the deletion would fail
    // for the missing sign-in, as in the next test, and say nothing about the connection.
    ASSERT_TRUE(offline.currentUser().has_value());

    // Only the backend is swapped: router, dialogs and notices are those of the online world, so
    // what this controller does can be read there.
    AppServices services({.supabase = &offline,
                          .router = &online.world.router,
                          .dialogs = &online.world.dialogs,
                          .notices = &online.world.notices});
    SettingsController controller;
    controller.setServices(&services);
    online.world.dialogs.answers.push_back(QStringLiteral("yes"));
    await(controller.deleteAccountAndWait());

    ASSERT_EQ(online.world.notices.shown.size(), 1);
    // Only the start of the notice is compared, since the rest depends on the connection error.
    EXPECT_TRUE(online.world.notices.shown[0].startsWith(QStringLiteral("삭제 실패: ")))
        << online.world.notices.shown[0].toStdString();
    EXPECT_TRUE(offline.currentUser().has_value());
    EXPECT_EQ(online.world.router.location(), QStringLiteral("/settings"));
    EXPECT_FALSE(controller.busy());
}

TEST(SettingsScreen, DeletionWhileSignedOutReportsTheSignInError)
{
    Settings s(false);
    s.world.router.navigate(QStringLiteral("/settings")); // the guard keeps a signed-out user off it
    // A yes is needed to get past the confirmation; the missing sign-in shows up only after it.
    s.world.dialogs.answers.push_back(QStringLiteral("yes"));
    await(s.controller.deleteAccountAndWait());
    EXPECT_EQ(s.world.notices.shown, QStringList{QStringLiteral("삭제 실패: 로그인이 필요합니다")});
}

// The app section: the start-at-login switch shows what the system holds, and
// "종료" ends the application through the same path as the tray menu.
TEST(SettingsScreen, StartAtLoginAndQuit)
{
    QTemporaryDir dir;
    RecordingNotices notices;
    // The test doesn't create the autostart folder itself, so switching on has to work in a
    // directory that starts out empty.
    Autostart autostart(dir.filePath(QStringLiteral("autostart/kepto.desktop")), QStringLiteral("/usr/bin/kepto"));
    int quits = 0;
    AppServices services({.notices = &notices, .autostart = &autostart, .quit = [&quits] { ++quits; }});
    SettingsController controller;
    controller.setServices(&services);
    QSignalSpy changes(&controller, &SettingsController::startAtLoginChanged);

    EXPECT_TRUE(controller.canStartAtLogin());
    EXPECT_FALSE(controller.startAtLogin());
    controller.setStartAtLogin(true);
    EXPECT_TRUE(controller.startAtLogin());
    EXPECT_TRUE(QFile::exists(autostart.entryPath()));
    controller.setStartAtLogin(false);
    EXPECT_FALSE(controller.startAtLogin());
    EXPECT_FALSE(QFile::exists(autostart.entryPath()));
    // One signal for switching on and one for switching off.
    EXPECT_EQ(changes.size(), 2);
    EXPECT_TRUE(notices.shown.isEmpty());

    // A place that cannot be written: told, and the switch stays off.
    QFile blocker(dir.filePath(QStringLiteral("blocked")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The parent of this path is a regular file, so the entry can't be created whatever rights the
    // tests run with; a read-only folder would not stop root.
    Autostart blocked(dir.filePath(QStringLiteral("blocked/kepto.desktop")), QStringLiteral("/usr/bin/kepto"));
    AppServices blockedServices({.notices = &notices, .autostart = &blocked});
    controller.setServices(&blockedServices);
    controller.setStartAtLogin(true);
    EXPECT_FALSE(controller.startAtLogin());
    EXPECT_EQ(notices.shown, QStringList{QStringLiteral("로그인 시 실행을 켜지 못했어요")});

    // The blocked services carry no quit callback, so the first ones are put back before quitting.
    controller.setServices(&services);
    controller.quitApp();
    EXPECT_EQ(quits, 1);
    // Without a system place for it, the switch is not offered.
    AppServices bare(AppServices::Parts{});
    // These services hold neither an autostart nor a quit callback, so quitApp has to return
    // without calling anything: an empty std::function throws when called.
    controller.setServices(&bare);
    EXPECT_FALSE(controller.canStartAtLogin());
    EXPECT_NO_THROW(controller.quitApp());
}
