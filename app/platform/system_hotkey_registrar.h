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
    // The usage of the physical key with this X11 key code; 0 when unknown.
    static qint64 usageFromX11KeyCode(int keyCode);
    // Every keyboard-page usage that has a key of its own, ascending.
    static QList<qint64> keyboardUsages();
    // The usage a US layout gives the Qt key; 0 when none (a fallback for
    // events that carry no native scan code).
    static qint64 usageFromQtKey(int key);
    // The usage of the physical key of a key event: from its native scan code
    // where the platform's is known, otherwise from its Qt key.
    static qint64 usageFromKeyEvent(quint32 nativeScanCode, int qtKey);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace kepto
