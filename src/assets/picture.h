// The intro's built-in picture: a ray-traced evening scene, chrome spheres on a checkerboard
// before mountains and a sunset sky, under the group's logo "zYK VGA CREW". tools/picture
// renders it at build time into the generated picture.cpp.
//
// palette: 256 entries of red, green, blue, each a 6-bit DAC intensity 0..63, entry 0 first.
// pixels: 320 x 200 palette indices, row by row from the top, left to right.
//
// What the presentation relies on:
// - rows 186..199 are entirely colour 0, the strip the credits scroller draws over;
// - entry 0 is black (0, 0, 0);
// - entries 0x41..0x4E are a dim ramp rising in brightness with the index: the scroller draws
//   its text row r in colour 0x4E - r, brightest at the top;
// - colour 255 is not used and entry 255 is black: the fades load entries 0..254 only.
//
// Not const: the fade-out lowers the palette in place. The pixels are a block of their own,
// PicturePixels: with them the picture is larger than the DOS build's whole data segment, so
// that build keeps them outside it, and they are only ever copied to the screen whole.
#pragma once

#include <stdint.h>

struct PictureImage {
  uint8_t palette[768];
  const uint8_t (&pixels)[64000];
};

extern const uint8_t PicturePixels[64000];
extern PictureImage Picture;
