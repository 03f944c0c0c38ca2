// Small 3-vector used for positions, directions and colours alike (colours are r, g, b).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>

// Arithmetic on value triples with no shared state, so calls need no set order. The ramp lookup
// sits on top: it finds the two stops around a position, eases the fraction between them with
// smoothstep, and blends their colours with mix.
struct Vec3 {
  double x = 0, y = 0, z = 0;
};

constexpr Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
constexpr Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
constexpr Vec3 operator-(Vec3 a) { return {-a.x, -a.y, -a.z}; }
constexpr Vec3 operator*(Vec3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
constexpr Vec3 operator*(double s, Vec3 a) { return a * s; }
constexpr Vec3 operator*(Vec3 a, Vec3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
constexpr Vec3& operator+=(Vec3& a, Vec3 b) { return a = a + b; }

constexpr double dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline double length(Vec3 a) { return std::sqrt(dot(a, a)); }
// A zero vector gives NaN components, so callers must pass a non-zero length.
inline Vec3 normalize(Vec3 a) { return a * (1.0 / length(a)); }
// n must have unit length: d (1, -1, 0) on n (0, 1, 0) gives (1, 1, 0).
constexpr Vec3 reflect(Vec3 d, Vec3 n) { return d - n * (2.0 * dot(d, n)); }
// t is not clamped, so values outside 0..1 extrapolate.
constexpr Vec3 mix(Vec3 a, Vec3 b, double t) { return a + (b - a) * t; }
constexpr double mix(double a, double b, double t) { return a + (b - a) * t; }

inline double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }
inline Vec3 clamp01(Vec3 c) { return {clamp01(c.x), clamp01(c.y), clamp01(c.z)}; }

inline double smoothstep(double edge0, double edge1, double v) {
  // The edges must differ; edge0 above edge1 gives a falling curve.
  const double t = clamp01((v - edge0) / (edge1 - edge0));
  return t * t * (3 - 2 * t);
}

// A colour ramp given as stops in rising order of position; positions outside take the end colours.
struct ColourStop {
  double at;
  Vec3 colour;
};

inline Vec3 ramp(const ColourStop* stops, std::size_t count, double at) {
  // Reads the first stop unconditionally, so count must be at least 1.
  if (at <= stops[0].at) return stops[0].colour;
  for (std::size_t i = 1; i < count; ++i) {
    if (at <= stops[i].at) {
      // Earlier tests failed, so at lies strictly above the previous stop and the divisor is
      // positive even when stops share a position.
      const double t = (at - stops[i - 1].at) / (stops[i].at - stops[i - 1].at);
      return mix(stops[i - 1].colour, stops[i].colour, smoothstep(0, 1, t));
    }
  }
  return stops[count - 1].colour;
}

template <std::size_t N>
Vec3 ramp(const ColourStop (&stops)[N], double at) {
  return ramp(stops, N, at);
}
