/*
 * Translates between USB HID keyboard usages, X11 key codes and Qt keys, so that a hotkey can be
 * stored as a physical key. One table maps usages to Linux key codes, and its inverse is built
 * from it at compile time, so the two directions cannot drift apart. Key events go through the X11
 * key code where there is one and otherwise through the Qt symbol. In all lookups 0 means "no such
 * key".
 */
#include "platform/system_hotkey_registrar.h"

#include <QGuiApplication>

#include <array>

namespace kepto {

namespace {

constexpr qint64 kKeyboardPage = 0x7;

// USB HID keyboard usages (page 7) 0x00..0xE7 to Linux input key codes, as the
// kernel's HID driver maps them. Zero marks usages without a key of their own.
constexpr std::array<unsigned char, 0xE8> kHidToEvdev = {
    0,   0,   0,   0,   30,  48,  46,  32,  18,  33,  34,  35,  23,  36,  37,  38,  // 0x00 letters
    50,  49,  24,  25,  16,  19,  31,  20,  22,  47,  17,  45,  21,  44,  2,   3,   // 0x10 letters, 1 2
    4,   5,   6,   7,   8,   9,   10,  11,  28,  1,   14,  15,  57,  12,  13,  26,  // 0x20 digits, Enter…[
    27,  43,  43,  39,  40,  41,  51,  52,  53,  58,  59,  60,  61,  62,  63,  64,  // 0x30 ]…/, CapsLock, F1…F6
    65,  66,  67,  68,  87,  88,  99,  70,  119, 110, 102, 104, 111, 107, 109, 106, // 0x40 F7…F12, navigation
    105, 108, 103, 69,  98,  55,  74,  78,  96,  79,  80,  81,  75,  76,  77,  71,  // 0x50 arrows, keypad
    72,  73,  82,  83,  86,  127, 116, 117, 183, 184, 185, 186, 187, 188, 189, 190, // 0x60 keypad, F13…F20
    191, 192, 193, 194, 134, 138, 130, 132, 128, 129, 131, 137, 133, 135, 136, 113, // 0x70 F21…F24, editing
    115, 114, 0,   0,   0,   121, 0,   89,  93,  124, 92,  94,  95,  0,   0,   0,   // 0x80 volume, international
    122, 123, 90,  91,  85,  0,   0,   0,   0,   0,   0,   0,   111, 0,   0,   0,   // 0x90 language keys
    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   // 0xA0
    0,   0,   0,   0,   0,   0,   179, 180, 0,   0,   0,   0,   0,   0,   0,   0,   // 0xB0 keypad ( )
    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   // 0xC0
    0,   0,   0,   0,   0,   0,   0,   0,   111, 0,   0,   0,   0,   0,   0,   0,   // 0xD0 keypad clear
    29,  42,  56,  125, 97,  54,  100, 126,                                         // 0xE0 modifiers
};

// X11 key codes (evdev + 8) back to usages; where several usages share a key
// code the first, most common one wins (backslash, Delete, Mute…).
constexpr std::array<unsigned short, 256> kX11ToHid = [] {
    // Starts all zero, and zero stands for "no usage". That is unambiguous because usage 0 has no
    // key code and so is never stored.
    std::array<unsigned short, 256> table{};
    for (size_t usage = 0; usage < kHidToEvdev.size(); ++usage) {
        // An unsigned char plus 8 can reach 263, past the 256 entries, hence the range test below.
        const size_t keyCode = kHidToEvdev[usage] + 8u;
        // The last condition keeps the lowest usage: 0x31 and 0x32 both have code 43, so entry 51
        // stays 0x31.
        if (kHidToEvdev[usage] != 0 && keyCode < table.size() && table[keyCode] == 0)
            table[keyCode] = static_cast<unsigned short>(usage);
    }
    return table;
}();

// Puts the page above the key's 16 bits: key 0x04 becomes 0x70004. The result is never 0, which
// leaves 0 free to mean "none".
constexpr qint64 usageOf(int key) { return (kKeyboardPage << 16) | key; }

} // namespace

// For example 0x70004 has code 30 and gives 38. The way back is not exact for usages that share a
// code: 0x70032 gives 51, which reads back as 0x70031.
int SystemHotkeyRegistrar::x11KeyCode(qint64 usage) // evdev + 8
{
    // Other pages number their controls differently, so their lower bits must not index this
    // table. A usage of 0 ends here too.
    if ((usage >> 16) != kKeyboardPage)
        return 0;
    const qint64 key = usage & 0xFFFF;
    // The mask leaves up to 0xFFFF, while the table stops at 0xE7.
    if (key < 0 || key >= qint64(kHidToEvdev.size()) || kHidToEvdev[size_t(key)] == 0)
        return 0;
    return kHidToEvdev[size_t(key)] + 8;
}

qint64 SystemHotkeyRegistrar::usageFromX11KeyCode(int keyCode)
{
    // Covers codes outside the table as well as those no usage maps to, such as 0 to 7, which lie
    // below the offset of 8.
    if (keyCode < 0 || keyCode >= int(kX11ToHid.size()) || kX11ToHid[size_t(keyCode)] == 0)
        return 0;
    return usageOf(kX11ToHid[size_t(keyCode)]);
}

// Lists the usages that have a key code, in ascending order and with the modifiers included.
// Usages sharing a code are all listed, so turning the list into X11 key codes yields repeats.
QList<qint64> SystemHotkeyRegistrar::keyboardUsages()
{
    QList<qint64> usages;
    for (size_t usage = 0; usage < kHidToEvdev.size(); ++usage)
        if (kHidToEvdev[usage] != 0)
            usages.append(usageOf(int(usage)));
    return usages;
}

qint64 SystemHotkeyRegistrar::usageFromQtKey(int key)
{
    // For key events without a native scan code (Wayland, synthesised events):
    // the key a US layout puts under the produced symbol.
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return usageOf(0x04 + (key - Qt::Key_A));
    // Starts at 1 because HID places 0 after 9 (0x27), while Qt places it before 1. Key_9 gives
    // 0x1E + 8 = 0x26.
    if (key >= Qt::Key_1 && key <= Qt::Key_9)
        return usageOf(0x1E + (key - Qt::Key_1));
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12)
        return usageOf(0x3A + (key - Qt::Key_F1));
    // HID numbers F13 to F24 in a block of their own, not after F12 (0x45): F13 is 0x68 and F24 is
    // 0x68 + 11 = 0x73.
    if (key >= Qt::Key_F13 && key <= Qt::Key_F24)
        return usageOf(0x68 + (key - Qt::Key_F13));
    switch (key) {
    case Qt::Key_0: return usageOf(0x27);
    case Qt::Key_Return: return usageOf(0x28);
    // Qt reports the keypad's Enter as Key_Enter and the main one as Key_Return, so they are two
    // physical keys here.
    case Qt::Key_Enter: return usageOf(0x58);
    case Qt::Key_Escape: return usageOf(0x29);
    case Qt::Key_Backspace: return usageOf(0x2A);
    case Qt::Key_Tab:
    // Qt sends Backtab for Shift+Tab, which is the same physical key as Tab.
    case Qt::Key_Backtab: return usageOf(0x2B);
    case Qt::Key_Space: return usageOf(0x2C);
    case Qt::Key_Minus:
    case Qt::Key_Underscore: return usageOf(0x2D);
    case Qt::Key_Equal:
    case Qt::Key_Plus: return usageOf(0x2E);
    case Qt::Key_BracketLeft:
    case Qt::Key_BraceLeft: return usageOf(0x2F);
    case Qt::Key_BracketRight:
    case Qt::Key_BraceRight: return usageOf(0x30);
    case Qt::Key_Backslash:
    case Qt::Key_Bar: return usageOf(0x31);
    case Qt::Key_Semicolon:
    case Qt::Key_Colon: return usageOf(0x33);
    case Qt::Key_Apostrophe:
    case Qt::Key_QuoteDbl: return usageOf(0x34);
    case Qt::Key_QuoteLeft:
    case Qt::Key_AsciiTilde: return usageOf(0x35);
    case Qt::Key_Comma:
    case Qt::Key_Less: return usageOf(0x36);
    case Qt::Key_Period:
    case Qt::Key_Greater: return usageOf(0x37);
    case Qt::Key_Slash:
    case Qt::Key_Question: return usageOf(0x38);
    // From here to ParenRight come the symbols that Shift types on the US digit row, each mapped
    // back to its digit key: "!" to 1, ")" to 0.
    case Qt::Key_Exclam: return usageOf(0x1E);
    case Qt::Key_At: return usageOf(0x1F);
    case Qt::Key_NumberSign: return usageOf(0x20);
    case Qt::Key_Dollar: return usageOf(0x21);
    case Qt::Key_Percent: return usageOf(0x22);
    case Qt::Key_AsciiCircum: return usageOf(0x23);
    case Qt::Key_Ampersand: return usageOf(0x24);
    case Qt::Key_Asterisk: return usageOf(0x25);
    case Qt::Key_ParenLeft: return usageOf(0x26);
    case Qt::Key_ParenRight: return usageOf(0x27);
    case Qt::Key_CapsLock: return usageOf(0x39);
    case Qt::Key_Print: return usageOf(0x46);
    case Qt::Key_ScrollLock: return usageOf(0x47);
    case Qt::Key_Pause: return usageOf(0x48);
    case Qt::Key_Insert: return usageOf(0x49);
    case Qt::Key_Home: return usageOf(0x4A);
    case Qt::Key_PageUp: return usageOf(0x4B);
    case Qt::Key_Delete: return usageOf(0x4C);
    case Qt::Key_End: return usageOf(0x4D);
    case Qt::Key_PageDown: return usageOf(0x4E);
    case Qt::Key_Right: return usageOf(0x4F);
    case Qt::Key_Left: return usageOf(0x50);
    case Qt::Key_Down: return usageOf(0x51);
    case Qt::Key_Up: return usageOf(0x52);
    case Qt::Key_NumLock: return usageOf(0x53);
    case Qt::Key_Menu: return usageOf(0x65);
    case Qt::Key_Help: return usageOf(0x75);
    case Qt::Key_Stop: return usageOf(0x78);
    case Qt::Key_Undo: return usageOf(0x7A);
    case Qt::Key_Cut: return usageOf(0x7B);
    case Qt::Key_Copy: return usageOf(0x7C);
    case Qt::Key_Paste: return usageOf(0x7D);
    case Qt::Key_Find: return usageOf(0x7E);
    case Qt::Key_VolumeMute: return usageOf(0x7F);
    case Qt::Key_VolumeUp: return usageOf(0x80);
    case Qt::Key_VolumeDown: return usageOf(0x81);
    case Qt::Key_Hangul: return usageOf(0x90);
    case Qt::Key_Hangul_Hanja: return usageOf(0x91);
    // Qt's Control, Shift and Alt do not tell left from right, so the left key's usage is given.
    case Qt::Key_Control: return usageOf(0xE0);
    case Qt::Key_Shift: return usageOf(0xE1);
    case Qt::Key_Alt: return usageOf(0xE2);
    case Qt::Key_Meta:
    case Qt::Key_Super_L: return usageOf(0xE3);
    case Qt::Key_Super_R: return usageOf(0xE7);
    case Qt::Key_AltGr: return usageOf(0xE6);
    default: return 0;
    }
}

// Prefers the physical key over the symbol: on a French layout the key that types "a" is reported
// by its position, not as the US A key.
qint64 SystemHotkeyRegistrar::usageFromKeyEvent(quint32 nativeScanCode, int qtKey)
{
    // On X11 the native scan code is the key code of the physical key, whatever
    // the layout or the modifiers held make it type.
    if (nativeScanCode != 0 && QGuiApplication::platformName() == QLatin1String("xcb"))
        if (const qint64 usage = usageFromX11KeyCode(int(nativeScanCode)))
            return usage;
    // Also reached on X11 when the key code has no usage in the table.
    return usageFromQtKey(qtKey);
}

} // namespace kepto
