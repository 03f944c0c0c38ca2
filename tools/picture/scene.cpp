#include "scene.h"

#include <cmath>
#include <iterator>
#include <limits>

#include "environment.h"

namespace {

struct Sphere {
  Vec3 centre;
  double radius;
  Vec3 tint;  // chrome takes the colour of what it reflects, times this
};

const Sphere kSpheres[] = {
    {{2.35, 1.20, 5.0}, 1.20, {0.92, 0.94, 1.00}},
    {{-2.15, 0.80, 2.4}, 0.80, {1.00, 0.78, 0.42}},
    {{-0.30, 0.45, 0.2}, 0.45, {0.80, 0.90, 1.00}},
    {{2.90, 0.34, 0.8}, 0.34, {1.00, 0.62, 0.70}},
};

constexpr double kCheckerSize = 1.0;
constexpr Vec3 kCheckerLight = {0.86, 0.80, 0.88};
constexpr Vec3 kCheckerDark = {0.07, 0.03, 0.13};
constexpr Vec3 kSunLight = {1.00, 0.72, 0.45};
constexpr Vec3 kSkyLight = {0.30, 0.22, 0.40};
constexpr Vec3 kKeyLight = {0.62, 0.55, 0.55};
constexpr double kSunOnFloor = 6.0;  // the sun grazes the floor; this makes its light and shadows read
constexpr double kFogPerUnit = 0.02;
constexpr int kMaxBounces = 4;
constexpr double kEpsilon = 1e-6;

const Vec3 kEye = {0.0, 1.9, -6.2};
constexpr double kTanHalfFovY = 0.40;

struct Hit {
  double t = std::numeric_limits<double>::infinity();
  int sphere = -1;  // -1: the floor, if t is finite
};

double hit_sphere(const Sphere& s, Vec3 origin, Vec3 d) {
  const Vec3 oc = origin - s.centre;
  const double b = dot(oc, d);
  const double c = dot(oc, oc) - s.radius * s.radius;
  const double disc = b * b - c;
  if (disc < 0) return -1;
  const double root = std::sqrt(disc);
  const double t = -b - root;
  return t > kEpsilon ? t : (-b + root > kEpsilon ? -b + root : -1);
}

Hit nearest_hit(Vec3 origin, Vec3 d) {
  Hit hit;
  if (d.y < 0) hit.t = -origin.y / d.y;
  for (int i = 0; i < static_cast<int>(std::size(kSpheres)); ++i) {
    const double t = hit_sphere(kSpheres[i], origin, d);
    if (t > 0 && t < hit.t) hit = {t, i};
  }
  return hit;
}

bool blocked(Vec3 origin, Vec3 d) {
  for (const Sphere& s : kSpheres)
    if (hit_sphere(s, origin, d) > 0) return true;
  return false;
}

// Sky light that still reaches a floor point past the spheres standing around it.
double ambient_occlusion(Vec3 p) {
  double open = 1;
  for (const Sphere& s : kSpheres) {
    const Vec3 to = s.centre - p;
    const double d2 = dot(to, to);
    const double cosine = std::max(0.0, to.y / std::sqrt(d2));
    open *= 1 - cosine * s.radius * s.radius / d2;
  }
  return open;
}

// A second, small light above and left of the camera: it gives each ball the classic hot spot
// and casts the short shadows that set the balls on the floor.
Vec3 key_direction() {
  static const Vec3 d = normalize(Vec3{-0.75, 0.62, -0.25});
  return d;
}

Vec3 jittered_sun(double ju, double jv) {
  // Wider than the disc (0.04 rad) sideways: softer long evening shadows read better.
  const Vec3 sun = sun_direction();
  const Vec3 side = normalize(Vec3{sun.z, 0, -sun.x});
  const Vec3 up = {0, 1, 0};
  return normalize(sun + side * (ju * 0.09) + up * (jv * 0.03));
}

Vec3 trace(Vec3 origin, Vec3 d, int bounce, Vec3 sun);

Vec3 shade_floor(Vec3 p, Vec3 d, double distance, int bounce, Vec3 sun) {
  const Vec3 key = key_direction();
  const int cx = static_cast<int>(std::floor(p.x / kCheckerSize));
  const int cz = static_cast<int>(std::floor(p.z / kCheckerSize));
  const bool light_square = ((cx + cz) & 1) == 0;
  // Beyond the middle distance the squares shrink below a pixel; blend towards their average
  // rather than let the samples beat into moire.
  const double detail = 1 - smoothstep(25, 80, distance);
  const Vec3 average = (kCheckerLight + kCheckerDark) * 0.5;
  const Vec3 albedo = mix(average, light_square ? kCheckerLight : kCheckerDark, detail);

  const Vec3 lifted = p + Vec3{0, kEpsilon * 10, 0};
  const double sun_lit = blocked(lifted, sun) ? 0.0 : 1.0;
  const double key_lit = blocked(lifted, key) ? 0.0 : 1.0;
  const Vec3 light = kSkyLight * ambient_occlusion(p) + kSunLight * (sun.y * kSunOnFloor * sun_lit) +
                     kKeyLight * (key.y * key_lit);
  const Vec3 diffuse = albedo * light;

  const Vec3 mirror_d = reflect(d, {0, 1, 0});
  const double cosine = std::max(0.0, -d.y);
  const double reflectance = 0.18 + 0.6 * std::pow(1 - cosine, 5.0);
  Vec3 colour = diffuse;
  if (bounce < kMaxBounces) colour = mix(diffuse, trace(lifted, mirror_d, bounce + 1, sun), reflectance);

  const double fog = 1 - std::exp(-distance * kFogPerUnit);
  return mix(colour, horizon_haze(), fog);
}

Vec3 shade_sphere(const Sphere& s, Vec3 p, Vec3 d, int bounce, Vec3 sun) {
  const Vec3 n = normalize(p - s.centre);
  const Vec3 r = reflect(d, n);
  const double cosine = std::max(0.0, -dot(d, n));
  const double reflectance = 0.78 + 0.22 * std::pow(1 - cosine, 5.0);
  const Vec3 seen = bounce < kMaxBounces ? trace(p + n * 1e-5, r, bounce + 1, sun) : environment(r, false);
  Vec3 colour = s.tint * seen * reflectance + Vec3{0.02, 0.01, 0.04};
  colour += Vec3{1.0, 0.95, 0.9} * (0.9 * std::pow(std::max(0.0, dot(r, key_direction())), 180.0));
  return colour;
}

Vec3 trace(Vec3 origin, Vec3 d, int bounce, Vec3 sun) {
  const Hit hit = nearest_hit(origin, d);
  if (!std::isfinite(hit.t)) return environment(d, bounce == 0);
  const Vec3 p = origin + d * hit.t;
  if (hit.sphere < 0) return shade_floor(p, d, hit.t, bounce, sun);
  return shade_sphere(kSpheres[hit.sphere], p, d, bounce, sun);
}

}  // namespace

Vec3 scene_sample(double x, double y, double sun_jitter_u, double sun_jitter_v) {
  const Vec3 forward = normalize(Vec3{0, 0.024, 1});
  const Vec3 right = {1, 0, 0};
  const Vec3 up = normalize(Vec3{0, 1, -0.024});
  const double sx = (x - 160.0) / 160.0 * kTanHalfFovY * (4.0 / 3.0);
  const double sy = (100.0 - y) / 100.0 * kTanHalfFovY;
  const Vec3 d = normalize(forward + right * sx + up * sy);
  return trace(kEye, d, 0, jittered_sun(sun_jitter_u, sun_jitter_v));
}
