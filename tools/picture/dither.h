// Mapping true colour onto the palette: serpentine Floyd-Steinberg error diffusion in the
// perceptual space of colour_space.h (the same space the nearest colour is chosen in, so the
// error passed on is the error the eye sees), with a light 4 x 4 ordered pattern underneath,
// which breaks up the worms diffusion draws in smooth gradients and gives the sky the
// cross-hatched grain of the period.
#pragma once

#include <cstdint>
#include <vector>

#include "vec.h"

// `image` holds width x height DAC colours (0..63), row by row. Each pixel becomes the index
// of the nearest of `palette`'s colours whose index is listed in `usable`.
std::vector<uint8_t> dither(const std::vector<Vec3>& image, int width, int height, const std::vector<Vec3>& palette,
                            const std::vector<int>& usable);
