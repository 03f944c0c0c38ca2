// Deterministic value noise: the mountains and the stars come from integer hashes, so every run
// and every machine draws the same landscape.
#pragma once

#include <cmath>
#include <cstdint>

inline uint32_t hash32(uint32_t v) {
  v ^= v >> 16;
  v *= 0x7feb352du;
  v ^= v >> 15;
  v *= 0x846ca68bu;
  v ^= v >> 16;
  return v;
}

inline uint32_t hash32(int32_t a, int32_t b) {
  return hash32(static_cast<uint32_t>(a) * 0x9e3779b9u ^ hash32(static_cast<uint32_t>(b)));
}

// 0..1 from a hash.
inline double unit_from_hash(uint32_t h) { return (h >> 8) * (1.0 / 16777216.0); }

// Smooth 1-D value noise in 0..1, period-free.
inline double value_noise(double x, uint32_t seed) {
  const double cell = std::floor(x);
  const double f = x - cell;
  const int32_t i = static_cast<int32_t>(cell);
  const double a = unit_from_hash(hash32(i, static_cast<int32_t>(seed)));
  const double b = unit_from_hash(hash32(i + 1, static_cast<int32_t>(seed)));
  const double t = f * f * (3 - 2 * f);
  return a + (b - a) * t;
}

// Ridged sum of octaves: sharp crests, the look of a mountain range against the sky.
inline double ridged_noise(double x, uint32_t seed, int octaves) {
  double sum = 0, amplitude = 0.5, norm = 0;
  for (int o = 0; o < octaves; ++o) {
    const double n = 1.0 - std::fabs(2.0 * value_noise(x, seed + o * 101u) - 1.0);
    sum += n * n * amplitude;
    norm += amplitude;
    amplitude *= 0.5;
    x *= 2.03;
  }
  return sum / norm;
}
