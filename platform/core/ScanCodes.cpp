#include "platform/core/ScanCodes.h"

namespace plat {

namespace {

struct EvdevRow {
    unsigned evdev;
    std::uint16_t code;
    bool extended;
};

// Keys whose scan code is not their input-event code: everything past the first 88 codes,
// and Num Lock, which shares 0x45 with Pause and is told apart by the prefix.
constexpr EvdevRow kRows[] = {
    {69, 0x45, true},    // Num Lock
    {89, 0x73, false},   // Japanese ro (backslash, underscore)
    {90, 0x78, false},   // Katakana
    {91, 0x77, false},   // Hiragana
    {92, 0x79, false},   // Henkan (convert)
    {93, 0x70, false},   // Katakana/Hiragana
    {94, 0x7B, false},   // Muhenkan (no convert)
    {95, 0x5C, false},   // keypad Japanese comma
    {96, 0x1C, true},    // keypad Enter
    {97, 0x1D, true},    // right Ctrl
    {98, 0x35, true},    // keypad divide
    {99, 0x37, true},    // Print Screen
    {100, 0x38, true},   // right Alt
    {102, 0x47, true},   // Home
    {103, 0x48, true},   // Up
    {104, 0x49, true},   // Page Up
    {105, 0x4B, true},   // Left
    {106, 0x4D, true},   // Right
    {107, 0x4F, true},   // End
    {108, 0x50, true},   // Down
    {109, 0x51, true},   // Page Down
    {110, 0x52, true},   // Insert
    {111, 0x53, true},   // Delete
    {117, 0x59, false},  // keypad equals
    {119, 0x45, false},  // Pause
    {121, 0x7E, false},  // keypad comma
    {124, 0x7D, false},  // Japanese yen
    {125, 0x5B, true},   // left Windows key
    {126, 0x5C, true},   // right Windows key
    {127, 0x5D, true},   // Menu
    {183, 0x64, false},  // F13
    {184, 0x65, false},
    {185, 0x66, false},
    {186, 0x67, false},
    {187, 0x68, false},
    {188, 0x69, false},
    {189, 0x6A, false},
    {190, 0x6B, false},
    {191, 0x6C, false},
    {192, 0x6D, false},
    {193, 0x6E, false},
    {194, 0x76, false},  // F24
};

} // namespace

bool ScanCodeOfEvdev(unsigned evdevCode, ScanCode* scan)
{
    for (const EvdevRow& row : kRows) {
        if (row.evdev == evdevCode) {
            *scan = {row.code, row.extended};
            return true;
        }
    }
    // The main block, the function keys to F12 and the keypad: the codes are the same.
    if (evdevCode >= 1 && evdevCode <= 88) {
        *scan = {static_cast<std::uint16_t>(evdevCode), false};
        return true;
    }
    return false;
}

unsigned EvdevOfScanCode(std::uint16_t code, bool extended)
{
    for (unsigned evdev = 1; evdev < 256; ++evdev) {
        ScanCode scan;
        if (ScanCodeOfEvdev(evdev, &scan) && scan.code == code && scan.extended == extended)
            return evdev;
    }
    return 0;
}

} // namespace plat
