/*
 * Expands each pixel's palette index to RGB and hands the picture to libpng row by row, with
 * libpng's errors all ending in one cleanup branch.
 */
#include "preview.h"

#include <png.h>

#include <cstdio>
#include <vector>

bool write_preview_png(const std::string& path, const IndexedPicture& picture) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  // Everything with a destructor exists before the setjmp: libpng's error path longjmps back.
  std::vector<png_byte> row(kWidth * 3);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // A null info skips setjmp, which needs a valid png; the destroy call accepts null for either.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // A DAC step is 1/63 of full scale.
  auto eight_bit = [](uint8_t v) { return static_cast<png_byte>((v * 255 + 31) / 63); };
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const Dac& c = picture.palette[picture.pixels[y * kWidth + x]];
      // Adding 31, about half of 63, rounds to the nearest level: 32 becomes 130 and 63 becomes
      // 255.
      row[x * 3] = eight_bit(c.r);
      row[x * 3 + 1] = eight_bit(c.g);
      row[x * 3 + 2] = eight_bit(c.b);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Buffered bytes may reach the disk only here, so a failed close counts as a failed write.
  return std::fclose(file) == 0;
}
