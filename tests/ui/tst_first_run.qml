import QtQuick
import QtTest
import Kepto
import KeptoTest

// A new user's first run through the real window: sign in with an e-mailed
// code, meet the hotkey introduction once, arrive home with nothing saved,
// create the first collection.
TestCase {
    id: test
    name: "FirstRun"
    when: windowShown

    property var app: null
    property string email: ""

    function screen() { return app.screens.currentItem }
    function screenName() { return screen() && screen().route ? screen().route.screen : "" }
    function settle() { tryCompare(app.screens, "busy", false, 5000) }
    // Items of the window, popups included (they live in the window's overlay).
    function item(name) {
        let found = null
        tryVerify(() => (found = findChild(screen(), name) || findChild(app.contentItem.parent, name)) !== null,
                  5000, "no item named " + name + " on " + screenName())
        return found
    }
    function type(field, text) {
        mouseClick(field)
        tryVerify(() => field.activeFocus, 5000)
        for (const c of text)
            keyClick(c)
        compare(field.text, text)
    }

    function initTestCase() {
        // Kept across the test functions: they run one after another through one session.
        app = Qt.createComponent("qrc:/Kepto/KeptoApp.qml").createObject(null)
        verify(app !== null)
        app.started = true
        app.show()
        tryVerify(() => app.screens !== null, 5000)
        settle()
        email = TestBackend.uniqueEmail()
    }

    function cleanupTestCase() {
        if (app)
            app.destroy()
    }

    function test_1_signInWithAMailedCode() {
        compare(screenName(), "SignInScreen")
        type(item("emailField"), email)
        mouseClick(item("sendButton"))
        // Consent first: nothing is sent without it.
        tryCompare(item("errorText"), "text", "약관 및 개인정보 처리방침에 동의해주세요")
        compare(TestBackend.latestCode(email), "")

        mouseClick(item("consentBox"))
        mouseClick(item("sendButton"))
        const codeField = item("codeField")
        tryCompare(codeField, "visible", true, 10000)
        tryVerify(() => codeField.activeFocus, 5000)
        const code = TestBackend.latestCode(email)
        compare(code.length, 6)
        for (const c of code)
            keyClick(c)
        keyClick(Qt.Key_Return)
        tryCompare(test, "screenNameNow", "HomeScreen", 15000)
    }
    readonly property string screenNameNow: app && app.screens && app.screens.currentItem && app.screens.currentItem.route
                                            ? app.screens.currentItem.route.screen : ""

    function test_2_homeIntroducesTheHotkeyOnce() {
        const intro = item("hotkeyIntro")
        tryCompare(intro, "visible", true, 10000)
        mouseClick(item("hotkeyIntroOk"))
        tryCompare(intro, "visible", false, 5000)
        tryCompare(item("countLine"), "text", "링크를 한 곳에 모아보세요", 10000)
        verify(item("emptyState").visible)
    }

    function test_3_createTheFirstCollection() {
        // The closing intro may still hold the pointer for a moment.
        const newButton = item("newCollectionButton")
        tryVerify(() => { mouseMove(newButton); return newButton.hovered }, 5000)
        mouseClick(newButton)
        const name = item("nameField")
        tryVerify(() => name.activeFocus, 5000)
        for (const c of "  Reading  ")
            keyClick(c)
        mouseClick(item("iconChoice6"))
        mouseClick(item("createButton"))
        tryVerify(() => item("countLine").text === "컬렉션 1개 · 0개 저장", 15000)
        verify(item("viewBar").visible)
    }
}
