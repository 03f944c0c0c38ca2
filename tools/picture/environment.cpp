#include "environment.h"

#include <cmath>

#include "noise.h"

namespace {


// From the glow at the horizon up to the night at the zenith, by sine of elevation.
constexpr ColourStop kSky[] = {
    {0.00, {1.00, 0.80, 0.46}}, {0.035, {1.00, 0.58, 0.30}}, {0.09, {0.93, 0.36, 0.34}},
    {0.17, {0.66, 0.21, 0.43}}, {0.28, {0.36, 0.12, 0.40}},  {0.42, {0.15, 0.07, 0.30}},
    {0.60, {0.08, 0.05, 0.22}}, {1.00, {0.05, 0.04, 0.16}},
};

constexpr Vec3 kSunCore = {1.6, 1.45, 1.05};
constexpr Vec3 kSunGlow = {1.0, 0.55, 0.25};
constexpr double kSunRadius = 0.040;  // radians

// The sun sets into a valley between the ranges, so that its disc shows above the floor.
double valley(double azimuth) {
  const double from_sun = (azimuth - std::atan2(sun_direction().x, sun_direction().z)) / 0.16;
  return 1 - 0.75 * std::exp(-from_sun * from_sun);
}

double far_ridge(double azimuth) { return (0.022 + 0.050 * ridged_noise(azimuth * 5.0 + 11.3, 7u, 5)) * valley(azimuth); }
double near_ridge(double azimuth) { return (0.010 + 0.048 * ridged_noise(azimuth * 8.0 + 3.1, 29u, 5)) * valley(azimuth); }

Vec3 sky(Vec3 d, double elevation) {
  Vec3 colour = ramp(kSky, elevation);
  // Behind the camera the evening sky is still blue: only the chrome shows it, and it keeps the
  // tops of the balls from going black.
  const double away_from_sun = std::max(0.0, -d.z);
  colour += Vec3{0.10, 0.14, 0.30} * (away_from_sun * smoothstep(0.04, 0.45, elevation));
  const double towards_sun = std::max(0.0, dot(d, sun_direction()));
  colour += kSunGlow * (0.55 * std::pow(towards_sun, 24.0) + 0.5 * std::pow(towards_sun, 300.0));
  const double angle = std::acos(std::min(1.0, towards_sun));
  if (angle < kSunRadius) {
    // Rows of the disc near its foot show through the haze a little redder.
    const double foot = clamp01((sun_direction().y - d.y) / kSunRadius);
    colour = mix(kSunCore, Vec3{1.5, 0.95, 0.45}, foot * 0.6);
  }
  return colour;
}

Vec3 stars(double azimuth, double elevation) {
  if (elevation < 0.22) return {};
  // Stars sit in cells of the sky sphere, one candidate per cell, about one in five lit.
  constexpr double kCell = 0.02;
  const double u = azimuth / kCell, v = elevation / kCell;
  const int32_t cu = static_cast<int32_t>(std::floor(u)), cv = static_cast<int32_t>(std::floor(v));
  const uint32_t h = hash32(cu, cv);
  if (unit_from_hash(h) > 0.2) return {};
  const double sx = cu + 0.2 + 0.6 * unit_from_hash(hash32(h)), sy = cv + 0.2 + 0.6 * unit_from_hash(hash32(h + 1));
  const double du = (u - sx) * kCell, dv = (v - sy) * kCell;
  const double r2 = (du * du + dv * dv) / (0.0018 * 0.0018);
  if (r2 > 1) return {};
  const double fade = smoothstep(0.22, 0.40, elevation);
  const double bright = (0.8 + 2.2 * unit_from_hash(hash32(h + 2))) * fade * (1 - r2);
  return Vec3{0.85, 0.9, 1.0} * bright;
}

}  // namespace

Vec3 sun_direction() {
  static const Vec3 d = normalize({-0.06, 0.022, 1.0});
  return d;
}

Vec3 horizon_haze() { return {0.98, 0.66, 0.42}; }

Vec3 environment(Vec3 d, bool direct) {
  const double elevation = d.y;
  const double azimuth = std::atan2(d.x, d.z);
  if (elevation <= 0) return horizon_haze();

  const double near = near_ridge(azimuth);
  if (elevation < near) {
    // Close range: a back-lit silhouette, its crest catching the sun.
    const double below_crest = (near - elevation) / near;
    Vec3 rock = mix(Vec3{0.20, 0.07, 0.17}, Vec3{0.10, 0.04, 0.12}, smoothstep(0, 1, below_crest));
    const double rim = std::exp(-(near - elevation) / 0.0025) * std::pow(std::max(0.0, dot(d, sun_direction())), 6.0);
    rock += Vec3{1.0, 0.55, 0.25} * (0.9 * rim);
    const double haze = std::exp(-elevation / 0.010) * 0.55;
    return mix(rock, horizon_haze(), haze);
  }
  const double far = far_ridge(azimuth);
  if (elevation < far) {
    // Distant range: lighter and bluer, half dissolved in the evening haze.
    const double below_crest = clamp01((far - elevation) / 0.05);
    const Vec3 rock = mix(Vec3{0.52, 0.24, 0.40}, Vec3{0.40, 0.18, 0.36}, below_crest);
    const double haze = 0.45 * std::exp(-elevation / 0.03);
    return mix(rock, horizon_haze(), haze);
  }
  return direct ? sky(d, elevation) + stars(azimuth, elevation) : sky(d, elevation);
}
