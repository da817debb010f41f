import QtQuick
import QtQuick.Controls
import Kepto

// The screen stack, mirroring the router: screens underneath stay alive;
// each screen gets its location as `route`. Screens are looked up by the
// router's screen name; an unknown name shows the error page.
StackView {
    id: stack

    readonly property var registry: ({
        "HomeScreen": homeScreen,
        "SignInScreen": signInScreen,
        "SignUpScreen": signUpScreen,
        "CollectionDetailScreen": collectionDetailScreen,
        "ItemDetailScreen": itemDetailScreen,
        "SaveSheetScreen": saveSheetScreen,
        "SearchScreen": searchScreen,
        "SettingsScreen": settingsScreen,
        "HotkeySettingsScreen": hotkeySettingsScreen,
        "ThemeCustomizerScreen": themeCustomizerScreen,
        "NotFound": notFoundScreen,
    })

    Component { id: homeScreen; HomeScreen {} }
    Component { id: signInScreen; SignInScreen {} }
    Component { id: signUpScreen; SignUpScreen {} }
    Component { id: collectionDetailScreen; CollectionDetailScreen {} }
    Component { id: itemDetailScreen; ItemDetailScreen {} }
    Component { id: saveSheetScreen; SaveSheetScreen {} }
    Component { id: searchScreen; SearchScreen {} }
    Component { id: settingsScreen; SettingsScreen {} }
    Component { id: hotkeySettingsScreen; HotkeySettingsScreen {} }
    Component { id: themeCustomizerScreen; ThemeCustomizerScreen {} }
    Component { id: notFoundScreen; NotFoundScreen {} }

    // [component, {route}, component, {route}, …] as StackView takes them.
    function itemsFor(entries) {
        const items = []
        for (const entry of entries) {
            items.push(registry[entry.screen] || notFoundScreen)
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
