// The antenna's size: focal ratio, the subreflector's largest extent, the envelope of the reflectors.
#include "solve/shape.hpp"

#include <algorithm>
#include <array>
#include <numbers>
#include <optional>

namespace solve {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr int kRimPoints = 64;
constexpr int kRefine = 8;  // sub-steps of one sample step each side of the longest sampled chord

// The rim point at azimuth phi about the feed axis; nullopt when that edge ray misses.
std::optional<model::Vec3> rim_point(const model::Antenna& a, double phi) {
  return a.sub_point(a.feed_ray(a.Te(), phi));
}

// The longest chord of the rim: the longest between 64 samples, then each end moved over a finer comb of
// azimuths within one sample step (the chord's length is smooth in the two azimuths).
double longest_chord(const model::Antenna& a) {
  std::array<model::Vec3, kRimPoints> rim;
  for (int i = 0; i < kRimPoints; ++i) {
    const auto p = rim_point(a, 2 * kPi * i / kRimPoints);
    if (!p) return NAN;
    rim[static_cast<size_t>(i)] = *p;
  }
  double best = 0;
  int bi = 0, bj = 0;
  for (int i = 0; i < kRimPoints; ++i)
    for (int j = i + 1; j < kRimPoints; ++j) {
      const double d = model::norm(rim[static_cast<size_t>(i)] - rim[static_cast<size_t>(j)]);
      if (d > best) best = d, bi = i, bj = j;
    }
  const double step = 2 * kPi / kRimPoints;
  std::array<model::Vec3, 2 * kRefine + 1> ends[2];
  for (int side = 0; side < 2; ++side)
    for (int k = -kRefine; k <= kRefine; ++k) {
      const double phi = (side == 0 ? bi : bj) * step + k * step / kRefine;
      const auto p = rim_point(a, phi);
      if (!p) return NAN;
      ends[side][static_cast<size_t>(k + kRefine)] = *p;
    }
  for (const model::Vec3& p : ends[0])
    for (const model::Vec3& q : ends[1]) best = std::max(best, model::norm(p - q));
  return best;
}

}  // namespace

Shape shape_of(const model::Antenna& a) {
  Shape s;
  s.F_over_D = a.F() / a.Dm();
  if (!a.rim_closed()) return s;
  s.sub_size = longest_chord(a);
  // The paraboloid z = (x^2 + y^2) / 4F - F over the disc of radius Dm/2 about (H, 0): its heights are those
  // of the disc, its depths run from the disc's nearest point to the axis (the vertex when the disc holds
  // it) to its farthest.
  const double R = 0.5 * a.Dm(), F = a.F(), H = a.H();
  const double near = std::max(0.0, std::abs(H) - R), far = std::abs(H) + R;
  double x0 = H - R, x1 = H + R;
  double z0 = near * near / (4 * F) - F, z1 = far * far / (4 * F) - F;
  const auto [sx0, sx1] = a.sub_extent({1, 0, 0});
  const auto [sz0, sz1] = a.sub_extent({0, 0, 1});
  const model::Vec3 feed = a.feed();
  x0 = std::min({x0, sx0, feed.x}), x1 = std::max({x1, sx1, feed.x});
  z0 = std::min({z0, sz0, feed.z}), z1 = std::max({z1, sz1, feed.z});
  s.envelope_height = x1 - x0;
  s.envelope_depth = z1 - z0;
  return s;
}

}  // namespace solve
