import QtQuick

// A popup made from `source` the first time it is opened, as a child of `host`,
// with `properties` (bindings made with Qt.binding stay bindings). Start-up then
// reads and builds no popup the user has not asked for. `made(popup)` comes once,
// before the first open, for connecting its signals.
QtObject {
    id: loader

    property url source
    property Item host
    property var properties: ({})
    // The popup, once made.
    property QtObject popup: null

    signal made(QtObject popup)

    function open() {
        if (!popup) {
            const component = Qt.createComponent(source)
            popup = component.status === Component.Ready ? component.createObject(host, properties) : null
            if (!popup) {
                console.warn("KPopupLoader:", component.errorString())
                return
            }
            made(popup)
        }
        popup.open()
    }
}
