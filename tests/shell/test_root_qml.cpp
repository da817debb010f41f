/*
 * Drives the QML root window offscreen through a real Router, ThemeController and Preferences. The
 * tests change the router, the theme or the dialog and notice hosts, let the view settle, and then
 * read the result back from the screen stack and its items. Input goes the other way too: invoking
 * a button, a dialog's answer or a screen's back must reach the router or complete the awaiting
 * coroutine. Transitions and dialogs take event loop time, so checks follow settle() or a bounded
 * wait.
 */
#include "core/router.h"
#include "theme/theme_controller.h"
#include "services/preferences.h"
#include "shell/qml_root.h"
#include "support/await.h"
#include "support/quick_items.h"

#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace kepto;

namespace {

// The QML root over real services, offscreen.
class Root : public testing::Test {
protected:
    // Loads the window, marks it started and then shows it. A fatal failure here keeps the test
    // body from running, so the tests may use window and stack without checking them.
    void SetUp() override
    {
        window = qml.load();
        ASSERT_NE(window, nullptr);
        window->setProperty("started", true);
        window->show();
        stack = window->property("screens").value<QQuickItem*>();
        ASSERT_NE(stack, nullptr);
    }

    QQuickItem* top() const { return stack->property("currentItem").value<QQuickItem*>(); }
    // An empty map when the stack has no current item, so a comparison fails instead of
    // dereferencing null.
    QVariantMap topRoute() const { return top() ? top()->property("route").toMap() : QVariantMap(); }
    int depth() const { return stack->property("depth").toInt(); }
    // Waits for the view to settle (transitions end); no timing is asserted.
    void settle() { (void)QTest::qWaitFor([this] { return !stack->property("busy").toBool(); }, 3000); }

    // The open request dialog the view made, once it shows.
    QObject* waitForDialog(const char* flag)
    {
        // Looks for an object that has a requestId and whose given flag is true. The flag chooses
        // the kind of dialog: "visible" for a shown one, "password" for the password prompt. If
        // several match, the last one wins; after three seconds the result is null, which callers
        // must assert on.
        QObject* dialog = nullptr;
        (void)QTest::qWaitFor([&] {
            for (QObject* object : window->findChildren<QObject*>())
                if (object->property("requestId").isValid() && object->property(flag).toBool())
                    dialog = object;
            return dialog != nullptr;
        }, 3000);
        return dialog;
    }

    // An item of the top screen by object name (repeated items have no QObject parent).
    QQuickItem* find(const QString& name) const { return test::findItem(top(), name); }

    // The order of these members is a dependency chain: preferences needs the directory, the theme
    // controller needs the preferences, and the QML root takes pointers to all its services.
    // Destruction runs backwards, so the root goes first while everything it points to still
    // exists.
    QTemporaryDir dir;
    Preferences preferences{dir.filePath("preferences.json")};
    ThemeController themeController{preferences};
    // The router asks for this through its callback, so a test can sign out midway by changing the
    // flag.
    bool signedIn = true;
    Router router{[this] { return signedIn; }};
    QmlRoot qml{{.router = &router, .theme = &themeController, .preferences = &preferences}};
    // References into qml, so they must be declared after it.
    DialogHost& dialogs = qml.dialogs();
    NoticeHost& notices = qml.notices();
    ThemeBridge& theme = qml.theme();
    QQuickWindow* window = nullptr;
    QQuickItem* stack = nullptr;
};

} // namespace

TEST_F(Root, ShowsTheRoutersLocationInTheFrameTitledKepto)
{
    EXPECT_EQ(window->title(), "Kepto");
    EXPECT_EQ(depth(), 1);
    EXPECT_EQ(topRoute()["screen"], "HomeScreen");
    EXPECT_EQ(window->color(), QColor("#F5F5F7"));
}

TEST_F(Root, UnknownLocationShowsTheErrorPageWhoseHomeButtonLeadsHome)
{
    router.navigate("/nowhere");
    settle();
    EXPECT_EQ(topRoute()["screen"], "NotFound");
    auto* error = find("errorText");
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->property("text").toString(), "no routes for location: /nowhere");
    EXPECT_EQ(top()->property("title").toString(), "Page Not Found");

    auto* home = find("homeButton");
    ASSERT_NE(home, nullptr);
    QMetaObject::invokeMethod(home, "clicked");
    settle();
    EXPECT_EQ(router.location(), "/");
    EXPECT_EQ(topRoute()["screen"], "HomeScreen");
}

