import QtQuick
import QtQuick.Controls
import Kepto

// Base of every screen: the location it shows (`route`: uri, path, screen,
// params, query, error), a top bar with the title and a back button that
// closes this one, or goes home when nothing lies underneath.
Page {
    id: page

    property var route: ({})
    property bool showTopBar: true
    // A screen underneath this one in the stack.
    readonly property bool canGoBack: StackView.index > 0
    // Back leads somewhere: to the screen underneath, or home from any other root.
    readonly property bool hasWayBack: canGoBack || (route.path !== undefined && route.path !== "/")
    // The back button shows on every screen of this kind, even a root one (it then leads home).
    property bool backToHome: false
    // Alt+Left and Escape go back, as on every desktop, with or without a top
    // bar; off where going back would only lead here again (signing in).
    property bool backByKeys: hasWayBack || backToHome
    default property alias body: content.data
    property alias topBar: bar

    // Closes this screen, handing `result` to its opener (home when there is none).
    function back(result) {
        if (result === undefined)
            AppRouter.pop()
        else
            AppRouter.pop(result)
    }

    background: Rectangle { color: Theme.bg }

    // Back by keyboard, as the back button. A field or key recorder that
    // wants Escape for itself takes it first (accepts the shortcut override);
    // an open dialog, sheet or drop-down list blocks it and closes instead.
    Shortcut {
        sequences: [StandardKey.Back, StandardKey.Cancel]
        enabled: page.backByKeys && page.StackView.status === StackView.Active
        onActivated: page.back()
    }

    header: KTopBar {
        id: bar
        built: page.showTopBar
        title: page.title
        showBack: page.hasWayBack || page.backToHome
        onBackClicked: page.back()
    }

    Item {
        id: content
        anchors.fill: parent
    }
}
