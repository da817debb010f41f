import QtQuick
import QtQuick.Controls
import Kepto

// Base of every screen: the location it shows (`route`: uri, path, screen,
// params, query, error), a top bar with the title and, when a screen lies
// underneath, a back button that closes this one.
Page {
    id: page

    property var route: ({})
    property bool showTopBar: true
    // A screen underneath this one in the stack.
    readonly property bool canGoBack: StackView.index > 0
    default property alias body: content.data
    property alias topBar: bar

    // The back button shows even with nothing underneath; it then leads home.
    property bool backToHome: false

    // Closes this screen, handing `result` to its opener; with nothing
    // underneath, goes home.
    function back(result) {
        if (!AppRouter.canPop()) {
            AppRouter.navigate("/")
            return
        }
        if (result === undefined)
            AppRouter.pop()
        else
            AppRouter.pop(result)
    }

    background: Rectangle { color: Theme.bg }

    header: KTopBar {
        id: bar
        visible: page.showTopBar
        title: page.title
        showBack: page.canGoBack || page.backToHome
        onBackClicked: page.back()
    }

    Item {
        id: content
        anchors.fill: parent
    }
}
