// Choosing the palette for a true-colour image: median cut for a start, then k-means, both in
// the perceptual space of colour_space.h, with the entries fixed in advance taking part as
// centres that never move.
#pragma once

#include <vector>

#include "vec.h"

// `colours` are DAC colours (0..63 per channel), one per pixel. Returns `count` new colours,
// rounded to whole DAC steps, chosen to serve the pixels together with `fixed`.
std::vector<Vec3> choose_palette(const std::vector<Vec3>& colours, const std::vector<Vec3>& fixed, int count);
