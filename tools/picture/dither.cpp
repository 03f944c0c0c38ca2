/*
 * Visits the image pixel by pixel, picks the nearest usable colour and hands the remainder to
 * neighbours not yet visited. Each choice thus depends on earlier ones, so the visiting order and
 * the two error rows must stay in step. At least one usable index is needed, since lab[0] is read
 * unconditionally.
 */
#include "dither.h"

#include <algorithm>

#include "colour_space.h"

namespace {

constexpr int kBayer4[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
constexpr double kOrderedAmplitude = 1.1;  // DAC steps, peak to peak
// Slightly less than the whole error travels on: where the palette cannot reach a colour (the
// sun's core) the error would otherwise pile up and smear along the row.
constexpr double kDiffusion = 0.88;

double distance2(Vec3 a, Vec3 b) {
  const Vec3 d = a - b;
  return dot(d, d);
}

}  // namespace

std::vector<uint8_t> dither(const std::vector<Vec3>& image, int width, int height, const std::vector<Vec3>& palette,
                            const std::vector<int>& usable) {
  std::vector<Vec3> lab;
  for (int i : usable) lab.push_back(dac_to_lab(palette[i]));

  // Pixel x keeps its error at x + 1; the spare cell at each end takes what edge pixels push
  // outside the row, and is never read.
  std::vector<Vec3> error_this(width + 2), error_next(width + 2);
  std::vector<uint8_t> out(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    const bool rightwards = (y % 2) == 0;
    const int dir = rightwards ? 1 : -1;
    for (int i = 0; i < width; ++i) {
      const int x = rightwards ? i : width - 1 - i;
      // Centred on zero, from -0.469 for cell 0 to 0.469 for cell 15, so the pattern does not
      // shift the mean brightness.
      const double ordered = (kBayer4[y & 3][x & 3] + 0.5) / 16.0 - 0.5;
      const Vec3 biased = image[y * width + x] + Vec3{1, 1, 1} * (ordered * kOrderedAmplitude);
      const Vec3 want = dac_to_lab(biased) + error_this[x + 1] * kDiffusion;

      std::size_t best = 0;
      double best_d = distance2(lab[0], want);
      for (std::size_t k = 1; k < lab.size(); ++k) {
        const double d = distance2(lab[k], want);
        if (d < best_d) best_d = d, best = k;
      }
      out[y * width + x] = static_cast<uint8_t>(usable[best]);

      const Vec3 e = want - lab[best];
      // The weights add up to 1, and dir mirrors them on leftward rows so that 7/16 goes to the
      // pixel visited next.
      error_this[x + 1 + dir] += e * (7.0 / 16);
      error_next[x + 1 - dir] += e * (3.0 / 16);
      error_next[x + 1] += e * (5.0 / 16);
      error_next[x + 1 + dir] += e * (1.0 / 16);
    }
    std::swap(error_this, error_next);
    std::fill(error_next.begin(), error_next.end(), Vec3{});
  }
  return out;
}
