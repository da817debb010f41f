import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Kepto

// The application frame: the window titled "Kepto", themed from the one
// ThemeController, showing the router's screens once start-up has started
// the interface. Theme changes re-evaluate bindings; the stack stays.
ApplicationWindow {
    id: window

    // Set by start-up's last step: the screens are built from then on.
    property bool started: false
    // Start-up itself, for the waiting state shown until then (null in tests).
    property QtObject startup: null
    readonly property alias screens: screenLoader.item

    title: "Kepto"
    width: 1100
    height: 760
    minimumWidth: 720
    minimumHeight: 520
    visible: false
    color: Theme.bg

    font.family: Theme.fontFamily
    font.pixelSize: 14

    Material.theme: Theme.dark ? Material.Dark : Material.Light
    Material.accent: Theme.accent
    Material.primary: Theme.accent
    Material.background: Theme.bg
    Material.foreground: Theme.ink

    // A file dropped anywhere opens it for import (the import screen takes drops itself).
    DropArea {
        anchors.fill: parent
        enabled: window.started
        keys: ["text/uri-list"]
        onDropped: (drop) => {
            if (drop.hasUrls && drop.urls.length > 0) {
                drop.accept(Qt.CopyAction)
                AppRouter.open("/import?file=" + encodeURIComponent(drop.urls[0].toString()))
            }
        }
    }

    Loader {
        id: screenLoader
        objectName: "screens"
        anchors.fill: parent
        active: window.started
        source: "ScreenStack.qml"
    }

    Loader {
        objectName: "startupWaiting"
        anchors.fill: parent
        active: !window.started && window.startup !== null && window.startup.waiting // qmllint disable type
        source: "StartupWaiting.qml"
        onLoaded: item.startup = Qt.binding(() => window.startup)
    }

    NoticeBar {
        id: notices
        objectName: "notices"
    }

    DialogLayer {}
}
