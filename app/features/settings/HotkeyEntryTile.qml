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

    HotkeyEntryController {
        id: entry
        services: Services
    }

    onClicked: entry.open()
}
