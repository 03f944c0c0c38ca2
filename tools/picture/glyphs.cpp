/*
 * Describes letters as signed distances: negative inside the strokes, positive outside, in units
 * where v rises from the baseline at 0. Each letter is built from boxes, chamfered boxes and
 * slanted bars, joined by min and cut by max. That keeps the sign right, while the size of the
 * distance can be approximate near joints and cut corners. glyph_distance picks the letter's shape
 * and glyph_width gives the matching width.
 */
#include "glyphs.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double kStroke = 2.3;  // stem thickness
constexpr double kCap = 10.0;
constexpr double kNone = std::numeric_limits<double>::infinity();

// The first term measures the distance outside, the second the depth inside, and one of them is
// always zero. For a box from (0, 0) to (4, 2), the point (5, 1) gives 1 and the centre gives -1.
double box(double u, double v, double x0, double y0, double x1, double y1) {
  const double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
  const double qx = std::fabs(u - cx) - (x1 - x0) / 2, qy = std::fabs(v - cy) - (y1 - y0) / 2;
  const double ox = std::max(qx, 0.0), oy = std::max(qy, 0.0);
  return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0);
}

// A box with its four corners cut off at 45 degrees by `chamfer` units along each side.
double octagon(double u, double v, double x0, double y0, double x1, double y1, double chamfer) {
  const double hx = (x1 - x0) / 2, hy = (y1 - y0) / 2;
  const double qx = std::fabs(u - (x0 + x1) / 2), qy = std::fabs(v - (y0 + y1) / 2);
  // Distance to the diagonal that cuts the corner. With a 7.6 x 10 box and chamfer 2.7 the line is
  // qx + qy = 6.1, so the old corner at 8.8 lies 1.9 outside.
  const double cut = (qx + qy - (hx + hy - chamfer)) / std::sqrt(2.0);
  return std::max(box(u, v, x0, y0, x1, y1), cut);
}

// A stroke of the given thickness from (ax, ay) to (bx, by), square-ended at both points.
double bar(double u, double v, double ax, double ay, double bx, double by, double thickness) {
  // Turns the point into the bar's own axes, where the bar is an upright box; rotation keeps
  // distances unchanged. The two ends must differ, as len is a divisor.
  const double dx = bx - ax, dy = by - ay;
  const double len = std::sqrt(dx * dx + dy * dy);
  const double tx = dx / len, ty = dy / len;
  const double pu = u - ax, pv = v - ay;
  const double along = pu * tx + pv * ty, across = -pu * ty + pv * tx;
  return box(along, across, 0, -thickness / 2, len, thickness / 2);
}

double unite(double a, double b) { return std::min(a, b); }
// Negating b swaps its inside and outside, so what remains is the part of a that lies outside b.
double cut_away(double a, double b) { return std::max(a, -b); }
double clip(double a, double b) { return std::max(a, b); }

constexpr double kRound = 7.6;  // width of the round letters C, G, R, A

double letter_z(double u, double v) {
  constexpr double kX = 7.4, kW = 7.2;  // a lower-case z: x-height 7.4
  double d = unite(box(u, v, 0, kX - kStroke, kW, kX), box(u, v, 0, 0, kW, kStroke));
  // The diagonal's ends lie within the two horizontal strokes, so no gap opens; the clip trims the
  // square ends that stick out of the cell.
  d = unite(d, bar(u, v, 0.2, kStroke * 0.75, kW - 0.2, kX - kStroke * 0.75, kStroke * 1.2));
  return clip(d, box(u, v, 0, 0, kW, kX));
}

double letter_y(double u, double v) {
  constexpr double kW = 8.4, kMid = kW / 2, kFork = 4.6;
  double d = box(u, v, kMid - kStroke / 2, 0, kMid + kStroke / 2, kFork + 0.5);
  // The arms run 0.8 past the cap height so that the clip leaves them flat, level tops. The stem
  // reaches 0.5 above the fork to overlap them.
  d = unite(d, bar(u, v, kMid, kFork, 0.3, kCap + 0.8, kStroke * 1.05));
  d = unite(d, bar(u, v, kMid, kFork, kW - 0.3, kCap + 0.8, kStroke * 1.05));
  return clip(d, box(u, v, 0, 0, kW, kCap));
}

double letter_k(double u, double v) {
  constexpr double kW = 7.8;
  double d = box(u, v, 0, 0, kStroke, kCap);
  d = unite(d, bar(u, v, kStroke * 0.6, 3.6, kW + 0.2, kCap + 0.7, kStroke * 1.05));
  // The leg starts inside the upper arm, whose centre line is at about v = 5.3 where u is 3.0, so
  // the two join without a notch.
  d = unite(d, bar(u, v, 3.0, 5.7, kW + 0.2, -0.8, kStroke * 1.1));
  return clip(d, box(u, v, 0, 0, kW, kCap));
}

double letter_v(double u, double v) {
  constexpr double kW = 8.4;
  // Both strokes aim at the same point below the baseline, and the clip there turns the tip into a
  // flat foot.
  double d = bar(u, v, 0.2, kCap + 0.8, kW / 2, -0.6, kStroke * 1.1);
  d = unite(d, bar(u, v, kW - 0.2, kCap + 0.8, kW / 2, -0.6, kStroke * 1.1));
  return clip(d, box(u, v, 0, 0, kW, kCap));
}

