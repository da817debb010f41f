import QtQuick
import QtTest
import Kepto
import KeptoTest

// The base of the tests in this folder: the real window (made by openApp(),
// destroyed after the last test) and the ways a test reaches into it.
TestCase {
    id: base
    when: windowShown

    property var app: null
    // The top screen's router name and path, for tryCompare.
    readonly property string screenNow: app && app.screens && app.screens.currentItem && app.screens.currentItem.route
                                        ? app.screens.currentItem.route.screen : ""
    readonly property string pathNow: app && app.screens && app.screens.currentItem && app.screens.currentItem.route
                                      ? app.screens.currentItem.route.path : ""

    // The application's root window, shown, with its screen stack settled.
    function openApp() {
        app = Qt.createComponent("qrc:/Kepto/KeptoApp.qml").createObject(null)
        verify(app !== null)
        app.started = true
        app.show()
        tryVerify(() => app.screens !== null, 5000)
        settle()
    }

    function cleanupTestCase() {
        if (app)
            app.destroy()
    }

    function screen() { return app.screens.currentItem }
    function settle() { tryCompare(app.screens, "busy", false, 5000) }
    // Waits until `target` sits still in the window: a click during an opening animation can
    // land beside it on a slow machine.
    function stillAt(target) {
        let last = null
        tryVerify(() => {
            const at = target.mapToItem(null, 0, 0)
            const still = last !== null && at.x === last.x && at.y === last.y
            last = at
            return still
        }, 5000, "the item stops moving")
    }
    // An item of the top screen (or of `root`) by object name, popups
    // included (they live in the window's overlay), once it exists.
    function item(name, root) {
        let found = null
        tryVerify(() => (found = findChild(root || screen(), name) || findChild(app.contentItem.parent, name)) !== null,
                  10000, "no item named " + name + " on " + screenNow)
        return found
    }
    // Clicks the named item once it shows and is enabled.
    function press(name) {
        const target = item(name)
        tryVerify(() => target.visible && target.enabled, 10000, name + " is not ready")
        mouseClick(target)
    }
    function typeText(text) {
        for (const c of text)
            keyClick(c)
    }
    // Clicks into the field and types, as a user would.
    function typeInto(field, text) {
        mouseClick(field)
        tryVerify(() => field.activeFocus, 5000)
        typeText(text)
        compare(field.text, text)
    }
    // Opens the only collection of home by a click on its card in the grid.
    function openTheOnlyCollection() {
        tryCompare(base, "screenNow", "HomeScreen", 15000)
        let card = null
        tryVerify(() => {
            const grid = findChild(screen(), "grid")
            card = grid && grid.count === 1 ? grid.itemAtIndex(0) : null
            return card !== null
        }, 10000, "the collection's card")
        mouseClick(card)
        tryCompare(base, "screenNow", "CollectionDetailScreen", 10000)
        settle()
    }
}
