/*
 * Divides the palette between the scroller's ramp and the picture's colours, with free_entries
 * setting both how many colours are chosen and where they land.
 */
#include "palette_layout.h"

#include <algorithm>
#include <cmath>

#include "colour_space.h"

std::vector<Vec3> scroller_ramp() {
  const Vec3 bottom = {10, 19, 31}, top = {42, 56, 63};
  std::vector<Vec3> ramp;
  const int steps = kRampLast - kRampFirst;
  for (int i = 0; i <= steps; ++i) {
    // A slight ease-in keeps the lower rows of the text dim longer, like lit metal.
    const double t = std::pow(static_cast<double>(i) / steps, 1.15);
    const Vec3 c = mix(bottom, top, t);
    // Whole steps, because a later cast to bytes truncates: i = 1 gives about (11.7, 20.9, 32.7),
    // stored as (12, 21, 33).
    ramp.push_back({std::round(c.x), std::round(c.y), std::round(c.z)});
  }
  return ramp;
}

std::vector<int> free_entries() {
  std::vector<int> entries;
  for (int i = 0; i < kPaletteEntries; ++i)
    if (i != kBlackEntry && i != kUnloadedEntry && (i < kRampFirst || i > kRampLast)) entries.push_back(i);
  return entries;
}

std::vector<int> usable_entries() {
  std::vector<int> entries;
  for (int i = 0; i < kPaletteEntries; ++i)
    if (i != kUnloadedEntry) entries.push_back(i);
  return entries;
}

std::vector<Vec3> lay_out_palette(std::vector<Vec3> chosen) {
  std::vector<Vec3> palette(kPaletteEntries);
  const std::vector<Vec3> ramp = scroller_ramp();
  for (int i = kRampFirst; i <= kRampLast; ++i) palette[i] = ramp[i - kRampFirst];
  std::stable_sort(chosen.begin(), chosen.end(), [](Vec3 a, Vec3 b) { return dac_to_lab(a).x < dac_to_lab(b).x; });
  const std::vector<int> entries = free_entries();
  // The k-th darkest colour takes the k-th free entry, stepping over the ramp: k = 63 lands in
  // 0x40, k = 64 in 0x4F. Entries left without a colour stay black.
  for (std::size_t k = 0; k < entries.size() && k < chosen.size(); ++k) palette[entries[k]] = chosen[k];
  return palette;
}
