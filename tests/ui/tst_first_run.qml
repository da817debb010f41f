import QtQuick
import QtTest
import Kepto
import KeptoTest

// A new user's first run through the real window: sign in with an e-mailed
// code, meet the hotkey introduction once, arrive home with nothing saved,
// create the first collection.
AppTestCase {
    id: test
    name: "FirstRun"

    property string email: ""

    function initTestCase() {
        // Kept across the test functions: they run one after another through one session.
        openApp()
        email = TestBackend.uniqueEmail()
    }

    function test_1_signInWithAMailedCode() {
        compare(screenNow, "SignInScreen")
        typeInto(item("emailField"), email)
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
        typeText(code)
        keyClick(Qt.Key_Return)
        tryCompare(test, "screenNow", "HomeScreen", 15000)
    }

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
        typeText("  Reading  ")
        mouseClick(item("iconChoice6"))
        mouseClick(item("createButton"))
        tryVerify(() => item("countLine").text === "컬렉션 1개 · 0개 저장", 15000)
        verify(item("viewBar").visible)
    }
}
