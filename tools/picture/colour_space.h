// A perceptual colour space for the quantiser and the ditherer: distances there track what the
// eye sees far better than in DAC steps, so dark purples and bright highlights each get their
// fair share of the palette. Input is a DAC colour 0..63 per channel; the monitor is taken
// to show DAC steps with a gamma of 2.2.
#pragma once

#include <cmath>

#include "vec.h"

inline Vec3 dac_to_linear(Vec3 dac) {
  auto f = [](double v) { return std::pow(std::max(v, 0.0) / 63.0, 2.2); };
  return {f(dac.x), f(dac.y), f(dac.z)};
}

inline Vec3 linear_to_dac(Vec3 lin) {
  auto f = [](double v) { return 63.0 * std::pow(std::max(v, 0.0), 1 / 2.2); };
  return {f(lin.x), f(lin.y), f(lin.z)};
}

// Oklab: lightness, green-red, blue-yellow.
inline Vec3 linear_to_lab(Vec3 c) {
  const double l = std::cbrt(0.4122214708 * c.x + 0.5363325363 * c.y + 0.0514459929 * c.z);
  const double m = std::cbrt(0.2119034982 * c.x + 0.6806995451 * c.y + 0.1073969566 * c.z);
  const double s = std::cbrt(0.0883024619 * c.x + 0.2817188376 * c.y + 0.6299787005 * c.z);
  return {0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
          1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
          0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s};
}

inline Vec3 lab_to_linear(Vec3 lab) {
  const double l = lab.x + 0.3963377774 * lab.y + 0.2158037573 * lab.z;
  const double m = lab.x - 0.1055613458 * lab.y - 0.0638541728 * lab.z;
  const double s = lab.x - 0.0894841775 * lab.y - 1.2914855480 * lab.z;
  const double l3 = l * l * l, m3 = m * m * m, s3 = s * s * s;
  return {4.0767416621 * l3 - 3.3077115913 * m3 + 0.2309699292 * s3,
          -1.2684380046 * l3 + 2.6097574011 * m3 - 0.3413193965 * s3,
          -0.0041960863 * l3 - 0.7034186147 * m3 + 1.7076147010 * s3};
}

inline Vec3 dac_to_lab(Vec3 dac) { return linear_to_lab(dac_to_linear(dac)); }
inline Vec3 lab_to_dac(Vec3 lab) { return linear_to_dac(lab_to_linear(lab)); }
