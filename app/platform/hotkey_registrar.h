#pragma once

#include <QList>
#include <QString>

#include <QCoroTask>

#include <functional>

namespace kepto {

// Modifier keys a global hotkey can require.
enum class HotKeyModifier { alt, capsLock, control, fn, meta, shift };

// Where a hotkey works; `system` means also while other applications have the focus.
enum class HotKeyScope { system };

// One global hotkey: an identifier, the physical key as a USB HID usage
// (page 7 in the upper bits, the key's usage in the lower 16) and its modifiers.
struct HotKeyDescription {
    using Scope = HotKeyScope;

    QString identifier;
    qint64 usage = 0;
    QList<HotKeyModifier> modifiers;
    Scope scope = Scope::system;
    // The action's lasting name ("quickSave"); the identifier is new on every registration.
    QString action;
};

// The operating system's global hotkey facility, as the hotkey service uses it.
class HotkeyRegistrar {
public:
    virtual ~HotkeyRegistrar() = default;

    // Drops every hotkey this application registered.
    virtual QCoro::Task<> unregisterAll() = 0;
    // Registers one hotkey; `onKeyDown` is called on the event loop once per key-down.
    virtual QCoro::Task<> registerHotKey(const HotKeyDescription& hotkey, std::function<void()> onKeyDown) = 0;
};

} // namespace kepto
