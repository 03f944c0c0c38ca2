// Where the picture's colours go in the 256-entry palette: entry 0 stays black, 0x41..0x4E
// hold the scroller's text ramp, 255 stays black and unused (the fades never load it), and the
// 240 entries left take the colours the quantiser chooses.
#pragma once

#include <vector>

#include "picture_format.h"
#include "vec.h"

// The scroller's ramp, darkest (0x41, the text's bottom row) first: an icy blue-cyan, readable on
// black without glaring, about 28 % to 82 % of full brightness.
std::vector<Vec3> scroller_ramp();

// Entries the quantiser may fill, in rising order.
std::vector<int> free_entries();

// Entries the picture's pixels may use: all but 255.
std::vector<int> usable_entries();

// The full palette: reserved entries as above, `chosen` (sorted by lightness) in the free ones.
std::vector<Vec3> lay_out_palette(std::vector<Vec3> chosen);
