import QtQuick
import QtTest
import Kepto
import KeptoTest

// A collection longer than a page through the real window: the list holds one page
// until it is scrolled near its end, then the next, until every item is there.
AppTestCase {
    id: test
    name: "CollectionPages"
    function initTestCase() {
        TestBackend.signIn()
        const id = TestBackend.createCollection("가져온 것")
        TestBackend.seedItems(id, 450)
        openApp()
    }

    function test_scrollingReadsTheNextPages() {
        openTheOnlyCollection()

        const list = item("itemList")
        tryCompare(list, "count", 200, 10000)
        // The whole collection is counted, though one page is read.
        compare(item("countText").text, "450개")
        const controller = screen().controller
        compare(controller.hasMore, true)
        // Left at its top, the list asks for nothing more.
        wait(300)
        compare(list.count, 200)

        // Scrolled to the end: the next page arrives, then the last. The end of a
        // short page may stay near enough to ask for the one after it at once.
        for (const expected of [400, 450]) {
            list.contentY = list.originY + list.contentHeight - list.height
            tryVerify(() => list.count >= expected, 10000, "at least " + expected + " items")
        }
        compare(list.count, 450)
        tryCompare(controller, "hasMore", false, 10000)
        compare(item("countText").text, "450개")
    }
}
