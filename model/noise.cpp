/*
 * Finds an antenna's noise temperature by integrating a caller's directivity pattern over the
 * sphere, weighted by each scene's brightness, and gives the clear-sky zenith brightness from a
 * tabulated zenith attenuation. rings_of lays the sphere out as rings of constant theta on
 * composite Gauss-Legendre panels. noise_directions predicts the direction count in closed form,
 * so antenna_temperatures can refuse an oversized run before sampling anything.
 * antenna_temperatures fills one row per ring in parallel, then totals the rows serially.
 * spillover_noise_K is a separate midpoint-sum estimate.
 */
#include "model/noise.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

#include "model/parallel.hpp"
#include "model/quadrature.hpp"

namespace reflsyn::model {
namespace {

constexpr double pi = std::numbers::pi;

// Zenith attenuation of the clear standard atmosphere (dB) against frequency (GHz), read from ITU-R P.676's
// curves for 7.5 g/m^3 of water vapour at sea level: oxygen's wing below, the water-vapour line at 22.2 GHz,
// the window near 30 GHz, and the oxygen band's skirt towards 50 GHz.
constexpr double kZenithAttenuation[][2] = {
    {1, 0.033},  {2, 0.035}, {4, 0.038}, {6, 0.042}, {8, 0.046}, {10, 0.052}, {12, 0.062},
    {14, 0.078}, {16, 0.10}, {18, 0.16}, {20, 0.26}, {22, 0.40}, {24, 0.33},  {26, 0.25},
    {28, 0.21},  {30, 0.20}, {32, 0.20}, {35, 0.22}, {40, 0.30}, {45, 0.50},  {50, 1.40}};

// The sky's transmission exp(-tau) at the zenith for a zenith brightness.
double zenith_transmission(double zenith_K) {
  // Inverts T = T_m (1 - x) + T_c x for x. The clamp keeps x in [0, 1] when zenith_K lies above
  // 275 K or below 2.725 K. Example: 50 K gives 225 / 272.275 = 0.826.
  return std::clamp((kMeanRadiatingK - zenith_K) / (kMeanRadiatingK - kCosmicK), 0.0, 1.0);
}

struct Ring {
  double theta = 0, weight = 0;  // weight: sin(theta) dtheta
  int around = 0;
};

std::vector<Ring> rings_of(const NoiseOptions& o) {
  std::vector<Ring> out;
  // step is one lobe (1 / size) divided by density; the fine zone reaches 8 lobes, capped at pi.
  // Example: size 100 and density 2 give step 0.005 and fine 0.08.
  const double step = 1 / (o.size * o.density), fine = std::min(pi, 8 / o.size);
  // The cap [0, fine] is sampled at half the step and the rest at the full step. When fine is pi
  // the second zone is empty and skipped.
  for (const auto& [a, b, h] : {std::tuple{0.0, fine, step / 2}, std::tuple{fine, pi, step}}) {
    if (!(b > a)) continue;
    // Gauss-Legendre panels of 8 nodes, 4 spacings wide: two nodes a spacing.
    const int panels = std::max(1, static_cast<int>(std::ceil((b - a) / (4 * h))));
    const QuadratureRule rule = composite_gauss_legendre(8, panels, a, b);
    for (std::size_t i = 0; i < rule.x.size(); ++i) {
      Ring r;
      r.theta = rule.x[i];
      // Folds the sin(theta) of the solid angle into the node's weight.
      r.weight = std::sin(r.theta) * rule.w[i];
      // About one direction per h along the ring's circumference, with at least 8 so rings near
      // the poles still sample the azimuth.
      r.around = std::max(8, static_cast<int>(std::ceil(2 * pi * std::sin(r.theta) / h)));
      out.push_back(r);
    }
  }
  return out;
}

}  // namespace

Vec3 Scene::zenith() const {
  return {std::cos(elevation) * side, 0, std::sin(elevation)};
}

double Scene::brightness(Vec3 d) const {
  const double s = dot(d, zenith());
  // A direction at or below the horizon, or a NaN product, sees the ground.
  if (!(s > 0)) return ground_K;
  // Raising the zenith transmission to 1/s gives exp(-tau / sin e).
  const double x = std::pow(zenith_transmission(sky_zenith_K), 1 / s);
  return kMeanRadiatingK * (1 - x) + kCosmicK * x;
}

double clear_sky_zenith_K(double f) {
  const double ghz = f / 1e9;
  constexpr std::size_t n = std::size(kZenithAttenuation);
  if (!(ghz >= kZenithAttenuation[0][0] && ghz <= kZenithAttenuation[n - 1][0])) return NAN;
  std::size_t i = 0;
  while (i + 2 < n && ghz > kZenithAttenuation[i + 1][0]) ++i;
  const double f0 = kZenithAttenuation[i][0], f1 = kZenithAttenuation[i + 1][0];
  const double a0 = std::log(kZenithAttenuation[i][1]), a1 = std::log(kZenithAttenuation[i + 1][1]);
  // Linear in frequency, in the logarithm of the attenuation.
  const double dB = std::exp(a0 + (a1 - a0) * (ghz - f0) / (f1 - f0));
  const double x = std::pow(10.0, -dB / 10);
  return kMeanRadiatingK * (1 - x) + kCosmicK * x;
}

double noise_directions(const NoiseOptions& o) {
  // A NaN result is how antenna_temperatures detects a size or density out of range.
  if (!(o.size > 0) || !std::isfinite(o.size) || !(o.density > 0)) return NAN;
  // Counted from the rings' sizes without making them: the solid angle of each zone over its step squared.
  const double step = 1 / (o.size * o.density), fine = std::min(pi, 8 / o.size);
  return 2 * (2 * pi * (1 - std::cos(fine)) / (step * step / 4) +
              2 * pi * (1 + std::cos(fine)) / (step * step)) +
         8 * (2 * pi / step + 4 * fine / step + 16);
}

std::vector<AntennaNoise> antenna_temperatures(const PowerFunction& power, const std::vector<Scene>& scenes,
                                               const NoiseOptions& o) {
  std::vector<AntennaNoise> out(scenes.size());
  const auto refuse = [&](const std::string& why) {
    for (AntennaNoise& n : out) n.refused = why;
    return out;
  };
  const double n = noise_directions(o);
  if (!std::isfinite(n)) return refuse("the antenna's size in wavelengths is not a positive number");
  if (!(n <= o.max_directions))
    return refuse("the sphere's " + std::to_string(static_cast<long long>(n)) +
                  " directions are beyond the bound of one analysis");
  for (const Scene& scene : scenes)
    if (!(scene.ground_K >= 0) || !std::isfinite(scene.ground_K) || !(scene.sky_zenith_K >= 0) ||
        !std::isfinite(scene.sky_zenith_K) || !std::isfinite(scene.elevation))
      return refuse("the scene's temperatures or elevation are not numbers in range");
  const std::vector<Ring> rings = rings_of(o);
  const std::size_t m = scenes.size();
  // Per ring: the power's sum and each scene's weighted sum.
  std::vector<double> sums(rings.size() * (m + 1));
  parallel_for(rings.size(), o.threads, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      const Ring& r = rings[i];
      double* row = &sums[i * (m + 1)];
      for (int j = 0; j < r.around; ++j) {
        const double phi = 2 * pi * j / r.around;
        const double d = power(r.theta, phi);
        const Vec3 dir{std::sin(r.theta) * std::cos(phi), std::sin(r.theta) * std::sin(phi),
                       std::cos(r.theta)};
        row[0] += d;
        for (std::size_t k = 0; k < m; ++k) row[k + 1] += d * scenes[k].brightness(dir);
      }
      // Ring weight times azimuth spacing turns each row's plain sums into its share of the
      // integral.
      const double w = r.weight * 2 * pi / r.around;
      for (std::size_t k = 0; k <= m; ++k) row[k] *= w;
    }
  });
  double directions = 0;
  std::vector<double> total(m + 1, 0);
  for (std::size_t i = 0; i < rings.size(); ++i) {
    for (std::size_t k = 0; k <= m; ++k) total[k] += sums[i * (m + 1) + k];
    directions += rings[i].around;
  }
  for (std::size_t k = 0; k < m; ++k) {
    AntennaNoise& a = out[k];
    a.directions = directions;
    a.power = total[0] / (4 * pi);
    // The ratio cancels any scale error in D.
    a.antenna_K = total[k + 1] / total[0];
    // A zero or negative power total marks every scene as failed.
    a.ok = std::isfinite(a.antenna_K) && total[0] > 0;
    if (!a.ok) a.refused = "the pattern's power over the sphere is not a positive number";
  }
  return out;
}

