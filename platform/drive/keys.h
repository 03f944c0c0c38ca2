// What a PC keyboard and its BIOS make of a key, whichever host it was pressed on: the scan
// code the keyboard sends to the controller's data port (set 1, make on a press, make + 0x80
// on a release, 0xE0 first for the keys the 101-key keyboard added), and the bytes DOS
// standard input then delivers. Keys that type a character deliver it through the host's
// text, in its layout (text_to_dos); the others deliver what the BIOS keeps for them: a
// control character, or 0 and the scan code. Each launcher maps its own key names to scan
// codes and leaves the rest to this.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace drive {

struct ScanCode {
    uint8_t make = 0;  // 0: the PC keyboard has no such key
    bool extended = false;
};

// The shift keys held with a key, as the BIOS tells them apart. AltGr is not Alt: it types
// characters on many layouts.
struct Modifiers {
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
};

constexpr uint8_t kExtendedPrefix = 0xE0;

// The bytes the keyboard sends for a press or a release.
std::vector<uint8_t> scan_bytes(ScanCode code, bool pressed);
// The bytes a key press delivers to DOS standard input when it types no character itself;
// empty when it types one (or nothing).
std::string key_to_dos(ScanCode code, Modifiers modifiers);
// Typed text (UTF-8) as code page 437 bytes; characters that page lacks are left out.
std::string text_to_dos(std::string_view utf8);

}  // namespace drive
