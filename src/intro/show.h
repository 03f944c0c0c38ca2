// The built-in picture and its palette fades. Only the DAC changes during a fade, never the
// pixels, so the scroller's text (drawn in the picture's colours) fades with the picture.
#pragma once

#include <stdint.h>

// Loads DAC entries start .. start + count - 1 from palette, which holds all 256 entries.
void set_dac_block(uint8_t start, uint8_t count, const uint8_t* palette);

// The working palette black again, as at program start.
void reset_show();
void show_picture();
void fade_in_picture();
void fade_out_picture();
