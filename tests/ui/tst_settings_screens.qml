import QtQuick
import QtTest
import Kepto
import KeptoTest

// The settings screens through the real window: record a hotkey's key by
// pressing it and see the preview and the conflict line, then tap a preset
// and a swatch in the theme customizer and see the window re-themed.
AppTestCase {
    id: test
    name: "SettingsScreens"

    function textOf(root) {
        // The texts shown inside `root` (icon glyphs aside), joined.
        let out = []
        const walk = (node) => {
            const glyph = node.font !== undefined && node.font.family === "Material Icons"
            if (typeof node.text === "string" && node.visible && !glyph)
                out.push(node.text)
            for (let i = 0; i < node.children.length; ++i)
                walk(node.children[i])
        }
        walk(root)
        return out.join("|")
    }

    function initTestCase() {
        openApp()

        // Signed in with an e-mailed code, as a user would.
        const email = TestBackend.uniqueEmail()
        tryCompare(test, "screenNow", "SignInScreen", 10000)
        typeInto(item("emailField"), email)
        mouseClick(item("consentBox"))
        mouseClick(item("sendButton"))
        const codeField = item("codeField")
        tryCompare(codeField, "visible", true, 10000)
        tryVerify(() => codeField.activeFocus, 5000)
        typeText(TestBackend.latestCode(email))
        keyClick(Qt.Key_Return)
        tryCompare(test, "screenNow", "HomeScreen", 15000)
        const intro = item("hotkeyIntro")
        tryCompare(intro, "visible", true, 10000)
        mouseClick(item("hotkeyIntroOk"))
        tryCompare(intro, "visible", false, 5000)
    }

    function test_1_recordAKeyAndSeeTheConflict() {
        AppRouter.navigate("/settings")
        tryCompare(test, "screenNow", "SettingsScreen", 5000)
        settle()
        const entry = item("hotkeyEntry")
        tryCompare(entry, "trailingText", "1개 켜짐", 5000)
        mouseClick(entry)
        tryCompare(test, "screenNow", "HotkeySettingsScreen", 5000)
        settle()

        const quickSaveSwitch = item("switch1")
        compare(quickSaveSwitch.on, false)
        mouseClick(quickSaveSwitch)
        tryCompare(quickSaveSwitch, "on", true, 5000)

        const keyButton = item("keyButton1")
        tryCompare(keyButton, "visible", true, 5000)
        compare(keyButton.text, "D")
        mouseClick(keyButton)
        compare(keyButton.text, "키 입력…")
        keyClick(Qt.Key_Shift)
        compare(keyButton.text, "키 입력…")
        keyClick(Qt.Key_S)
        tryCompare(keyButton, "text", "S", 5000)
        compare(textOf(item("preview1")), "Ctrl⇧S")

        const conflict = item("conflict1")
        tryCompare(conflict, "visible", true, 5000)
        compare(textOf(conflict), "\"저장 창 열기\"와 같은 조합이에요. 하나만 작동할 수 있어요.")
        tryCompare(item("conflict0"), "visible", true, 5000)

        // Escape cancels a recording: the key stays, and so does the screen.
        mouseClick(keyButton)
        compare(keyButton.text, "키 입력…")
        keyClick(Qt.Key_Escape)
        tryCompare(keyButton, "text", "S", 5000)
        compare(textOf(item("preview1")), "Ctrl⇧S")
        compare(test.screenNow, "HotkeySettingsScreen")

        // Back on the settings screen the row counts again.
        keyClick(Qt.Key_F5)
        compare(keyButton.text, "S", "a key outside a recording changes nothing")
        app.screens.currentItem.back()
        tryCompare(test, "screenNow", "SettingsScreen", 5000)
        tryCompare(item("hotkeyEntry"), "trailingText", "2개 켜짐", 5000)
    }

    function test_2_aPresetAndASwatchReThemeTheWindow() {
        settle()
        mouseClick(item("themeRow"))
        tryCompare(test, "screenNow", "ThemeCustomizerScreen", 5000)
        settle()

        mouseClick(item("preset_midnight"))
        tryCompare(Theme, "preset", "midnight", 5000)
        verify(Qt.colorEqual(screen().background.color, "#0E1420"), "the page background follows at once")

        const accentSection = item("accentSection")
        mouseClick(findChild(accentSection, "sectionHeader"))
        const swatch = item("swatch8")
        tryCompare(swatch, "visible", true, 5000)
        // Laid out in its second row, and the section done opening, before it is tapped.
        tryVerify(() => swatch.x > 0 && swatch.y > 0, 5000)
        stillAt(swatch)
        const thumb = item("hueThumb")
        const bar = item("hueBar")
        // Where the bar's marker belongs for a colour: its hue along the bar, kept inside it.
        const markerAt = (color) => Math.max(0, Math.min(bar.width - thumb.width,
                                                         Qt.color(color).hsvHue * bar.width - thumb.width / 2))
        mouseClick(swatch)
        tryVerify(() => Qt.colorEqual(Theme.accent, "#22C55E"), 5000)
        verify(Qt.colorEqual(thumb.color, "#22C55E"))
        compare(Theme.preset, "midnight")
        // The marker moves with the colour at once, without opening the screen again.
        fuzzyCompare(thumb.x, markerAt("#22C55E"), 0.5)

        // A tap on the bar moves it under the pointer.
        mouseClick(bar, bar.width * 0.75, bar.height / 2)
        tryVerify(() => Math.abs(Theme.accent.hsvHue - 0.75) < 0.01, 5000)
        fuzzyCompare(thumb.x, bar.width * 0.75 - thumb.width / 2, 1)
        // And a swatch again, from there.
        const first = item("swatch0")
        mouseClick(first)
        tryVerify(() => Qt.colorEqual(Theme.accent, first.modelData), 5000)
        fuzzyCompare(thumb.x, markerAt(first.modelData), 0.5)

        // Every screen underneath shares the new look.
        app.screens.currentItem.back()
        tryCompare(test, "screenNow", "SettingsScreen", 5000)
        verify(Qt.colorEqual(screen().background.color, "#0E1420"))

        // Back to the default for whoever runs next.
        settle()
        mouseClick(item("themeRow"))
        tryCompare(test, "screenNow", "ThemeCustomizerScreen", 5000)
        settle()
        mouseClick(item("preset_clean"))
        tryCompare(Theme, "preset", "clean", 5000)
        verify(Qt.colorEqual(Theme.accent, "#6366F1"))
    }
}
