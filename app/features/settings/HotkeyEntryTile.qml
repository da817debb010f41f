import QtQuick
import Kepto

// The settings list's hotkey row: how many hotkeys are on; opens the hotkey
// screen and counts again when it closes.
SettingsRow {
    id: tile

    objectName: "hotkeyEntry"
    symbol: "keyboard_command_key"
    tile: "soft"
    text: "단축키"
    subtitle: "저장·창 열기 등을 전역 단축키로"
    trailingText: entry.countText
    trailingIcon: "chevron_right"
    Accessible.name: text + ", " + subtitle + ", " + entry.countText

    // Qt 6.4's type registrar misses the controller's base (ScreenController).
    // qmllint disable property type
    HotkeyEntryController {
        id: entry
        services: Services
    }
    // qmllint enable property type

    onClicked: entry.open()
}
