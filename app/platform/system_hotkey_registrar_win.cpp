/*
 * Registers global hotkeys with Windows and runs their handlers from the Qt event loop.
 * registerHotKey() translates the HID usage and modifiers, then stores the handler under a numeric
 * id. Windows reports a press as WM_HOTKEY carrying that id, and the native event filter looks it
 * up in the same table. unregisterAll() and the destructor walk that table to release the keys.
 */
#include "platform/system_hotkey_registrar.h"

#include "core/errors.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QHash>
#include <QTimer>

#include <windows.h>

namespace kepto {

namespace {

UINT toWin(const QList<HotKeyModifier>& modifiers)
{
    // MOD_NOREPEAT makes a held key fire once instead of repeating.
    UINT mask = MOD_NOREPEAT;
    for (HotKeyModifier modifier : modifiers) {
        switch (modifier) {
        case HotKeyModifier::shift: mask |= MOD_SHIFT; break;
        case HotKeyModifier::control: mask |= MOD_CONTROL; break;
        case HotKeyModifier::alt: mask |= MOD_ALT; break;
        case HotKeyModifier::meta: mask |= MOD_WIN; break;
        default: break;
        }
    }
    return mask;
}

// USB HID usages of the letters, digits and function keys to virtual-key codes.
UINT virtualKey(qint64 usage)
{
    // Drops the usage page in the upper bits: 0x00070016 gives 0x16, which is 'A' + 18, the S key.
    const qint64 key = usage & 0xFFFF;
    if (key >= 0x04 && key <= 0x1D)
        return UINT('A' + (key - 0x04));
    if (key >= 0x1E && key <= 0x26)
        return UINT('1' + (key - 0x1E));
    // HID places 0 after 9, so it falls outside the '1' to '9' arithmetic.
    if (key == 0x27)
        return '0';
    if (key >= 0x3A && key <= 0x45)
        return UINT(VK_F1 + (key - 0x3A));
    switch (key) {
    case 0x28: return VK_RETURN;
    case 0x29: return VK_ESCAPE;
    case 0x2C: return VK_SPACE;
    case 0x4F: return VK_RIGHT;
    case 0x50: return VK_LEFT;
    case 0x51: return VK_DOWN;
    case 0x52: return VK_UP;
    default: return 0;
    }
}

} // namespace

struct SystemHotkeyRegistrar::Impl : QAbstractNativeEventFilter {
    QHash<int, std::function<void()>> handlers;
    int nextId = 1;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (eventType != "windows_generic_MSG")
            return false;
        const MSG* msg = static_cast<const MSG*>(message);
        if (msg->message != WM_HOTKEY)
            return false;
        const auto it = handlers.constFind(int(msg->wParam));
        if (it == handlers.constEnd())
            return false;
        // Queues a copy of the handler, so it runs outside message filtering and stays valid if
        // the table is cleared meanwhile.
        QTimer::singleShot(0, qApp, *it);
        return true;
    }
};

SystemHotkeyRegistrar::SystemHotkeyRegistrar(QObject* parent)
    : QObject(parent)
    , d(std::make_unique<Impl>())
{
    QCoreApplication::instance()->installNativeEventFilter(d.get());
}

SystemHotkeyRegistrar::~SystemHotkeyRegistrar()
{
    QCoreApplication::instance()->removeNativeEventFilter(d.get());
    // Keys registered without a window belong to the registering thread, so they must be released
    // from that thread too.
    for (auto it = d->handlers.cbegin(); it != d->handlers.cend(); ++it)
        UnregisterHotKey(nullptr, it.key());
}

QCoro::Task<> SystemHotkeyRegistrar::unregisterAll()
{
    for (auto it = d->handlers.cbegin(); it != d->handlers.cend(); ++it)
        UnregisterHotKey(nullptr, it.key());
    d->handlers.clear();
    co_return;
}

QCoro::Task<> SystemHotkeyRegistrar::registerHotKey(const HotKeyDescription& hotkey, std::function<void()> onKeyDown)
{
    const UINT vk = virtualKey(hotkey.usage);
    if (vk == 0)
        throw StateError(QStringLiteral("no key for HID usage 0x%1").arg(hotkey.usage, 0, 16));
    // Ids are not reused, even after unregisterAll(), so a late WM_HOTKEY for a removed key finds
    // no handler.
    const int id = d->nextId++;
    if (!RegisterHotKey(nullptr, id, toWin(hotkey.modifiers), vk))
        throw StateError(QStringLiteral("the key combination is already taken by another application"));
    d->handlers.insert(id, std::move(onKeyDown));
    co_return;
}

} // namespace kepto