TEST_F(Root, SignedOutHomeButtonEndsOnSignIn)
{
    router.navigate("/nowhere");
    // Changed only after the error page's location was taken, so it is the home button's own
    // navigation that meets the signed-out state and is sent to sign-in.
    signedIn = false;
    settle();
    QMetaObject::invokeMethod(find("homeButton"), "clicked");
    settle();
    EXPECT_EQ(router.location(), "/auth/sign-in");
    EXPECT_EQ(topRoute()["screen"], "SignInScreen");
}

TEST_F(Root, ScreensOpenedOnTopStayAliveAndCloseBack)
{
    router.open("/settings");
    settle();
    // Kept to compare identity later: popping must reveal this very instance, with whatever state
    // it holds, not a newly built settings screen.
    QQuickItem* settings = top();
    router.open("/theme");
    settle();
    EXPECT_EQ(depth(), 3);
    EXPECT_EQ(topRoute()["screen"], "ThemeCustomizerScreen");
    router.pop();
    settle();
    EXPECT_EQ(depth(), 2);
    EXPECT_EQ(top(), settings);
}

TEST_F(Root, ThemeChangeKeepsTheLocationAndTheStack)
{
    router.open("/collection/abc");
    settle();
    router.open("/item/i1");
    settle();
    QList<QQuickItem*> before;
    // Records each screen on the stack, bottom first, so the check after the theme change can show
    // that none was rebuilt, including those covered by others.
    for (int i = 0; i < depth(); ++i) {
        QQuickItem* screen = nullptr;
        QMetaObject::invokeMethod(stack, "get", Q_RETURN_ARG(QQuickItem*, screen), Q_ARG(int, i));
        before.append(screen);
    }
    QQuickItem* item = top();

    themeController.setPreset(AppMood::midnight);
    // Lets queued updates run first, so a rebuild triggered by the theme change would already have
    // happened when the stack is compared.
    QCoreApplication::processEvents();

    EXPECT_TRUE(theme.dark());
    EXPECT_EQ(window->color(), QColor("#0E1420"));
    EXPECT_EQ(depth(), 3);
    EXPECT_EQ(top(), item);
    for (int i = 0; i < depth(); ++i) {
        QQuickItem* screen = nullptr;
        QMetaObject::invokeMethod(stack, "get", Q_RETURN_ARG(QQuickItem*, screen), Q_ARG(int, i));
        EXPECT_EQ(screen, before[i]);
    }
    EXPECT_EQ(router.location(), "/item/i1");
    EXPECT_EQ(topRoute()["params"].toMap()["id"], "i1");
}

TEST_F(Root, TheSaveScreenGetsItsLocationParametersDecoded)
{
    // The %26 must become an ampersand inside the link. Decoding before splitting the query would
    // cut the link there and lose its last part.
    router.navigate("/save?collection=c%2F1&url=https%3A%2F%2Fexample.com%2F%3Fa%3D1%26b");
    settle();
    EXPECT_EQ(topRoute()["screen"], "SaveSheetScreen");
    // The controller is looked up as a plain QObject, since find() returns only visual items.
    auto* controller = top() ? top()->findChild<QObject*>("saveSheetController") : nullptr;
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->property("routeUrl").toString(), "https://example.com/?a=1&b");
    EXPECT_EQ(controller->property("routeCollection").toString(), "c/1");
    EXPECT_EQ(controller->property("chosenCollection").toString(), "c/1");
    auto* address = find("addressField");
    ASSERT_NE(address, nullptr);
    EXPECT_EQ(address->property("text").toString(), "https://example.com/?a=1&b");
}

TEST_F(Root, BackFromALoneScreenGoesHome)
{
    router.navigate("/save?url=https%3A%2F%2Fexample.com%2F");
    settle();
    // navigate() leaves the screen alone on the stack, so there is nothing beneath it to pop;
    // going back has to lead home instead.
    ASSERT_EQ(router.depth(), 1);
    ASSERT_NE(top(), nullptr);
    EXPECT_TRUE(top()->property("hasWayBack").toBool());
    // The argument is untyped on the QML side, so it has to be passed as a QVariant for the call
    // to match.
    QMetaObject::invokeMethod(top(), "back", Q_ARG(QVariant, QVariant()));
    settle();
    EXPECT_EQ(router.location(), "/");
    EXPECT_EQ(topRoute()["screen"], "HomeScreen");
}

