// The generated picture keeps the promises the fades and the scroller build on.
#include "assets/picture.h"

#include <gtest/gtest.h>

#include <set>

namespace {

constexpr int kWidth = 320;

int brightness(int entry) {
  const uint8_t* c = &Picture.palette[entry * 3];
  return 299 * c[0] + 587 * c[1] + 114 * c[2];
}

TEST(PictureTest, ScrollerRowsAreColourZero) {
  for (int y = 186; y < 200; ++y)
    for (int x = 0; x < kWidth; ++x) ASSERT_EQ(Picture.pixels[y * kWidth + x], 0) << "row " << y << " column " << x;
}

TEST(PictureTest, PaletteHoldsSixBitValuesAndBlackEnds) {
  for (int i = 0; i < 768; ++i) EXPECT_LE(Picture.palette[i], 63) << "byte " << i;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Picture.palette[i], 0) << "entry 0 component " << i;
    EXPECT_EQ(Picture.palette[255 * 3 + i], 0) << "entry 255 component " << i;
  }
}

TEST(PictureTest, ScrollerRampRisesWithIndex) {
  for (int i = 0x42; i <= 0x4E; ++i) EXPECT_GT(brightness(i), brightness(i - 1)) << "entry " << i;
  // Dim but readable on black: neither lost in the dark nor glaring white.
  EXPECT_GT(brightness(0x41), 63 * 1000 * 15 / 100);
  EXPECT_LT(brightness(0x4E), 63 * 1000 * 95 / 100);
}

TEST(PictureTest, ColourTwoFiftyFiveIsUnused) {
  for (int i = 0; i < 64000; ++i) ASSERT_NE(Picture.pixels[i], 255) << "pixel " << i;
}

TEST(PictureTest, PictureIsRichAndTheLogoIsNotFlat) {
  std::set<uint8_t> all;
  for (int i = 0; i < 64000; ++i) all.insert(Picture.pixels[i]);
  EXPECT_GE(all.size(), 200u);

  // The logo spans the upper part of the screen, across its middle.
  std::set<uint8_t> logo;
  for (int y = 8; y < 96; ++y)
    for (int x = 60; x < 260; ++x) logo.insert(Picture.pixels[y * kWidth + x]);
  EXPECT_GE(logo.size(), 64u);
}

}  // namespace
