#pragma once

#include "platform/hotkey_registrar.h"

#include <QObject>

#include <memory>

namespace kepto {

// The operating system's global hotkeys: key grabs on the X11 root window on
// Linux, RegisterHotKey on Windows. Where neither exists (Wayland without
// X11) every registration fails with a StateError.
class SystemHotkeyRegistrar : public QObject, public HotkeyRegistrar {
    Q_OBJECT
public:
    explicit SystemHotkeyRegistrar(QObject* parent = nullptr);
    ~SystemHotkeyRegistrar() override;

    QCoro::Task<> unregisterAll() override;
    QCoro::Task<> registerHotKey(const HotKeyDescription& hotkey, std::function<void()> onKeyDown) override;

    // The X11 key code of a USB HID keyboard usage (evdev code + 8); 0 when unknown.
    static int x11KeyCode(qint64 usage);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace kepto
