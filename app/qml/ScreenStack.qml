import QtQuick
import QtQuick.Controls
import Kepto

// The screen stack, mirroring the router: screens underneath stay alive;
// each screen gets its location as `route`. Screens are looked up by the
// router's screen name; an unknown name shows the error page.
StackView {
    id: stack

    // Screens by the router's screen name, each a file of this module. Held as
    // addresses, not components: a screen's types are read when it is first
    // shown, so start-up reads only the first screen's.
    readonly property var registry: ({
        "HomeScreen": "HomeScreen.qml",
        "SignInScreen": "SignInScreen.qml",
        "SignUpScreen": "SignUpScreen.qml",
        "CollectionDetailScreen": "CollectionDetailScreen.qml",
        "ItemDetailScreen": "ItemDetailScreen.qml",
        "SaveSheetScreen": "SaveSheetScreen.qml",
        "SearchScreen": "SearchScreen.qml",
        "SettingsScreen": "SettingsScreen.qml",
        "HotkeySettingsScreen": "HotkeySettingsScreen.qml",
        "ThemeCustomizerScreen": "ThemeCustomizerScreen.qml",
        "ImportExportScreen": "ImportExportScreen.qml",
        "DuplicatesScreen": "DuplicatesScreen.qml",
    })

    // [address, {route}, address, {route}, …] as StackView takes them.
    function itemsFor(entries) {
        const items = []
        for (const entry of entries) {
            items.push(Qt.resolvedUrl(registry[entry.screen] || "NotFoundScreen.qml"))
            items.push({ "route": entry, "objectName": "screen:" + entry.key })
        }
        return items
    }

    function mirror(keep, added) {
        if (keep === 0) {
            stack.replace(null, itemsFor(added))
            return
        }
        if (stack.depth > keep)
            stack.pop(stack.get(keep - 1))
        if (added.length > 0)
            stack.push(itemsFor(added))
    }

    Component.onCompleted: stack.push(itemsFor(RouteStack.entries), StackView.Immediate)

    Connections {
        target: RouteStack
        function onChanged(keep, added) { stack.mirror(keep, added) }
    }
}
