// SDL's keys as a PC keyboard: the scan code of each key of the 101-key layout. What the
// keyboard sends and what DOS standard input then delivers is the same for every launcher
// (platform/drive/keys.h); typed characters come through the host's text input.
#pragma once

#include <SDL2/SDL_keyboard.h>

#include <cstdint>
#include <string>

#include "platform/drive/keys.h"

namespace native {

using drive::ScanCode;
using drive::text_to_dos;

ScanCode scan_code(SDL_Scancode key);
// The bytes a key press delivers to DOS standard input when it types no character itself;
// empty when it types one (or nothing). `modifiers` is SDL's Keymod.
std::string key_to_dos(SDL_Scancode key, uint16_t modifiers);

}  // namespace native
