// The sign-in and sign-up controllers against localbase: address and consent
// checks, the one-time code round trip, the demo account, refusals and an
// unreachable backend.
#include "features/auth/sign_in_controller.h"
#include "features/auth/sign_up_controller.h"

#include "screens/screen_support.h"

#include <QTcpServer>

#include <gtest/gtest.h>

using namespace kepto;
using namespace kepto::test;

namespace {

const QString kInvalidEmail = QStringLiteral("올바른 이메일을 입력해주세요");

// The expected info line repeats the address as the controller holds it: blanks trimmed, letter
// case untouched.
QString sentInfo(const QString& email)
{
    return email + QStringLiteral(" 으로\n6자리 인증코드를 보냈어요");
}

// Asks the mailbox anew on each call, so the number is true only for that moment. A test that
// expects mail from a request it did not await has to poll, as the one with the deleted controller
// does.
int mailCount(const QString& email)
{
    QNetworkAccessManager nam;
    return int(await(mailboxMessages(nam, LocalbaseEnv::load(), email)).size());
}

// Starts signed out. The world is built before SetUp runs, and every controller made in a test
// body points into it, so the controller goes first and the world after it.
class AuthScreens : public ::testing::Test {
protected:
    // Environment variables belong to the process and outlive a test, so a demo account set by one
    // test would otherwise still be in force for the next one.
    void SetUp() override
    {
        // No demo account unless a test sets one.
        qputenv("DEMO_EMAIL", "");
        qputenv("DEMO_PASSWORD", "");
    }

