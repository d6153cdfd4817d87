// The antenna's size: focal ratio, the subreflector's largest extent, the envelope of the reflectors.
#include "solve/shape.hpp"

#include <algorithm>
#include <array>
#include <numbers>
#include <optional>

namespace reflsyn::solve {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr int kRimPoints = 12;
constexpr int kRounds = 3;

// The edge rays of the feed cone, c + cos phi U + sin phi V: the cone's axis part and the two directions
// across it, from the model's rays at azimuths 0, pi/2 and pi (one sine and cosine per ray after that).
// An azimuth about the feed axis as its cosine and sine; turning it by an angle is a rotation.
struct Azimuth {
  double c = 1, s = 0;
  Azimuth turned(double cos_t, double sin_t) const { return {c * cos_t - s * sin_t, s * cos_t + c * sin_t}; }
};

// The rim's 12 samples: every 30 degrees, exactly.
constexpr double kHalfRoot3 = 0.86602540378443864676;
constexpr Azimuth kSamples[kRimPoints] = {
    {1, 0},  {kHalfRoot3, 0.5},   {0.5, kHalfRoot3},   {0, 1},  {-0.5, kHalfRoot3}, {-kHalfRoot3, 0.5},
    {-1, 0}, {-kHalfRoot3, -0.5}, {-0.5, -kHalfRoot3}, {0, -1}, {0.5, -kHalfRoot3}, {kHalfRoot3, -0.5}};

// The edge rays of the feed cone, c + cos phi U + sin phi V: the cone's axis part and the two directions
// across it, from the model's rays at azimuths 0, pi/2 and pi.
struct EdgeRays {
  explicit EdgeRays(const reflsyn::model::Antenna& a) : a_(a) {
    const reflsyn::model::Vec3 r0 = a.feed_ray(a.Te(), 0), r1 = a.feed_ray(a.Te(), kPi / 2),
                               r2 = a.feed_ray(a.Te(), kPi);
    c_ = 0.5 * (r0 + r2);
    u_ = 0.5 * (r0 - r2);
    v_ = r1 - c_;
  }
  // The rim point at an azimuth; nullopt when that edge ray misses.
  std::optional<reflsyn::model::Vec3> rim_point(Azimuth phi) const {
    return a_.sub_point(c_ + phi.c * u_ + phi.s * v_);
  }

 private:
  const reflsyn::model::Antenna& a_;
  reflsyn::model::Vec3 c_, u_, v_;
};

// The longest chord of the rim: the longest between 12 samples (the two in the plane of symmetry among
// them), then each end moved in turn to the top of the parabola through its chord lengths at the azimuths
// h either side, h shrinking fourfold each round, three rounds (the chord's length is smooth in the two
// azimuths).
double longest_chord(const reflsyn::model::Antenna& a) {
  const EdgeRays rays(a);
  std::array<reflsyn::model::Vec3, kRimPoints> rim;
  for (int i = 0; i < kRimPoints; ++i) {
    const auto p = rays.rim_point(kSamples[i]);
    if (!p) return NAN;
    rim[static_cast<size_t>(i)] = *p;
  }
  double best = 0;
  int bi = 0, bj = 0;
  for (int i = 0; i < kRimPoints; ++i)
    for (int j = i + 1; j < kRimPoints; ++j) {
      const double d = reflsyn::model::norm(rim[static_cast<size_t>(i)] - rim[static_cast<size_t>(j)]);
      if (d > best) best = d, bi = i, bj = j;
    }
  Azimuth phi[2] = {kSamples[bi], kSamples[bj]};
  reflsyn::model::Vec3 end[2] = {rim[static_cast<size_t>(bi)], rim[static_cast<size_t>(bj)]};
  double h = kPi / kRimPoints;
  for (int round = 0; round < kRounds; ++round, h /= 4) {
    const double ch = std::cos(h), sh = std::sin(h);
    for (int e = 0; e < 2; ++e) {
      const reflsyn::model::Vec3 other = end[1 - e];
      const Azimuth below = phi[e].turned(ch, -sh), above = phi[e].turned(ch, sh);
      const auto lo = rays.rim_point(below), hi = rays.rim_point(above);
      if (!lo || !hi) return NAN;
      const double f0 = best, fl = reflsyn::model::norm(*lo - other), fh = reflsyn::model::norm(*hi - other);
      const double curve = fl - 2 * f0 + fh;
      // The parabola's top when it bends down, else the better side.
      const double step = curve < 0 ? std::clamp(0.5 * h * (fl - fh) / curve, -h, h) : (fh > fl ? h : -h);
      const Azimuth top = phi[e].turned(std::cos(step), std::sin(step));
      const auto p = rays.rim_point(top);
      if (!p) return NAN;
      for (const auto& [q, at] : {std::pair{*p, top}, std::pair{*lo, below}, std::pair{*hi, above}}) {
        const double d = reflsyn::model::norm(q - other);
        if (d > best) best = d, phi[e] = at, end[e] = q;
      }
    }
  }
  return best;
}

}  // namespace

Shape shape_of(const reflsyn::model::Antenna& a) {
  Shape s;
  s.F_over_D = a.F() / a.Dm();
  if (!a.rim_closed()) return s;
  s.sub_size = longest_chord(a);
  {
    const auto upper = a.sub_point(a.feed_ray(a.Te(), 0)), lower = a.sub_point(a.feed_ray(a.Te(), kPi));
    if (upper && lower) s.sub_length = reflsyn::model::norm(*upper - *lower);
    const auto [y0, y1] = a.sub_extent({0, 1, 0});
    s.sub_width = y1 - y0;
  }
  // The paraboloid z = (x^2 + y^2) / 4F - F over the disc of radius Dm/2 about (H, 0): its heights are those
  // of the disc, its depths run from the disc's nearest point to the axis (the vertex when the disc holds
  // it) to its farthest.
  const double R = 0.5 * a.Dm(), F = a.F(), H = a.H();
  const double near = std::max(0.0, std::abs(H) - R), far = std::abs(H) + R;
  double x0 = H - R, x1 = H + R;
  double z0 = near * near / (4 * F) - F, z1 = far * far / (4 * F) - F;
  const auto [sx0, sx1] = a.sub_extent({1, 0, 0});
  const auto [sz0, sz1] = a.sub_extent({0, 0, 1});
  const reflsyn::model::Vec3 feed = a.feed();
  x0 = std::min({x0, sx0, feed.x}), x1 = std::max({x1, sx1, feed.x});
  z0 = std::min({z0, sz0, feed.z}), z1 = std::max({z1, sz1, feed.z});
  s.envelope_height = x1 - x0;
  s.envelope_depth = z1 - z0;
  return s;
}

}  // namespace reflsyn::solve
