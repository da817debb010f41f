import QtQuick
import QtTest
import Kepto
import KeptoTest

// The real window by keyboard alone: signing in without the mouse, Enter,
// keypad Enter and Space on focused buttons, Escape and Alt+Left going back
// (the search field's Escape empties it first), and keyboard focus that
// changes what the screen shows.
AppTestCase {
    id: test
    name: "Keyboard"

    // Tab until `target` holds the focus, as a keyboard user reaches it.
    function tabTo(target) {
        tryVerify(() => target.visible && target.enabled, 10000, target.objectName + " is not ready")
        for (let i = 0; i < 60 && !target.activeFocus; ++i)
            keyClick(Qt.Key_Tab)
        verify(target.activeFocus, "Tab never reaches " + target.objectName)
    }
    function home() {
        if (screenNow !== "HomeScreen")
            AppRouter.navigate("/")
        tryCompare(test, "screenNow", "HomeScreen", 10000)
        settle()
    }

    function initTestCase() {
        openApp()
    }

    function test_1_signInWithoutTheMouse() {
        tryCompare(test, "screenNow", "SignInScreen", 10000)
        const email = TestBackend.uniqueEmail()
        const field = item("emailField")
        tryVerify(() => field.activeFocus, 5000, "the address takes the first keys")
        typeText(email)
        compare(field.text, email)

        const consent = findChild(item("consentRow"), "consentBox")
        tabTo(consent)
        keyClick(Qt.Key_Space)
        tryCompare(consent, "on", true, 5000)
        tabTo(item("sendButton"))
        keyClick(Qt.Key_Return)

        const codeField = item("codeField")
        tryCompare(codeField, "visible", true, 10000)
        compare(codeField.Accessible.name, "인증코드")
        tryVerify(() => codeField.activeFocus, 5000)
        typeText(TestBackend.latestCode(email))
        keyClick(Qt.Key_Return)
        tryCompare(test, "screenNow", "HomeScreen", 15000)

        const intro = item("hotkeyIntro")
        tryCompare(intro, "opened", true, 10000)
        tabTo(item("hotkeyIntroOk"))
        keyClick(Qt.Key_Enter, Qt.KeypadModifier)
        tryCompare(intro, "visible", false, 5000)

        // A collection, so that home shows its view bar.
        TestBackend.createCollection("키보드")
        settle()
        keyClick(Qt.Key_R, Qt.ControlModifier)
        tryVerify(() => findChild(screen(), "viewBar") !== null, 10000, "home reloads with the collection")
    }

    function test_2_focusedButtonsPressAndEveryScreenGoesBack_data() {
        return [
            { tag: "search by Return, back by Escape", button: "searchButton", key: Qt.Key_Return,
              mods: Qt.NoModifier, opens: "SearchScreen", back: Qt.Key_Escape, backMods: Qt.NoModifier },
            { tag: "search by keypad Enter, back by Alt+Left", button: "searchButton", key: Qt.Key_Enter,
              mods: Qt.KeypadModifier, opens: "SearchScreen", back: Qt.Key_Left, backMods: Qt.AltModifier },
            { tag: "settings by Space, back by Escape", button: "settingsButton", key: Qt.Key_Space,
              mods: Qt.NoModifier, opens: "SettingsScreen", back: Qt.Key_Escape, backMods: Qt.NoModifier },
            { tag: "settings by Return, back by Alt+Left", button: "settingsButton", key: Qt.Key_Return,
              mods: Qt.NoModifier, opens: "SettingsScreen", back: Qt.Key_Left, backMods: Qt.AltModifier },
        ]
    }

    function test_2_focusedButtonsPressAndEveryScreenGoesBack(row) {
        home()
        tabTo(item(row.button))
        keyClick(row.key, row.mods)
        tryCompare(test, "screenNow", row.opens, 10000)
        settle()
        keyClick(row.back, row.backMods)
        tryCompare(test, "screenNow", "HomeScreen", 10000)
    }

    function test_3_escapeEmptiesTheSearchFieldThenGoesBack() {
        home()
        AppRouter.open("/search")
        tryCompare(test, "screenNow", "SearchScreen", 10000)
        settle()
        const field = item("searchField")
        tryVerify(() => field.activeFocus, 5000)
        typeText("abc")
        keyClick(Qt.Key_Escape)
        compare(field.text, "")
        compare(screenNow, "SearchScreen")
        verify(field.activeFocus)
        keyClick(Qt.Key_Escape)
        tryCompare(test, "screenNow", "HomeScreen", 10000)
    }

    // The pixels in and just around `target`, as the window shows them.
    function around(target) {
        const image = grabImage(app.contentItem)
        const origin = target.mapToItem(app.contentItem, 0, 0)
        const x0 = Math.max(0, Math.floor(origin.x) - 6), y0 = Math.max(0, Math.floor(origin.y) - 6)
        const x1 = Math.min(image.width, Math.ceil(origin.x + target.width) + 6)
        const y1 = Math.min(image.height, Math.ceil(origin.y + target.height) + 6)
        const pixels = []
        for (let y = y0; y < y1; ++y)
            for (let x = x0; x < x1; ++x)
                pixels.push(String(image.pixel(x, y)))
        return pixels
    }

    function test_4_keyboardFocusShows_data() {
        const rows = []
        for (const name of ["searchButton", "settingsButton", "listButton", "columnButton2", "columnButton3",
                            "columnButton4", "columnButton5", "newCollectionButton"])
            rows.push({ tag: "home " + name, route: "/", name: name })
        rows.push({ tag: "settings row", route: "/settings", name: "themeRow" })
        rows.push({ tag: "theme section header", route: "/theme", name: "sectionHeader" })
        rows.push({ tag: "theme preset", route: "/theme", name: "preset_clean" })
        return rows
    }

    function test_4_keyboardFocusShows(row) {
        for (const dark of [false, true]) {
            TestBackend.usePreset(dark ? "midnight" : "clean")
            tryCompare(Theme, "dark", dark, 5000)
            if (screen().route.path !== row.route) {
                AppRouter.navigate(row.route)
                tryCompare(test, "pathNow", row.route, 10000)
            }
            settle()
            const target = item(row.name)
            // Left by a click in the previous pass: Tab comes round to it again.
            target.focus = false
            tabTo(target)
            const byKeyboard = around(target)
            // The same control focused by a click shows no ring: only the focus reason differs.
            target.focus = false
            verify(!target.activeFocus)
            target.forceActiveFocus(Qt.MouseFocusReason)
            verify(target.activeFocus && !target.visualFocus)
            const byClick = around(target)
            let changed = 0
            for (let i = 0; i < byClick.length; ++i)
                if (byClick[i] !== byKeyboard[i])
                    ++changed
            verify(changed >= 40, (dark ? "dark: " : "light: ") + row.name + " shows keyboard focus with "
                   + changed + " changed pixels")
        }
        TestBackend.usePreset("clean")
    }
}
