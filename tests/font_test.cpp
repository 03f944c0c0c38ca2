// Properties of the built-in font that the screens rely on: the scroller draws only rows 0..13
// and columns 0..6 (bits 7..1) of each glyph, with no gap between characters, so the font has to
// stay readable and unambiguous in that cut.
#include "assets/font8x16.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

constexpr int kRows = 16;
constexpr int kScrollerRows = 14;
constexpr uint8_t kScrollerColumns = 0xFE;  // bit 0, the rightmost column, is never drawn

uint8_t glyph_row(int code, int row) { return Font8x16[code * kRows + row]; }

std::string hex(int value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", value);
  return text;
}

bool is_letter_or_digit(int code) {
  return (code >= '0' && code <= '9') || (code >= 'A' && code <= 'Z') ||
         (code >= 'a' && code <= 'z');
}

TEST(Font8x16, RowsFourteenAndFifteenAreEmptyInEveryGlyph) {
  for (int code = 0; code < 256; ++code) {
    EXPECT_EQ(glyph_row(code, 14), 0) << "glyph " << hex(code);
    EXPECT_EQ(glyph_row(code, 15), 0) << "glyph " << hex(code);
  }
}

TEST(Font8x16, LetterAHasItsFixedShape) {
  constexpr uint8_t kA[kRows] = {0x3C, 0x7E, 0xE7, 0xE7, 0xE7, 0xFF, 0xFF, 0xE7,
                                 0xE7, 0xE7, 0xE7, 0xE7, 0x00, 0x00, 0x00, 0x00};
  for (int row = 0; row < kRows; ++row)
    EXPECT_EQ(glyph_row('A', row), kA[row]) << "row " << row;
}

TEST(Font8x16, NulAndSpaceAreBlank) {
  for (const int code : {0x00, 0x20}) {
    for (int row = 0; row < kRows; ++row)
      EXPECT_EQ(glyph_row(code, row), 0) << "glyph " << hex(code) << " row " << row;
  }
}

// Bold: every horizontal run of set pixels in a letter or digit is at least two wide, so a
// stroke never thins to a single pixel column.
TEST(Font8x16, LettersAndDigitsHaveNoSinglePixelStrokes) {
  for (int code = 0; code < 128; ++code) {
    if (!is_letter_or_digit(code)) continue;
    for (int row = 0; row < kRows; ++row) {
      const unsigned bits = glyph_row(code, row);
      // A pixel with both neighbours clear; the pixels beyond the cell's edges count as clear.
      const unsigned lonely = bits & ~(bits << 1) & ~(bits >> 1) & 0xFFu;
      EXPECT_EQ(lonely, 0u) << "'" << static_cast<char>(code) << "' row " << row << " is "
                            << hex(static_cast<int>(bits));
    }
  }
}

// The font is eight pixels wide, not a seven-wide font with a padding column: the text itself,
// not only the box-drawing and block glyphs, reaches every column including bit 0.
TEST(Font8x16, UsesAllEightColumns) {
  unsigned whole_font = 0;
  unsigned printable = 0;
  for (int code = 0; code < 256; ++code) {
    for (int row = 0; row < kRows; ++row) {
      whole_font |= glyph_row(code, row);
      if (code >= 0x21 && code <= 0x7E) printable |= glyph_row(code, row);
    }
  }
  EXPECT_EQ(whole_font, 0xFFu);
  EXPECT_EQ(printable, 0xFFu);
}

// What the scroller shows of two different printable characters must differ.
TEST(Font8x16, PrintableAsciiStaysDistinctInTheScrollerCut) {
  for (int a = 0x21; a <= 0x7E; ++a) {
    for (int b = a + 1; b <= 0x7E; ++b) {
      bool same = true;
      for (int row = 0; row < kScrollerRows && same; ++row)
        same = (glyph_row(a, row) & kScrollerColumns) == (glyph_row(b, row) & kScrollerColumns);
      EXPECT_FALSE(same) << "'" << static_cast<char>(a) << "' and '" << static_cast<char>(b)
                         << "' look the same without bit 0";
    }
  }
}

}  // namespace