AntennaNoise antenna_temperature(const PowerFunction& power, const Scene& scene, const NoiseOptions& o) {
  // front() is valid even on refusal, because out always has one entry per scene.
  return antenna_temperatures(power, {scene}, o).front();
}

double spillover_noise_K(const Scene& scene, double eta_beam, double spill_main,
                         const std::function<double(double theta)>& feed_power, double cone, Vec3 feed_axis) {
  // w lies along the feed axis, v along +y, and u completes the frame in the plane of symmetry.
  const Vec3 w = unit(feed_axis), v{0, 1, 0}, u = unit(cross(v, w));
  // The feed's spillover: its pattern outside the cone, midpoint sums over 2000 x 256 directions.
  const int n_theta = 2000, n_phi = 256;
  double spill = 0;
  for (int i = 0; i < n_theta; ++i) {
    const double theta = cone + (pi - cone) * (i + 0.5) / n_theta;
    // The midpoint weight sin(theta) dtheta dphi / 4 pi, so a directivity pattern yields its share
    // of the power.
    const double p = feed_power(theta) * std::sin(theta) * (pi - cone) / n_theta * 2 * pi / n_phi / (4 * pi);
    if (!(p > 0)) continue;
    for (int j = 0; j < n_phi; ++j) {
      const double phi = 2 * pi * j / n_phi;
      const Vec3 d =
          std::sin(theta) * std::cos(phi) * u + std::sin(theta) * std::sin(phi) * v + std::cos(theta) * w;
      spill += p * scene.brightness(d);
    }
  }
  // The beam's share sees +z, and the main reflector's spillover sees -z.
  return eta_beam * scene.brightness({0, 0, 1}) + spill + spill_main * scene.brightness({0, 0, -1});
}

}  // namespace reflsyn::model
