// Which set-1 scan code a key of the keyboard sends, from its Linux input-event code (the X
// keycode minus 8).
#pragma once

#include <cstdint>

namespace plat {

struct ScanCode {
    std::uint16_t code = 0;   // set 1, without the 0xE0 prefix
    bool extended = false;    // the key sends the 0xE0 prefix
};

// FALSE when the key has no scan code of its own (it is then found by its keysym alone).
bool ScanCodeOfEvdev(unsigned evdevCode, ScanCode* scan);
// The input-event code of the key that sends the scan code; 0 when no key sends it.
unsigned EvdevOfScanCode(std::uint16_t code, bool extended);

} // namespace plat
