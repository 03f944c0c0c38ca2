#include "logo.h"

#include <cmath>
#include <iterator>
#include <limits>

#include "glyphs.h"

namespace {

constexpr double kPixelAspect = 1.2;  // 320 x 200 shown at 4:3: a pixel is 1.2 times as tall as wide
constexpr double kSlant = 0.20;       // forward lean, u per unit of height
constexpr double kLetterGap = 1.1;
constexpr double kCapHeight = 10.0;

// Metal as a mirror of a sunset: the upper half of each letter shows the sky, darkest at the
// top and palest at its horizon; under the horizon the ground starts dark and warms towards
// the foot. Positions are fractions of the cap height.
constexpr ColourStop kChrome[] = {
    {0.00, {0.98, 0.72, 0.52}}, {0.22, {0.66, 0.30, 0.34}}, {0.47, {0.20, 0.07, 0.18}},
    {0.50, {0.97, 0.96, 1.00}}, {0.60, {0.66, 0.80, 1.00}}, {0.82, {0.26, 0.42, 0.86}},
    {1.00, {0.12, 0.18, 0.55}},
};
constexpr ColourStop kGold[] = {
    {0.00, {1.00, 0.88, 0.45}}, {0.30, {0.86, 0.52, 0.14}}, {0.47, {0.42, 0.16, 0.04}},
    {0.50, {1.00, 0.97, 0.70}}, {0.70, {0.98, 0.76, 0.28}}, {1.00, {0.70, 0.38, 0.08}},
};

struct Line {
  const char* text;
  double unit_px;      // horizontal pixels per glyph unit
  double baseline_y;   // screen row of the baseline
  double outline_px;
  double bevel_px;
  const ColourStop* metal;
  std::size_t metal_stops;
};

const Line kLines[] = {
    {"zYK", 7.0, 63.0, 2.2, 2.3, kChrome, std::size(kChrome)},
    {"VGA CREW", 2.9, 91.0, 1.3, 1.2, kGold, std::size(kGold)},
};

const Vec3 kOutline = {0.03, 0.01, 0.07};
constexpr double kShadowOffset = 0.75;  // glyph units, right and down
constexpr double kShadowStrength = 0.7;

double line_width(const Line& line) {
  double w = 0;
  for (const char* c = line.text; *c; ++c) w += glyph_width(*c) + (c[1] ? kLetterGap : 0);
  return w;
}

// Distance in glyph units from (u, v) of the line's own coordinates (before the slant) to the
// nearest letter of the line.
double line_distance(const Line& line, double u, double v) {
  double best = std::numeric_limits<double>::infinity();
  double left = 0;
  for (const char* c = line.text; *c; ++c) {
    const double w = glyph_width(*c);
    if (u > left - 2 && u < left + w + 2) best = std::min(best, glyph_distance(*c, u - left, v));
    left += w + kLetterGap;
  }
  return best;
}

struct LinePoint {
  double u, v;
};

// Screen column of the line's u = 0 at the baseline: the slanted line is centred on the screen.
double line_left_x(const Line& line) {
  return 160.0 - (line_width(line) + kCapHeight * kSlant) * line.unit_px / 2;
}

LinePoint to_line(const Line& line, double x, double y) {
  const double v = (line.baseline_y - y) * kPixelAspect / line.unit_px;
  const double u = (x - line_left_x(line)) / line.unit_px - v * kSlant;
  return {u, v};
}

struct ScreenPoint {
  double x, y;
};

ScreenPoint to_screen(const Line& line, LinePoint p) {
  return {line_left_x(line) + (p.u + p.v * kSlant) * line.unit_px, line.baseline_y - p.v * line.unit_px / kPixelAspect};
}

Vec3 bevel_colour(const Line& line, LinePoint p, Vec3 body, double depth_px) {
  constexpr double h = 0.02;
  const double gu = line_distance(line, p.u + h, p.v) - line_distance(line, p.u - h, p.v);
  const double gv = line_distance(line, p.u, p.v + h) - line_distance(line, p.u, p.v - h);
  const double g = std::sqrt(gu * gu + gv * gv);
  if (g < 1e-9) return body;
  // Light from the upper left: rims facing it shine, rims facing away sink into shade.
  const double facing = (gu * -0.6 + gv * 0.8) / g;
  const Vec3 rim = facing > 0 ? mix(body, Vec3{1.0, 1.0, 1.0}, 0.85 * facing)
                              : mix(body, body * 0.25, -facing);
  const double inner = depth_px / line.bevel_px;
  return mix(rim, body, inner * inner);
}

Vec3 glint_at(double x, double y, double cx, double cy, double size) {
  const double dx = x - cx, dy = (y - cy) * kPixelAspect;
  const double core = std::exp(-(dx * dx + dy * dy) / (0.5 * size));
  const double rays = std::exp(-std::fabs(dy) / 0.45) * std::exp(-std::fabs(dx) / size) +
                      std::exp(-std::fabs(dx) / 0.45) * std::exp(-std::fabs(dy) / (size * 0.8));
  const double diagonal = std::exp(-std::fabs(dx - dy) / 0.5) * std::exp(-std::fabs(dx + dy) / (size * 0.3)) +
                          std::exp(-std::fabs(dx + dy) / 0.5) * std::exp(-std::fabs(dx - dy) / (size * 0.3));
  return Vec3{1.0, 0.97, 0.9} * (1.6 * core + 1.1 * rays + 0.35 * diagonal);
}

// Glints sit on corners of the big letters, given in the line's glyph units.
struct Glint {
  double u, v, size_px;
};
const Glint kGlints[] = {{0.4, 7.1, 7.0}, {25.0, 9.8, 5.0}, {13.4, 0.3, 3.5}};

}  // namespace

LogoSample logo_sample(double x, double y) {
  LogoSample out;
  for (const Glint& g : kGlints) {
    const ScreenPoint at = to_screen(kLines[0], {g.u, g.v});
    if (std::fabs(x - at.x) < 40 && std::fabs(y - at.y) < 34) out.glint += glint_at(x, y, at.x, at.y, g.size_px);
  }

  for (const Line& line : kLines) {
    const double margin = (line.outline_px + kShadowOffset * line.unit_px) * 2;
    const double top = line.baseline_y - kCapHeight * line.unit_px / kPixelAspect - margin;
    if (y < top || y > line.baseline_y + margin) continue;

    const LinePoint p = to_line(line, x, y);
    const double shadow_d = line_distance(line, p.u - kShadowOffset, p.v + kShadowOffset) * line.unit_px;
    const double shade = kShadowStrength * clamp01(0.5 - shadow_d / (2 * line.outline_px));
    out.shadow = std::max(out.shadow, shade);

    const double d_px = line_distance(line, p.u, p.v) * line.unit_px;
    if (d_px >= line.outline_px) continue;
    out.cover = 1;
    if (d_px >= 0) {
      out.colour = kOutline;
      continue;
    }
    const Vec3 body = ramp(line.metal, line.metal_stops, p.v / kCapHeight);
    out.colour = -d_px < line.bevel_px ? bevel_colour(line, p, body, -d_px) : body;
  }
  return out;
}
