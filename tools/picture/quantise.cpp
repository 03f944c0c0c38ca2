#include "quantise.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numeric>

#include "colour_space.h"

namespace {

constexpr int kKMeansRounds = 16;

struct WeightedColour {
  Vec3 lab;
  double weight;
};

double component(Vec3 v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

double distance2(Vec3 a, Vec3 b) {
  const Vec3 d = a - b;
  return dot(d, d);
}

// Pixels binned at a quarter of a DAC step: close enough to exact, and 60 000 pixels become a
// few thousand weighted points. A bin weighs less than its pixel count (count^0.7): otherwise
// the wide sky takes nearly every entry and small areas of odd colour (the mountains mirrored
// in the far floor) dither into specks of whatever lies nearest.
std::vector<WeightedColour> histogram(const std::vector<Vec3>& colours) {
  struct Bin {
    uint64_t key;
    Vec3 sum;
    double count;
  };
  std::vector<Bin> bins;
  bins.reserve(colours.size());
  for (const Vec3& c : colours) {
    auto q = [](double v) { return static_cast<uint64_t>(std::lround(std::clamp(v, 0.0, 63.0) * 4)); };
    bins.push_back({q(c.x) << 16 | q(c.y) << 8 | q(c.z), c, 1});
  }
  std::sort(bins.begin(), bins.end(), [](const Bin& a, const Bin& b) { return a.key < b.key; });
  std::vector<WeightedColour> points;
  for (std::size_t i = 0; i < bins.size();) {
    Bin merged = bins[i];
    std::size_t j = i + 1;
    for (; j < bins.size() && bins[j].key == bins[i].key; ++j) {
      merged.sum += bins[j].sum;
      merged.count += bins[j].count;
    }
    points.push_back({dac_to_lab(merged.sum * (1.0 / merged.count)), std::pow(merged.count, 0.7)});
    i = j;
  }
  return points;
}

struct Box {
  std::vector<WeightedColour> points;
  Vec3 mean;
  double error = 0;  // weighted squared distance of the points to their mean
  int axis = 0;      // axis of the largest spread
};

Box make_box(std::vector<WeightedColour> points) {
  Box box{std::move(points), {}, 0, 0};
  double weight = 0;
  for (const WeightedColour& p : box.points) {
    box.mean += p.lab * p.weight;
    weight += p.weight;
  }
  box.mean = box.mean * (1.0 / weight);
  std::array<double, 3> spread{};
  for (const WeightedColour& p : box.points) {
    const Vec3 d = p.lab - box.mean;
    spread[0] += d.x * d.x * p.weight;
    spread[1] += d.y * d.y * p.weight;
    spread[2] += d.z * d.z * p.weight;
  }
  box.error = spread[0] + spread[1] + spread[2];
  box.axis = static_cast<int>(std::max_element(spread.begin(), spread.end()) - spread.begin());
  return box;
}

std::vector<Vec3> median_cut(const std::vector<WeightedColour>& points, int count) {
  std::vector<Box> boxes;
  boxes.push_back(make_box(points));
  while (static_cast<int>(boxes.size()) < count) {
    auto worst = std::max_element(boxes.begin(), boxes.end(), [](const Box& a, const Box& b) { return a.error < b.error; });
    if (worst->points.size() < 2 || worst->error <= 0) break;
    std::vector<WeightedColour> pts = std::move(worst->points);
    const int axis = worst->axis;
    std::stable_sort(pts.begin(), pts.end(), [axis](const WeightedColour& a, const WeightedColour& b) {
      return component(a.lab, axis) < component(b.lab, axis);
    });
    const double total = std::accumulate(pts.begin(), pts.end(), 0.0, [](double s, const WeightedColour& p) { return s + p.weight; });
    double running = 0;
    std::size_t split = 1;
    for (; split < pts.size() - 1; ++split) {
      running += pts[split - 1].weight;
      if (running >= total / 2) break;
    }
    std::vector<WeightedColour> upper(pts.begin() + split, pts.end());
    pts.resize(split);
    *worst = make_box(std::move(pts));
    boxes.push_back(make_box(std::move(upper)));
  }
  std::vector<Vec3> centres;
  for (const Box& b : boxes) centres.push_back(b.mean);
  return centres;
}

std::size_t nearest(const std::vector<Vec3>& centres, Vec3 lab) {
  std::size_t best = 0;
  double best_d = distance2(centres[0], lab);
  for (std::size_t i = 1; i < centres.size(); ++i) {
    const double d = distance2(centres[i], lab);
    if (d < best_d) best_d = d, best = i;
  }
  return best;
}

// Lloyd's rounds over all centres; only the first `free` of them move. A centre left without
// points jumps to the point worst served at that moment.
void refine(std::vector<Vec3>& centres, std::size_t free, const std::vector<WeightedColour>& points) {
  for (int round = 0; round < kKMeansRounds; ++round) {
    std::vector<Vec3> sums(centres.size());
    std::vector<double> weights(centres.size());
    double worst_error = -1;
    Vec3 worst_point;
    for (const WeightedColour& p : points) {
      const std::size_t i = nearest(centres, p.lab);
      sums[i] += p.lab * p.weight;
      weights[i] += p.weight;
      const double e = distance2(centres[i], p.lab) * p.weight;
      if (e > worst_error) worst_error = e, worst_point = p.lab;
    }
    for (std::size_t i = 0; i < free; ++i) {
      if (weights[i] > 0) {
        centres[i] = sums[i] * (1.0 / weights[i]);
      } else if (worst_error >= 0) {
        centres[i] = worst_point;
        worst_error = -1;
      }
    }
  }
}

}  // namespace

std::vector<Vec3> choose_palette(const std::vector<Vec3>& colours, const std::vector<Vec3>& fixed, int count) {
  const std::vector<WeightedColour> points = histogram(colours);
  std::vector<Vec3> centres = median_cut(points, count);
  // Fewer distinct colours than entries: the spare entries repeat the last colour.
  while (static_cast<int>(centres.size()) < count) centres.push_back(centres.back());
  const std::size_t free = centres.size();
  for (const Vec3& f : fixed) centres.push_back(dac_to_lab(f));
  refine(centres, free, points);

  std::vector<Vec3> result;
  for (std::size_t i = 0; i < free; ++i) {
    const Vec3 dac = lab_to_dac(centres[i]);
    result.push_back({std::clamp(std::round(dac.x), 0.0, 63.0), std::clamp(std::round(dac.y), 0.0, 63.0),
                      std::clamp(std::round(dac.z), 0.0, 63.0)});
  }
  return result;
}
