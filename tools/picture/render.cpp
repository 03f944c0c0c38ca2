#include "render.h"

#include "logo.h"
#include "noise.h"
#include "picture_format.h"
#include "scene.h"

namespace {

constexpr int kGrid = 4;  // kGrid x kGrid jittered samples per pixel

Vec3 composite(double x, double y, double ju, double jv) {
  const LogoSample logo = logo_sample(x, y);
  Vec3 c = scene_sample(x, y, ju, jv) * (1 - logo.shadow);
  c = mix(c, logo.colour, logo.cover);
  return c + logo.glint;
}

// The floor's last rows sink into the black of the scroller's strip instead of ending on an edge.
double foot_fade(double y) { return 1 - 0.75 * smoothstep(kScrollerTop - 22, kScrollerTop, y); }

}  // namespace

std::vector<Vec3> render_picture() {
  std::vector<Vec3> image(kWidth * kScrollerTop);
  for (int py = 0; py < kScrollerTop; ++py) {
    for (int px = 0; px < kWidth; ++px) {
      Vec3 sum;
      for (int s = 0; s < kGrid * kGrid; ++s) {
        const uint32_t h = hash32(py * kWidth + px, s);
        const double jx = unit_from_hash(h), jy = unit_from_hash(hash32(h));
        const double x = px + (s % kGrid + jx) / kGrid, y = py + (s / kGrid + jy) / kGrid;
        // Each sample takes another point of the sun's disc, in a stratified order.
        const double ju = ((s * 5) % 16 + 0.5) / 16 - 0.5, jv = ((s * 11) % 16 + 0.5) / 16 - 0.5;
        sum += composite(x, y, ju, jv) * foot_fade(y);
      }
      image[py * kWidth + px] = clamp01(sum * (1.0 / (kGrid * kGrid)));
    }
  }
  return image;
}
