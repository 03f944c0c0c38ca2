// Code page 437, the PC's own characters, as Unicode: what each byte of the text screen shows.
#pragma once

#include <cstdint>
#include <string_view>

namespace drive {

// UTF-8 of the character the VGA's font draws for `byte`; NUL and 0xFF draw nothing, a space.
const char* code_page_437(uint8_t byte);
// The byte of the page above 0x7F that shows the character `utf8`, or 0 when it has none.
uint8_t from_unicode_above_ascii(std::string_view utf8);

}  // namespace drive
