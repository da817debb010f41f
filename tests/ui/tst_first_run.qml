import QtQuick
import QtTest
import Kepto
import KeptoTest

// A new user's first run through the real window: sign in with an e-mailed
// code, arrive home with nothing saved, create the first collection.
TestCase {
    id: test
    name: "FirstRun"
    when: windowShown

    property var app: null

    function screen() { return app.screens.currentItem }
    function screenName() { return screen() && screen().route ? screen().route.screen : "" }
    function settle() { tryCompare(app.screens, "busy", false, 5000) }
    function item(name) {
        const found = findChild(screen(), name)
        verify(found !== null, "no item named " + name + " on " + screenName())
        return found
    }
    function type(field, text) {
        mouseClick(field)
        for (const c of text)
            keyClick(c)
    }

    function initTestCase() {
        app = createTemporaryObject(Qt.createComponent("qrc:/Kepto/KeptoApp.qml"), null)
        verify(app !== null)
        app.started = true
        app.show()
        tryVerify(() => app.screens !== null, 5000)
        settle()
    }

    function test_1_signedOutUserLandsOnSignIn() {
        compare(screenName(), "SignInScreen")
    }
}