TEST_F(Root, DialogsAreAnsweredByTheView)
{
    for (const bool accept : {true, false}) {
        // The host is a parameter, not a capture: the lambda is a temporary that is gone while its
        // coroutine still waits for the answer, and captures would go with it. The reference lives
        // in the coroutine's frame. The task starts at once, which is why a dialog can appear
        // before anything awaits it.
        auto answer = [](DialogHost& host) -> QCoro::Task<bool> {
            co_return co_await host.confirm("삭제할까요?", "되돌릴 수 없어요", "삭제");
        }(dialogs);
        QObject* dialog = waitForDialog("visible");
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->property("title").toString(), "삭제할까요?");
        EXPECT_EQ(dialog->property("confirmLabel").toString(), "삭제");
        // Becomes null when the dialog is destroyed, which lets the test detect the cleanup
        // without touching a dead object.
        QPointer<QObject> shown(dialog);
        QMetaObject::invokeMethod(dialog, accept ? "accept" : "reject");
        EXPECT_EQ(test::await(std::move(answer)), accept);
        // The view drops the dialog once it has closed.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !shown; }, 3000));
    }
    EXPECT_EQ(dialogs.pendingCount(), 0);
}

// The dialog shapes the screens ask for: a red filled yes, a prefilled
// multi-line text, and a one-line field where Enter is not an answer.
TEST_F(Root, DialogShapesAreShownAsAsked)
{
    auto destructive = dialogs.ask(ConfirmRequest{.title = "계정 삭제", .message = "정말 삭제할까요?",
                                                  .confirmLabel = "계정 삭제", .destructive = true});
    QObject* dialog = waitForDialog("visible");
    ASSERT_NE(dialog, nullptr);
    QQuickItem* filled = nullptr;
    // The title and the confirm label have the same text here, so matching on text alone could
    // pick the heading; the fillColor property singles out the button.
    for (auto* item : dialog->findChildren<QQuickItem*>())
        if (item->property("fillColor").isValid() && item->isVisible() && item->property("text") == "계정 삭제")
            filled = item;
    ASSERT_NE(filled, nullptr);
    EXPECT_EQ(filled->property("fillColor").value<QColor>(), theme.error());
    QMetaObject::invokeMethod(filled, "clicked");
    EXPECT_TRUE(test::await(std::move(destructive)));

    auto note = dialogs.ask(TextRequest{.title = "메모 편집", .hint = "메모를 입력하세요", .text = "첫 줄",
                                        .confirmLabel = "저장", .lines = 5});
    dialog = waitForDialog("visible");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->property("text").toString(), "첫 줄");
    EXPECT_EQ(dialog->property("lines").toInt(), 5);
    // The outer spaces and the line break must come back exactly as entered: the dialog does not
    // trim its text.
    dialog->setProperty("text", "  첫 줄\n둘째 줄 ");
    QMetaObject::invokeMethod(dialog, "accept");
    EXPECT_EQ(test::await(std::move(note)), std::optional<QString>("  첫 줄\n둘째 줄 "));

    auto name = dialogs.ask(TextRequest{.title = "새 컬렉션", .hint = "예: 웨딩영감", .confirmLabel = "만들기",
                                        .enterConfirms = false});
    dialog = waitForDialog("visible");
    ASSERT_NE(dialog, nullptr);
    // Without focus in the field the key press would go elsewhere, and the dialog would stay open
    // for the wrong reason.
    QTRY_VERIFY_WITH_TIMEOUT(window->activeFocusItem() && window->activeFocusItem()->inherits("QQuickTextInput"), 3000);
    QTest::keyClick(window, Qt::Key_Return);
    // Gives a mistaken close time to happen before visibility is checked.
    QTest::qWait(50);
    EXPECT_TRUE(dialog->property("visible").toBool());
    QMetaObject::invokeMethod(dialog, "reject");
    // Rejecting gives no value at all, which differs from accepting an empty text.
    EXPECT_EQ(test::await(std::move(name)), std::nullopt);
    EXPECT_EQ(dialogs.pendingCount(), 0);
}

TEST_F(Root, PasswordDialogHandsBackTheText)
{
    auto answer = dialogs.askPassword("잠금 해제");
    QObject* dialog = waitForDialog("password");
    ASSERT_NE(dialog, nullptr);
    dialog->setProperty("text", "s3cret!");
    QMetaObject::invokeMethod(dialog, "accept");
    EXPECT_EQ(test::await(std::move(answer)), std::optional<QString>("s3cret!"));
}

TEST_F(Root, NoticeShowsItsText)
{
    notices.show("저장했어요");
    QObject* bar = nullptr;
    // Searches from the window because find() covers only the top screen. The text and the showing
    // flag are read without waiting, so show() must reach the bar at once.
    for (QObject* object : window->findChildren<QObject*>())
        if (object->objectName() == "notices")
            bar = object;
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->property("showing").toBool());
    EXPECT_EQ(bar->property("text").toString(), "저장했어요");
}
