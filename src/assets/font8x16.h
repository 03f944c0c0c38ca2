// The intro's 8 x 16 font: 256 glyphs of 16 bytes, glyph c at bytes 16c .. 16c + 15, byte r the
// pixel row r from the top, bit 7 the leftmost pixel. Rows 14 and 15 are empty in every glyph.
// The scroller draws it, and the virtual PC's text screen shows it.
#pragma once

#include <stdint.h>

extern const uint8_t Font8x16[4096];
