import QtQuick
import QtTest
import Kepto
import KeptoTest

// The duplicates screen through the real window: reached from the settings, read again
// after an item's screen, the group of one link saved in two collections merged into the
// newest, then nothing left; Escape goes back.
AppTestCase {
    id: test
    name: "Duplicates"

    function dialog(name) {
        let found = null
        tryVerify(() => (found = findChild(app, name)) !== null && found.opened, 10000, name)
        return found
    }

    property string reading: ""
    property string travelId: ""

    function initTestCase() {
        TestBackend.signIn()
        reading = TestBackend.createCollection("읽을거리")
        const travel = TestBackend.createCollection("여행")
        TestBackend.saveItem(reading, "http://127.0.0.1:9/same", "첫 메모", ["a"])
        travelId = TestBackend.saveItem(travel, "http://127.0.0.1:9/same#x", "둘째 메모", ["b"])
        openApp()
        tryCompare(test, "screenNow", "HomeScreen", 15000)
    }

    function test_mergeFromTheSettings() {
        AppRouter.open("/settings")
        tryCompare(test, "screenNow", "SettingsScreen", 10000)
        item("duplicatesRow").Accessible.pressAction()
        tryCompare(test, "screenNow", "DuplicatesScreen", 10000)
        settle()
        const list = item("groupList")
        tryVerify(() => list.visible && list.count === 1, 10000, "one group")

        item("keep:" + travelId)
        // An item's screen and back: what changed meanwhile (a third copy) is read again.
        item("open:" + travelId).Accessible.pressAction()
        tryCompare(test, "screenNow", "ItemDetailScreen", 10000)
        const third = TestBackend.saveItem(reading, "http://127.0.0.1:9/same?utm_source=z", "", [])
        AppRouter.pop()
        tryCompare(test, "screenNow", "DuplicatesScreen", 10000)
        settle()
        item("keep:" + third)

        item("mergeButton").Accessible.pressAction()
        const confirm = dialog("confirmDialog")
        compare(confirm.title, "3개를 하나로 합칠까요?")
        confirm.accept()
        // Escape closes an open dialog before it goes back.
        tryVerify(() => !confirm || confirm.visible !== true, 5000, "the dialog closes")
        const empty = item("emptyText")
        tryVerify(() => empty.visible, 10000, "the empty state")
        compare(empty.text, "중복된 링크가 없어요")
        // The newest is kept.
        compare(TestBackend.urlsIn("읽을거리"), ["http://127.0.0.1:9/same?utm_source=z"])
        compare(TestBackend.urlsIn("여행"), [])

        keyClick(Qt.Key_Escape)
        tryCompare(test, "screenNow", "SettingsScreen", 10000)
    }
}