// The horizontal strokes are 5% thinner than the vertical ones, and the hole has a smaller chamfer
// than the outline.
double ring(double u, double v, double chamfer) {
  return cut_away(octagon(u, v, 0, 0, kRound, kCap, chamfer),
                  octagon(u, v, kStroke, kStroke * 0.95, kRound - kStroke, kCap - kStroke * 0.95, chamfer * 0.45));
}

// The gap reaches 1 unit past the right edge so that no sliver of the wall is left standing.
double letter_c(double u, double v) { return cut_away(ring(u, v, 2.7), box(u, v, kRound / 2, 3.7, kRound + 1, 6.3)); }

double letter_g(double u, double v) {
  // Opens the right side from 5.1 up to the underside of the top stroke; the bar added next hangs
  // below 5.1 and joins the wall that remains.
  double d = cut_away(ring(u, v, 2.7), box(u, v, kRound / 2 - 0.4, 5.1, kRound + 1, kCap - kStroke * 0.95));
  return unite(d, box(u, v, kRound / 2 - 0.2, 5.1 - kStroke * 0.85, kRound - 0.01, 5.1));
}

double letter_a(double u, double v) {
  // The box squares off the lower half, so only the top corners stay chamfered. The counter starts
  // below the baseline, at -2, which leaves the two legs open at the foot.
  const double outer = unite(octagon(u, v, 0, 0, kRound, kCap, 3.0), box(u, v, 0, 0, kRound, 5));
  const double counter = octagon(u, v, kStroke, -2, kRound - kStroke, kCap - kStroke * 0.95, 1.3);
  double d = cut_away(outer, counter);
  d = unite(d, box(u, v, kStroke * 0.5, 3.3, kRound - kStroke * 0.5, 3.3 + kStroke * 0.85));
  return d;
}

double letter_r(double u, double v) {
  constexpr double kBowlFoot = 4.3;
  double bowl = cut_away(octagon(u, v, 0, kBowlFoot, kRound, kCap, 2.3),
                         octagon(u, v, kStroke, kBowlFoot + kStroke * 0.85, kRound - kStroke, kCap - kStroke * 0.95, 1.0));
  // The full-height stem also fills in the bowl's chamfered left corners. Only the leg needs
  // clipping, because it alone runs outside the cell.
  double d = unite(bowl, box(u, v, 0, 0, kStroke, kCap));
  d = unite(d, clip(bar(u, v, 2.6, kBowlFoot + 0.9, kRound + 0.1, -0.9, kStroke * 1.1), box(u, v, 0, 0, kRound, kCap)));
  return d;
}

double letter_e(double u, double v) {
  constexpr double kW = 7.0;
  double d = unite(box(u, v, 0, 0, kStroke, kCap), box(u, v, 0, kCap - kStroke, kW, kCap));
  // The middle arm is 1 unit shorter and, at 0.84 of kStroke, thinner than the outer two.
  d = unite(d, box(u, v, 0, 5 - kStroke * 0.42, kW - 1.0, 5 + kStroke * 0.42));
  return unite(d, box(u, v, 0, 0, kW, kStroke));
}

double letter_w(double u, double v) {
  constexpr double kW = 11.6, kThin = kStroke * 1.0;
  constexpr double kLeftFoot = 3.2, kRightFoot = kW - 3.2, kMid = kW / 2, kApex = 7.0;
  double d = bar(u, v, 0.15, kCap + 0.8, kLeftFoot, -0.6, kThin);
  d = unite(d, bar(u, v, kW - 0.15, kCap + 0.8, kRightFoot, -0.6, kThin));
  d = unite(d, bar(u, v, kLeftFoot, -0.6, kMid, kApex + 0.4, kThin * 0.95));
  d = unite(d, bar(u, v, kRightFoot, -0.6, kMid, kApex + 0.4, kThin * 0.95));
  // Must come before the apex cut below, which spans u = 2.8 to 8.8 and so misses the outer
  // strokes: at v = 7 the left one ends near 2.4.
  d = clip(d, box(u, v, 0, 0, kW, kCap));
  // The inner strokes meet in a flat top, level with nothing, like the foot of the V.
  return cut_away(d, box(u, v, kMid - 3, kApex, kMid + 3, kCap + 1));
}

}  // namespace

// These widths repeat the kW constants inside the letter functions, so change both together. An
// unlisted character has width 0, and case matters: 'z' is known, 'Z' is not.
double glyph_width(char letter) {
  switch (letter) {
    case 'z': return 7.2;
    case 'Y': return 8.4;
    case 'K': return 7.8;
    case 'V': return 8.4;
    case 'G': case 'C': case 'A': case 'R': return kRound;
    case 'E': return 7.0;
    case 'W': return 11.6;
    case ' ': return 3.0;
    default: return 0;
  }
}

// A space and unlisted characters give infinity, which counts as outside at every point and leaves
// a minimum with other distances unchanged.
double glyph_distance(char letter, double u, double v) {
  switch (letter) {
    case 'z': return letter_z(u, v);
    case 'Y': return letter_y(u, v);
    case 'K': return letter_k(u, v);
    case 'V': return letter_v(u, v);
    case 'G': return letter_g(u, v);
    case 'C': return letter_c(u, v);
    case 'A': return letter_a(u, v);
    case 'R': return letter_r(u, v);
    case 'E': return letter_e(u, v);
    case 'W': return letter_w(u, v);
    default: return kNone;
  }
}