    ScreenWorld world{false};
    LocalbaseEnv env = LocalbaseEnv::load();
    bool signedIn() { return world.supabase().currentUser().has_value(); }
};

// The parameters are built before any test runs, so a row cannot carry a fresh address itself. It
// carries a placeholder, which the test body replaces.
struct AddressCase {
    const char* name;
    QString email; // "{unique}" stands for a fresh valid address
    bool agreed;
    QString error;
};

// GoogleTest finds this by argument type and prints the case name in a failure; without it the
// struct would appear as raw bytes.
void PrintTo(const AddressCase& c, std::ostream* os)
{
    *os << c.name;
}

class SignInAddressCheck : public AuthScreens, public ::testing::WithParamInterface<AddressCase> {};

TEST_P(SignInAddressCheck, RefusesBeforeSendingAnything)
{
    const AddressCase& c = GetParam();
    const QString fresh = uniqueEmail(QStringLiteral("nosend"));
    SignInController controller;
    controller.setServices(&world.services);
    // The parameter is const and replace() works in place, hence the copy.
    controller.setEmail(QString(c.email).replace(QStringLiteral("{unique}"), fresh));
    controller.setAgreed(c.agreed);

    await(controller.sendCodeAndWait());

    EXPECT_EQ(controller.errorText(), c.error);
    EXPECT_FALSE(controller.codeSent());
    EXPECT_FALSE(controller.busy());
    EXPECT_TRUE(controller.infoMessage().isEmpty());
    // Only the placeholder row has an address that could have received mail, so only there does an
    // empty mailbox prove that nothing was sent.
    if (c.email.contains(QStringLiteral("{unique}"))) {
        EXPECT_EQ(mailCount(fresh), 0);
    }
}

// The InvalidWithoutConsent row fixes the order of the checks: with both faults present the
// address error wins, and consent is asked for only once the address passes. Case names become
// part of the test names, so they have to be unique and stay plain letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Table, SignInAddressCheck,
    ::testing::Values(AddressCase{"Empty", QString(), true, kInvalidEmail},
                      AddressCase{"Blank", QStringLiteral("   "), true, kInvalidEmail},
                      AddressCase{"NoAt", QStringLiteral("user.example.com"), true, kInvalidEmail},
                      AddressCase{"NoDot", QStringLiteral("user@localhost"), true, kInvalidEmail},
                      AddressCase{"InvalidWithoutConsent", QStringLiteral("user"), false, kInvalidEmail},
                      AddressCase{"ValidWithoutConsent", QStringLiteral("{unique}"), false,
                                  QStringLiteral("약관 및 개인정보 처리방침에 동의해주세요")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AuthScreens, CodeRoundTripSignsInAndGoesHome)
{
    const QString email = uniqueEmail(QStringLiteral("signin"));
    SignInController controller;
    controller.setServices(&world.services);
    // Blanks and a tab around the address must be gone by the time it is shown, mailed to and
    // stored; the checks below all compare with the bare address.
    controller.setEmail(QStringLiteral("  ") + email + QStringLiteral("\t "));
    controller.setAgreed(true);

    await(controller.sendCodeAndWait());
    ASSERT_TRUE(controller.codeSent()) << controller.errorText().toStdString();
    EXPECT_EQ(controller.infoMessage(), sentInfo(email));
    EXPECT_TRUE(controller.errorText().isEmpty());
    EXPECT_FALSE(controller.busy());
    // Fetched before the failed attempts on purpose: the same code has to work after them.
    const QString code = mailedCode(env, email);

    // Five characters fail on length alone and get a text of their own, different from the one for
    // a refused code.
    controller.setCode(QStringLiteral("12345"));
    await(controller.verifyCodeAndWait());
    EXPECT_EQ(controller.errorText(), QStringLiteral("6자리 코드를 입력해주세요"));

    // Six letters go to the backend as they are; the refusal keeps the info line.
    controller.setCode(QStringLiteral("abcdef"));
    await(controller.verifyCodeAndWait());
    EXPECT_EQ(controller.errorText(), QStringLiteral("코드가 틀렸거나 만료됐어요. 다시 받아주세요"));
    EXPECT_EQ(controller.infoMessage(), sentInfo(email));
    EXPECT_TRUE(controller.codeSent());
    EXPECT_FALSE(controller.busy());
    EXPECT_FALSE(signedIn());

    // Eight characters with the blanks, six without: the length counts after trimming, otherwise a
    // pasted code would be turned down.
    controller.setCode(QStringLiteral(" ") + code + QStringLiteral(" "));
    await(controller.verifyCodeAndWait());
    EXPECT_TRUE(signedIn());
    EXPECT_EQ(world.supabase().currentUser()->email, email);
    EXPECT_EQ(world.router.location(), QStringLiteral("/"));
    EXPECT_FALSE(controller.busy());
}

TEST_F(AuthScreens, ResendRunsTheWholeRequestAndBackToEmailResets)
{
    const QString email = uniqueEmail(QStringLiteral("resend"));
    SignInController controller;
    controller.setServices(&world.services);
    controller.setEmail(email);
    controller.setAgreed(true);
    await(controller.sendCodeAndWait());
    ASSERT_TRUE(controller.codeSent());

    // The backend allows one mail a minute per address: its refusal is shown as it is.
    controller.setCode(QStringLiteral("123"));
    // The second request comes within the minute, so it is certain to be refused. The user stays
    // on the code step and keeps the digits typed so far, but the info line goes, since no new
    // mail was sent.
    await(controller.sendCodeAndWait());
    EXPECT_TRUE(controller.errorText().startsWith(QStringLiteral("For security purposes")))
        << controller.errorText().toStdString();
    EXPECT_TRUE(controller.infoMessage().isEmpty());
    EXPECT_TRUE(controller.codeSent());
    EXPECT_EQ(controller.code(), QStringLiteral("123"));
    EXPECT_FALSE(controller.busy());
    // Still the first mail only.
    EXPECT_EQ(mailCount(email), 1);

    // Going back drops the code and both messages but keeps the address and the consent, so the
    // user can correct the address without starting over.
    controller.backToEmail();
    EXPECT_FALSE(controller.codeSent());
    EXPECT_TRUE(controller.code().isEmpty());
    EXPECT_TRUE(controller.errorText().isEmpty());
    EXPECT_TRUE(controller.infoMessage().isEmpty());
    EXPECT_EQ(controller.email(), email);
    EXPECT_TRUE(controller.agreed());
}

TEST_F(AuthScreens, DemoAddressSignsInWithThePassword)
{
    // A confirmed account with a password, made on another installation.
    const QString demo = uniqueEmail(QStringLiteral("demo"));
    const QString password = QStringLiteral("demo pass 42");
    {
        auto other = connectedInstallation(env);
        await(other->supabase->signUp(demo, password));
        await(other->supabase->verifyEmailCode(demo, mailedCode(env, demo)));
    }
    qputenv("DEMO_EMAIL", demo.toUtf8());
    qputenv("DEMO_PASSWORD", "wrong password");
    SignInController controller;
    controller.setServices(&world.services);
    controller.setEmail(demo);

    // The demo account does not get around consent: nothing has been agreed to yet, and the usual
    // text appears.
    await(controller.sendCodeAndWait());
    EXPECT_EQ(controller.errorText(), QStringLiteral("약관 및 개인정보 처리방침에 동의해주세요"));

    controller.setAgreed(true);
    await(controller.sendCodeAndWait());
    // The backend's own words, unlike the app's texts for the code path.
    EXPECT_EQ(controller.errorText(), QStringLiteral("Invalid login credentials"));
    EXPECT_FALSE(signedIn());
    EXPECT_FALSE(controller.busy());

    // The same controller picks up the new value, so the variables are read at each send and not
    // kept from an earlier one.
    qputenv("DEMO_PASSWORD", password.toUtf8());
    await(controller.sendCodeAndWait());
    EXPECT_TRUE(signedIn());
    EXPECT_EQ(world.router.location(), QStringLiteral("/"));
    // The password route signs in directly and never enters the code step.
    EXPECT_FALSE(controller.codeSent());
    EXPECT_FALSE(controller.busy());
    EXPECT_EQ(mailCount(demo), 1); // only the sign-up mail
}

TEST_F(AuthScreens, DemoAddressInOtherLetterCaseTakesTheCodePath)
{
    const QString demo = uniqueEmail(QStringLiteral("democase"));
    qputenv("DEMO_EMAIL", demo.toUtf8());
    qputenv("DEMO_PASSWORD", "irrelevant");
    SignInController controller;
    controller.setServices(&world.services);
    // The match with DEMO_EMAIL is case-sensitive. An upper-cased address is an ordinary one: a
    // code is mailed and the password is not tried.
    controller.setEmail(demo.toUpper());
    controller.setAgreed(true);

    await(controller.sendCodeAndWait());
    EXPECT_TRUE(controller.codeSent()) << controller.errorText().toStdString();
    EXPECT_EQ(controller.infoMessage(), sentInfo(demo.toUpper()));
    EXPECT_FALSE(signedIn());
    // Counted under the lower-case address although the mail was requested for the upper-case one;
    // both lead to the same mailbox.
    EXPECT_EQ(mailCount(demo), 1);
}

TEST_F(AuthScreens, UnreachableBackendShowsTheSendFailure)
{
    // Listening for a moment makes the system hand out a free port. Once the probe is closed
    // nobody answers there, and a connection is refused at once instead of running into a timeout.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();
    QTemporaryDir dir;
    SupabaseOptions options;
    options.env = EnvFile::Values{{QStringLiteral("SUPABASE_URL"), QStringLiteral("http://127.0.0.1:%1").arg(port)},
                                  {QStringLiteral("SUPABASE_ANON_KEY"), env.anonKey}};
    options.sessionFile = dir.filePath(QStringLiteral("session.json"));
    SupabaseService offline(options);
    await(offline.init());
    // Only the two services this path needs are given; the rest keep their defaults. It is
    // declared after the backend and before the controller, so each object outlives the one that
    // points to it.
    AppServices services({.supabase = &offline, .router = &world.router});
    SignInController controller;
    controller.setServices(&services);
    controller.setEmail(uniqueEmail(QStringLiteral("offline")));
    controller.setAgreed(true);

    await(controller.sendCodeAndWait());
    EXPECT_EQ(controller.errorText(), QStringLiteral("코드 발송에 실패했어요. 잠시 후 다시 시도해주세요"));
    EXPECT_FALSE(controller.codeSent());
    EXPECT_FALSE(controller.busy());

    // Anything but a refusal of the code shows nothing.
    controller.setCode(QStringLiteral("123456"));
    await(controller.verifyCodeAndWait());
    EXPECT_TRUE(controller.errorText().isEmpty());
    EXPECT_FALSE(controller.busy());
}

TEST_F(AuthScreens, ControllerGoneBeforeTheReplyIsLeftAlone)
{
    const QString email = uniqueEmail(QStringLiteral("gone"));
    // On the heap so that it can be deleted while the request is under way. sendCode returns
    // without waiting, and busy() shows that the work has begun.
    auto* controller = new SignInController;
    controller->setServices(&world.services);
    controller->setEmail(email);
    controller->setAgreed(true);
    controller->sendCode();
    EXPECT_TRUE(controller->busy());
    delete controller;
    // The mail proves that the request went through without its controller. Waiting also runs the
    // event loop, so the reply arrives while the object is gone and must not touch it.
    EXPECT_TRUE(waitUntil([&] { return mailCount(email) == 1; }));
}

TEST_F(AuthScreens, SignUpNeedsConsentAndSendsNothingWithout)
{
    const QString email = uniqueEmail(QStringLiteral("noconsent"));
    SignUpController controller;
    controller.setServices(&world.services);
    controller.setEmail(email);
    // Address and password are both acceptable, so the missing consent is the only reason left to
    // refuse.
    controller.setPassword(QStringLiteral("long enough 1"));

    await(controller.signUpAndWait());
    EXPECT_EQ(controller.errorText(), QStringLiteral("약관 및 개인정보 처리방침에 동의해야 가입할 수 있어요"));
    EXPECT_FALSE(controller.busy());
    EXPECT_EQ(mailCount(email), 0);
}

TEST_F(AuthScreens, SignUpAcceptedAsksForTheMailAndGoesToSignIn)
{
    const QString email = uniqueEmail(QStringLiteral("joined"));
    // Starts on the sign-up page, so that ending on the sign-in page shows a real move.
    world.router.navigate(QStringLiteral("/auth/sign-up"));
    SignUpController controller;
    controller.setServices(&world.services);
    controller.setEmail(QStringLiteral(" ") + email + QStringLiteral(" "));
    // The address is trimmed, the password is not: blanks at its ends are part of it.
    controller.setPassword(QStringLiteral(" spaces kept "));
    controller.setAgreed(true);

    await(controller.signUpAndWait());
    EXPECT_TRUE(controller.errorText().isEmpty());
    EXPECT_EQ(world.notices.shown, QStringList{QStringLiteral("가입 메일을 확인해주세요")});
    EXPECT_EQ(world.router.location(), QStringLiteral("/auth/sign-in"));
    EXPECT_FALSE(controller.busy());

    // The password went over exactly as typed.
    auto other = connectedInstallation(env);
    await(other->supabase->verifyEmailCode(email, mailedCode(env, email)));
    // Verifying the code confirms the account and signs in. Signing out first makes the next
    // sign-in depend on the password alone.
    await(other->supabase->signOut());
    await(other->supabase->signInWithPassword(email, QStringLiteral(" spaces kept ")));
    EXPECT_TRUE(other->supabase->currentUserId().has_value());
}

TEST_F(AuthScreens, SignUpRefusedShowsTheBackendsMessage)
{
    world.router.navigate(QStringLiteral("/auth/sign-up"));
    SignUpController controller;
    controller.setServices(&world.services);
    controller.setEmail(uniqueEmail(QStringLiteral("short")));
    // Three characters are not stopped by the controller. The backend decides on the length and
    // its message is shown unchanged; the user stays on the page with the password still in the
    // field.
    controller.setPassword(QStringLiteral("abc"));
    controller.setAgreed(true);

    await(controller.signUpAndWait());
    EXPECT_EQ(controller.errorText(), QStringLiteral("Password should be at least 6 characters."));
    EXPECT_TRUE(world.notices.shown.isEmpty());
    EXPECT_EQ(world.router.location(), QStringLiteral("/auth/sign-up"));
    EXPECT_FALSE(controller.busy());
    EXPECT_EQ(controller.password(), QStringLiteral("abc"));
}

TEST_F(AuthScreens, LegalLinksOpenTheStoragePages)
{
    SignInController signIn;
    signIn.setServices(&world.services);
    SignUpController signUp;
    signUp.setServices(&world.services);
    // Unset, the pages would be bare local paths.
    qputenv("LEGAL_BASE_URL", "");
    signIn.openTerms();
    signUp.openPrivacy();
    EXPECT_TRUE(world.urlOpener.opened.isEmpty());

    // Both controllers look the base address up when a link is opened, so setting it now is
    // enough.
    qputenv("LEGAL_BASE_URL", "http://127.0.0.1:54321");
    signIn.openTerms();
    signIn.openPrivacy();
    signUp.openTerms();
    signUp.openPrivacy();

    const QUrl terms(QStringLiteral("http://127.0.0.1:54321/storage/v1/object/public/legal/terms.html"));
    const QUrl privacy(QStringLiteral("http://127.0.0.1:54321/storage/v1/object/public/legal/privacy.html"));
    // Compares order and number too, so a page opened twice or by the earlier calls would fail
    // here. Nothing is awaited: the recording opener appends the address as soon as it is called.
    EXPECT_EQ(world.urlOpener.opened, (QList<QUrl>{terms, privacy, terms, privacy}));
}

} // namespace
