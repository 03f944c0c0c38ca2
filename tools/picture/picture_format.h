// The shape of the intro's picture and the palette entries it reserves.
#pragma once

#include <array>
#include <cstdint>

constexpr int kWidth = 320;
constexpr int kHeight = 200;
constexpr int kScrollerTop = 186;  // rows 186..199 belong to the credits scroller: colour 0
constexpr int kPaletteEntries = 256;
constexpr int kMaxDac = 63;

constexpr int kBlackEntry = 0;
constexpr int kRampFirst = 0x41;  // the scroller draws text row r in colour 0x4E - r
constexpr int kRampLast = 0x4E;
constexpr int kUnloadedEntry = 255;  // the fades load entries 0..254 only

struct Dac {
  uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Dac&, const Dac&) = default;
};

struct IndexedPicture {
  std::array<Dac, kPaletteEntries> palette{};
  std::array<uint8_t, kWidth * kHeight> pixels{};
};
