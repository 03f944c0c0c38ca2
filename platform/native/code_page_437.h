// Code page 437, the PC's own characters, as Unicode: what each byte of the text screen shows.
#pragma once

#include <cstdint>

namespace native {

// UTF-8 of the character the VGA's font draws for `byte`; NUL and 0xFF draw nothing, a space.
const char* code_page_437(uint8_t byte);

}  // namespace native
