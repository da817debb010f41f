import QtQuick
import QtQuick.Controls
import QtTest
import Kepto
import KeptoTest

// A collection through the real window: open it from home, share it, invite a
// second user, see their saved link arrive live, remove them again.
AppTestCase {
    id: test
    name: "Collection"

    property string collectionId: ""
    property string otherEmail: ""

    // Clicks a button of a view's header at its right-most pixels, after making
    // sure the view's scroll bar lies clear of it.
    function pressAtRightEdge(viewName, name) {
        const bar = item(viewName).ScrollBar.vertical
        const target = item(name)
        tryVerify(() => target.visible && target.enabled, 10000, name + " is not ready")
        const b = target.mapToItem(null, 0, 0)
        const s = bar.mapToItem(null, 0, 0)
        const apart = s.x >= b.x + target.width || s.x + bar.width <= b.x
                   || s.y >= b.y + target.height || s.y + bar.height <= b.y
        verify(apart, "the scroll bar of " + viewName + " (x " + s.x + ", " + bar.width + " wide) lies over "
               + name + " (x " + b.x + ", " + target.width + " wide)")
        mouseClick(target, target.width - 1, target.height / 2)
    }

    function initTestCase() {
        TestBackend.signIn()
        collectionId = TestBackend.createCollection("함께 모으기")
        otherEmail = TestBackend.otherUser()
        openApp()
    }

    function test_1_openTheCollectionFromHome() {
        openTheOnlyCollection()
        tryCompare(item("collectionName"), "text", "함께 모으기", 10000)
        compare(item("countText").text, "0개")
        verify(item("emptyState").visible)
    }

    function test_2_shareAndInvite() {
        pressAtRightEdge("itemList", "shareButton")
        const sheet = item("shareSheet")
        tryCompare(sheet, "opened", true, 5000)
        const toggle = item("sharedSwitch")
        compare(toggle.checked, false)
        verify(!item("inviteField").visible)
        mouseClick(toggle)
        tryCompare(toggle, "checked", true, 10000)
        tryVerify(() => item("inviteField").visible, 5000)
        // Only the owner so far.
        tryCompare(item("memberList"), "visible", true, 10000)
        verify(!findChild(sheet.contentItem, "removeMember0") || !findChild(sheet.contentItem, "removeMember0").visible)

        const field = item("inviteField")
        typeInto(field, otherEmail)
        press("inviteButton")
        tryCompare(item("shareMessage"), "text", "초대했어요", 10000)
        compare(field.text, "")
        tryVerify(() => findChild(sheet.contentItem, "member1") !== null, 10000, "the new member is listed")
        // The share button now shows the shared icon.
        tryCompare(item("shareButton"), "symbol", "group", 10000)
    }

    function test_3_aSecondUsersLinkArrivesLive() {
        verify(TestBackend.otherSaves(collectionId, "http://127.0.0.1:9/from-the-other-user"))
        tryVerify(() => findChild(screen(), "itemTile0") !== null, 15000, "the live insert shows")
        compare(item("countText").text, "1개")
    }

    SignalSpy {
        id: refreshSpy
        signalName: "refreshingChanged"
    }

    function test_3b_pullDownOrF5Refreshes() {
        const sheet = item("shareSheet")
        sheet.close()
        tryCompare(sheet, "visible", false, 5000)
        refreshSpy.target = screen().controller
        refreshSpy.clear()
        const list = item("itemList")
        // Pulled down slowly from the top, past the threshold.
        const x = list.width / 2
        mousePress(list, x, 140)
        for (let dy = 10; dy <= 260; dy += 10)
            mouseMove(list, x, 140 + dy, 16)
        mouseRelease(list, x, 400)
        tryCompare(refreshSpy, "count", 2, 10000)
        keyClick(Qt.Key_F5)
        tryCompare(refreshSpy, "count", 4, 10000)
        compare(item("countText").text, "1개")
        press("shareButton")
        tryCompare(sheet, "opened", true, 5000)
    }

    function test_4_removeTheMember() {
        const sheet = item("shareSheet")
        let remove = null
        for (let i = 0; i < 2 && !remove; ++i) {
            const candidate = findChild(sheet.contentItem, "removeMember" + i)
            if (candidate && candidate.visible)
                remove = candidate
        }
        verify(remove !== null, "a remove button for the invited member")
        mouseClick(remove)
        tryVerify(() => findChild(sheet.contentItem, "member1") === null, 10000, "the member is gone")
        keyClick(Qt.Key_Escape)
        tryCompare(sheet, "visible", false, 5000)
    }

    function test_5_backHomeAndSheetsInTheSmallestWindow() {
        press("backButton")
        tryCompare(test, "screenNow", "HomeScreen", 10000)
        settle()

        // The buttons at the right edge keep their clicks, in the grid and in the list.
        pressAtRightEdge("grid", "columnButton5")
        tryCompare(item("columnButton5"), "chosen", true, 5000)
        pressAtRightEdge("grid", "listButton")
        tryCompare(item("listButton"), "chosen", true, 5000)
        pressAtRightEdge("list", "pinButton")
        tryCompare(item("pinButton"), "text", "고정 해제", 5000)
        pressAtRightEdge("list", "pinButton")
        tryCompare(item("pinButton"), "text", "펼친 상태로 고정", 5000)
        pressAtRightEdge("list", "columnButton2")
        tryCompare(item("columnButton2"), "chosen", true, 5000)
        tryVerify(() => findChild(screen(), "grid") !== null, 5000)
        app.width = 720
        app.height = 520
        tryCompare(app, "height", 520, 5000)
        press("newCollectionButton")
        const create = item("createButton")
        tryVerify(() => create.visible && create.height > 0, 5000)
        // Fully inside the window, without scrolling.
        wait(400)
        const bottom = create.mapToItem(app.contentItem, 0, create.height).y
        verify(bottom <= app.height, "the create button ends at " + bottom + " in a window of " + app.height)

        // Dragged down by its handle, the sheet closes.
        const handle = item("sheetHandle")
        const sheet = item("newCollectionSheet")
        mouseDrag(handle, handle.width / 2, handle.height / 2, 0, 220, Qt.LeftButton, Qt.NoModifier, 30)
        tryCompare(sheet, "visible", false, 5000)

        // A short drag lets it settle back.
        press("newCollectionButton")
        tryCompare(sheet, "opened", true, 5000)
        // The choices answer a click and a screen reader's press alike.
        mouseClick(item("iconChoice2"))
        tryCompare(item("iconChoice2"), "chosen", true, 2000)
        item("colorChoice3").Accessible.pressAction()
        tryCompare(item("colorChoice3"), "chosen", true, 2000)
        mouseDrag(handle, handle.width / 2, handle.height / 2, 0, 30, Qt.LeftButton, Qt.NoModifier, 400)
        wait(400)
        verify(sheet.visible)
        compare(sheet.dragOffset, 0)
        keyClick(Qt.Key_Escape)
        tryCompare(sheet, "visible", false, 5000)
    }
}
