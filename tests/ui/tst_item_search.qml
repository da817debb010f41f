import QtQuick
import QtTest
import Kepto
import KeptoTest

// An item through the real window: opened from its collection, locked, viewed
// with the password, unlocked for good, its note edited; found by search, then
// deleted from the search and gone from it.
AppTestCase {
    id: test
    name: "ItemAndSearch"

    property string collectionId: ""

    // The open dialog of the dialog service, once it shows.
    function dialog(name) {
        let found = null
        tryVerify(() => (found = findChild(app, name)) !== null && found.opened, 10000, name)
        return found
    }
    // Types the password into the password dialog and confirms with Enter.
    function answerPassword(title) {
        const d = dialog("textDialog")
        compare(d.title, title)
        compare(d.label, "잠금 비밀번호")
        typeText("pw 1")
        keyClick(Qt.Key_Return)
        // The dialog goes away once closed.
        tryVerify(() => !d || d.visible !== true, 5000, "the dialog closes")
    }

    function initTestCase() {
        TestBackend.signIn()
        collectionId = TestBackend.createCollection("보관함")
        TestBackend.saveItem(collectionId, "http://127.0.0.1:9/essay", "처음 메모", ["에세이"])
        openApp()
    }

    function test_0_aListLinesDotSitsBesideItsTitle() {
        tryCompare(test, "screenNow", "HomeScreen", 15000)
        settle()
        press("listButton")
        press("rowHeader")
        const dot = item("lineDot")
        const title = item("lineTitle")
        tryVerify(() => title.height > 0, 5000)
        // The line holds a note under the title; the dot stays with the title.
        compare(title.text, "http://127.0.0.1:9/essay")
        const middle = (it) => it.mapToItem(null, 0, it.height / 2).y
        fuzzyCompare(middle(dot), middle(title), 1)
        press("rowHeader")
        press("columnButton2")
        tryVerify(() => findChild(screen(), "grid") !== null, 5000)
    }

    function test_1_openFromTheCollection() {
        openTheOnlyCollection()
        press("itemTile0")
        tryCompare(test, "screenNow", "ItemDetailScreen", 10000)
        settle()
        tryCompare(item("note"), "text", "처음 메모", 10000)
        compare(item("lockButton").toolTip, "잠그기")
    }

    function test_2_lockViewAndUnlockForGood() {
        press("lockButton")
        answerPassword("이 항목 잠그기")
        tryVerify(() => item("lockPanel").visible, 15000, "the lock panel shows")
        compare(item("title").text, "🔒 잠긴 항목")
        compare(item("lockButton").toolTip, "잠금 영구 해제")

        press("unlockButton")
        answerPassword("잠금 해제")
        tryVerify(() => !item("lockPanel").visible, 15000, "the content shows")
        compare(item("note").text, "처음 메모")
        verify(!item("editNote").visible)

        press("lockButton")
        answerPassword("잠금 영구 해제 (평문 복원)")
        tryCompare(item("lockButton"), "toolTip", "잠그기", 15000)
        tryVerify(() => item("editNote").visible, 5000)
        compare(item("note").text, "처음 메모")
    }

    function test_3_editTheNote() {
        press("editNote")
        let d = dialog("textDialog")
        compare(d.title, "메모 편집")
        compare(d.text, "처음 메모")
        let area = findChild(d, "inputArea").textArea
        tryVerify(() => area.activeFocus, 5000)
        compare(area.cursorPosition, "처음 메모".length, "typing goes on at the end of the note")

        // A note longer than the field: opened at its end, the field's top edge cuts no line in half.
        let lines = []
        for (let i = 1; i <= 24; ++i)
            lines.push(i + "번째 줄의 메모")
        d.text = lines.join("\n")
        d.accept()
        tryVerify(() => !d || d.visible !== true, 5000, "the dialog closes")
        tryCompare(item("note"), "text", lines.join("\n"), 10000)
        press("editNote")
        d = dialog("textDialog")
        area = findChild(d, "inputArea").textArea
        tryVerify(() => area.activeFocus, 5000)
        compare(area.cursorPosition, area.length)
        const flick = findChild(d, "inputArea").contentItem.contentItem
        tryVerify(() => flick.contentY > 0, 5000, "scrolled to the end")
        const topLine = area.positionToRectangle(area.positionAt(1, flick.contentY + 1))
        fuzzyCompare(topLine.y, flick.contentY, 0.5)
        const lastLine = area.positionToRectangle(area.length)
        verify(lastLine.y + lastLine.height <= flick.contentY + flick.height + 0.5, "the last line shows whole")
        keySequence(StandardKey.SelectAll)
        typeText("  fixed note  ")
        // Enter starts a new line in the note; the save button answers.
        d.accept()
        tryCompare(item("note"), "text", "fixed note", 10000)
    }

    function test_4_searchDeleteAndSearchAgain() {
        app.screens.currentItem.back()
        tryCompare(test, "screenNow", "CollectionDetailScreen", 10000)
        settle()
        press("backButton")
        tryCompare(test, "screenNow", "HomeScreen", 10000)
        settle()
        press("searchButton")
        tryCompare(test, "screenNow", "SearchScreen", 10000)
        settle()
        tryVerify(() => item("searchField").activeFocus, 5000, "the field takes the focus")
        typeText("fixed")
        const results = item("results")
        tryVerify(() => results.visible && results.count === 1, 10000, "one result")
        mouseClick(results.itemAtIndex(0))
        tryCompare(test, "screenNow", "ItemDetailScreen", 10000)
        settle()
        press("deleteButton")
        const d = dialog("confirmDialog")
        compare(d.title, "삭제")
        d.accept()
        tryCompare(test, "screenNow", "SearchScreen", 10000)
        tryCompare(item("stateText"), "text", "검색 결과가 없어요", 10000)
    }
}
