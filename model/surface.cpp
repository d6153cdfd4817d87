#include "model/surface.hpp"

#include <cmath>
#include <numbers>

namespace reflsyn::model {

std::uint64_t splitmix64(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

namespace {

// A uniform deviate in (0, 1): the top 53 bits, offset by half a step so that 0 never comes out.
double uniform(std::uint64_t& state) {
  return (static_cast<double>(splitmix64(state) >> 11) + 0.5) * 0x1.0p-53;
}

}  // namespace

RandomSurface::RandomSurface(double rms, double correlation, std::uint64_t seed, std::uint64_t stream) {
  constexpr double pi = std::numbers::pi;
  amplitude_ = rms * std::sqrt(2.0 / kSurfaceModes);
  // The stream's own counter: the seed and the reflector mixed once through the generator.
  std::uint64_t mix = seed ^ (0xd1b54a32d192ed03ULL * (stream + 1));
  std::uint64_t state = splitmix64(mix);
  const double sigma = std::sqrt(2.0) / correlation;  // each wave-vector component's standard deviation
  std::array<double, 4> g{};
  k_.reserve(kSurfaceModes), phase_.reserve(kSurfaceModes);
  for (int m = 0; m < kSurfaceModes; ++m) {
    // Two Box-Muller pairs: four normal deviates, three used.
    for (int i = 0; i < 4; i += 2) {
      const double r = std::sqrt(-2 * std::log(uniform(state))), t = 2 * pi * uniform(state);
      g[i] = r * std::cos(t), g[i + 1] = r * std::sin(t);
    }
    k_.push_back({sigma * g[0], sigma * g[1], sigma * g[2]});
    phase_.push_back(2 * pi * uniform(state));
  }
}

double RandomSurface::displacement(Vec3 p) const {
  double sum = 0;
  for (std::size_t m = 0; m < k_.size(); ++m)
    sum += std::cos(k_[m].x * p.x + k_[m].y * p.y + k_[m].z * p.z + phase_[m]);
  return amplitude_ * sum;
}

double ruze_factor(double rms, double cos_incidence, double wavelength) {
  const double phase = 4 * std::numbers::pi * rms * cos_incidence / wavelength;
  return std::exp(-phase * phase);
}

}  // namespace reflsyn::model
