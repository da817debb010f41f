import QtQuick
import QtTest
import Kepto
import KeptoTest

// Saving a link that is already saved, through the real window: the save screen says where
// before saving, "저장" alone does not save over it, "열기" opens the saved item and
// "그래도 저장" saves once more.
AppTestCase {
    id: test
    name: "SaveDuplicate"

    property string collectionId: ""
    property string savedId: ""

    function initTestCase() {
        TestBackend.signIn()
        collectionId = TestBackend.createCollection("읽을거리")
        // A closed port: the page's details fail at once, the link is saved all the same.
        savedId = TestBackend.saveItem(collectionId, "http://127.0.0.1:9/dup", "", [])
        openApp()
        tryCompare(test, "screenNow", "HomeScreen", 15000)
    }

    function test_warnsBeforeSavingAgain() {
        AppRouter.open("/save")
        tryCompare(test, "screenNow", "SaveSheetScreen", 10000)
        settle()
        const field = item("addressField")
        tryVerify(() => field.visible, 10000, "the form")
        // Written another way: the same address in its canonical form.
        typeInto(field, "http://127.0.0.1:9/dup?utm_source=x#top")

        const saved = TestBackend.urlsIn("읽을거리").length
        const warning = item("duplicateText")
        tryVerify(() => warning.visible, 10000, "the duplicate warning")
        compare(warning.text, "이미 저장한 링크예요 · 읽을거리")
        compare(warning.Accessible.role, Accessible.AlertMessage)

        // "저장" does not save past the warning.
        keyClick(Qt.Key_Return)
        const controller = item("saveSheetController")
        tryCompare(controller, "saving", false, 10000)
        wait(300)
        compare(test.screenNow, "SaveSheetScreen")
        compare(TestBackend.urlsIn("읽을거리").length, saved)

        // "열기" opens the saved item; back returns to the form as it was.
        item("openDuplicateButton").Accessible.pressAction()
        tryCompare(test, "screenNow", "ItemDetailScreen", 10000)
        compare(test.pathNow, "/item/" + savedId)
        AppRouter.pop()
        tryCompare(test, "screenNow", "SaveSheetScreen", 10000)
        settle()
        verify(item("duplicateText").visible)

        // "그래도 저장" saves once more and leaves the screen.
        item("saveAnywayButton").Accessible.pressAction()
        tryVerify(() => test.screenNow !== "SaveSheetScreen", 20000, "the save screen closes")
        compare(TestBackend.urlsIn("읽을거리").length, saved + 1)
    }

    function test_anAddressEditedAwayLosesTheWarning() {
        AppRouter.open("/save")
        tryCompare(test, "screenNow", "SaveSheetScreen", 10000)
        settle()
        const field = item("addressField")
        tryVerify(() => field.visible, 10000, "the form")
        typeInto(field, "http://127.0.0.1:9/dup")
        const warning = item("duplicateText")
        tryVerify(() => warning.visible, 10000, "the duplicate warning")
        typeText("2")
        verify(!warning.visible, "the warning of the address before")
        // A new address saves with one press.
        keyClick(Qt.Key_Return)
        tryVerify(() => test.screenNow !== "SaveSheetScreen", 20000, "the save screen closes")
        verify(TestBackend.urlsIn("읽을거리").indexOf("http://127.0.0.1:9/dup2") >= 0)
    }
}
