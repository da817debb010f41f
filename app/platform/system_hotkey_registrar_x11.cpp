/*
 * Grabs key combinations on the X11 root window and turns matching key presses into handler calls.
 * The constructor borrows Qt's xcb connection and installs the event filter; without a connection,
 * registration throws and unregisterAll() only clears the table. registerHotKey() places the grabs
 * and stores a Grab, which the filter compares with each press and ungrab() later uses to release
 * the key.
 */
#include "platform/system_hotkey_registrar.h"

#include "core/errors.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QHash>
#include <QTimer>

#include <xcb/xcb.h>

namespace kepto {

namespace {

// Keeps the modifiers as toX11() returned them. The lock variants are not stored: grabbing and
// releasing both derive them from kIgnored, so both loops must use the same table.
struct Grab {
    xcb_keycode_t keyCode = 0;
    uint16_t modifiers = 0;
    std::function<void()> onKeyDown;
};

uint16_t toX11(const QList<HotKeyModifier>& modifiers)
{
    uint16_t mask = 0;
    for (HotKeyModifier modifier : modifiers) {
        switch (modifier) {
        case HotKeyModifier::shift: mask |= XCB_MOD_MASK_SHIFT; break;
        case HotKeyModifier::control: mask |= XCB_MOD_MASK_CONTROL; break;
        case HotKeyModifier::alt: mask |= XCB_MOD_MASK_1; break;
        case HotKeyModifier::meta: mask |= XCB_MOD_MASK_4; break;
        case HotKeyModifier::capsLock: mask |= XCB_MOD_MASK_LOCK; break;
        case HotKeyModifier::fn: break; // never reaches X11 as a modifier
        }
    }
    return mask;
}

// Caps Lock and Num Lock must not stop a hotkey from firing.
constexpr uint16_t kIgnored[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};
// The modifiers that tell hotkeys apart. Lock bits are missing, so they play no part in the
// comparison.
constexpr uint16_t kRelevant = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;

} // namespace

struct SystemHotkeyRegistrar::Impl : QAbstractNativeEventFilter {
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
    QHash<QString, Grab> grabs;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        auto* event = static_cast<xcb_generic_event_t*>(message);
        // The top bit only marks an event sent by another client, so it is masked off before the
        // type is compared.
        if ((event->response_type & ~0x80) != XCB_KEY_PRESS)
            return false;
        auto* press = reinterpret_cast<xcb_key_press_event_t*>(event);
        if (press->event != root)
            return false;
        for (const Grab& grab : std::as_const(grabs)) {
            // Ctrl+Shift with Num Lock on arrives as state 0x15; masked with kRelevant it is 0x05,
            // the same as the stored modifiers.
            if (grab.keyCode == press->detail && (press->state & kRelevant) == (grab.modifiers & kRelevant)) {
                // Deliver on the event loop, outside X event processing.
                QTimer::singleShot(0, qApp, grab.onKeyDown);
                return true;
            }
        }
        return false;
    }

    void ungrab(const Grab& grab)
    {
        for (uint16_t extra : kIgnored)
            xcb_ungrab_key(connection, grab.keyCode, root, uint16_t(grab.modifiers | extra));
    }
};

SystemHotkeyRegistrar::SystemHotkeyRegistrar(QObject* parent)
    : QObject(parent)
    , d(std::make_unique<Impl>())
{
    // The offscreen platform offers the X11 interface too, but without a connection.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (connection && !xcb_connection_has_error(connection)) {
        d->connection = connection;
        // Takes the first screen's root window; grabs and the filter's window check both rely on
        // it.
        d->root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        qGuiApp->installNativeEventFilter(d.get());
    }
}

SystemHotkeyRegistrar::~SystemHotkeyRegistrar()
{
    if (d->connection) {
        qGuiApp->removeNativeEventFilter(d.get());
        for (const Grab& grab : std::as_const(d->grabs))
            d->ungrab(grab);
        // Ungrab requests only sit in xcb's output buffer until it is flushed.
        xcb_flush(d->connection);
    }
}

QCoro::Task<> SystemHotkeyRegistrar::unregisterAll()
{
    if (d->connection) {
        for (const Grab& grab : std::as_const(d->grabs))
            d->ungrab(grab);
        xcb_flush(d->connection);
    }
    d->grabs.clear();
    co_return;
}

QCoro::Task<> SystemHotkeyRegistrar::registerHotKey(const HotKeyDescription& hotkey, std::function<void()> onKeyDown)
{
    if (!d->connection)
        throw StateError(QStringLiteral("global hotkeys need an X11 display"));
    const int keyCode = x11KeyCode(hotkey.usage);
    if (keyCode == 0)
        throw StateError(QStringLiteral("no key for HID usage 0x%1").arg(hotkey.usage, 0, 16));

    Grab grab{xcb_keycode_t(keyCode), toX11(hotkey.modifiers), std::move(onKeyDown)};
    // X matches a grab's modifiers exactly, so each lock state needs its own grab: Ctrl (0x04) is
    // grabbed as 0x04, 0x06, 0x14 and 0x16.
    for (uint16_t extra : kIgnored) {
        xcb_void_cookie_t cookie = xcb_grab_key_checked(d->connection, 1, d->root, uint16_t(grab.modifiers | extra),
                                                        grab.keyCode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        // Waits for the server's verdict on this one grab, so a refusal shows up here and not
        // later as an event in Qt's queue.
        if (xcb_generic_error_t* error = xcb_request_check(d->connection, cookie)) {
            const int code = error->error_code;
            free(error);
            // One refused variant fails the whole hotkey. All four are released, since earlier
            // ones may already be held; ungrabbing one that is not held does nothing.
            d->ungrab(grab);
            xcb_flush(d->connection);
            throw StateError(code == XCB_ACCESS
                                 ? QStringLiteral("the key combination is already taken by another application")
                                 : QStringLiteral("the key combination could not be registered (X error %1)").arg(code));
        }
    }
    xcb_flush(d->connection);
    // Stored only after all the grabs succeeded, so the table has no entry for a hotkey that was
    // refused.
    d->grabs.insert(hotkey.identifier, std::move(grab));
    co_return;
}

} // namespace kepto
