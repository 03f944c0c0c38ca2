// What a PC keyboard and its BIOS make of a host key: the scan codes the keyboard sends to the
// controller's data port (set 1, make on a press, make + 0x80 on a release, 0xE0 first for the
// keys the 101-key keyboard added), and the bytes DOS standard input then delivers. Keys that
// type a character deliver it through the host's text input, in its layout (text_to_dos);
// the others deliver what the BIOS keeps for them: a control character, or 0 and the scan code.
#pragma once

#include <SDL2/SDL_keyboard.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace native {

struct ScanCode {
    uint8_t make = 0;  // 0: the PC keyboard has no such key
    bool extended = false;
};

ScanCode scan_code(SDL_Scancode key);
// The bytes a key press delivers to DOS standard input when it types no character itself;
// empty when it types one (or nothing). `modifiers` is SDL's Keymod.
std::string key_to_dos(SDL_Scancode key, uint16_t modifiers);
// Typed text (UTF-8) as code page 437 bytes; characters that page lacks are left out.
std::string text_to_dos(std::string_view utf8);

}  // namespace native
