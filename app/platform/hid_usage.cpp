#include "platform/system_hotkey_registrar.h"

#include <array>

namespace kepto {

// USB HID keyboard usages (page 7) 0x00..0x65 to Linux input key codes.
// Zero marks usages without a key of their own.
static constexpr std::array<unsigned char, 0x66> kHidToEvdev = {
    0,   0,   0,   0,   30,  48,  46,  32,  18,  33,  34,  35,  23,  36,  37,  38,  //
    50,  49,  24,  25,  16,  19,  31,  20,  22,  47,  17,  45,  21,  44,  2,   3,   //
    4,   5,   6,   7,   8,   9,   10,  11,  28,  1,   14,  15,  57,  12,  13,  26,  //
    27,  43,  43,  39,  40,  41,  51,  52,  53,  58,  59,  60,  61,  62,  63,  64,  //
    65,  66,  67,  68,  87,  88,  99,  70,  119, 110, 102, 104, 111, 107, 109, 106, //
    105, 108, 103, 69,  98,  55,  74,  78,  96,  79,  80,  81,  75,  76,  77,  71,  //
    72,  73,  82,  83,  86,  127,
};

int SystemHotkeyRegistrar::x11KeyCode(qint64 usage) // evdev + 8
{
    if ((usage >> 16) != 0x7)
        return 0;
    const qint64 key = usage & 0xFFFF;
    if (key < 0 || key >= qint64(kHidToEvdev.size()) || kHidToEvdev[size_t(key)] == 0)
        return 0;
    return kHidToEvdev[size_t(key)] + 8;
}

} // namespace kepto
