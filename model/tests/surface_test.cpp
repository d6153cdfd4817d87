// Random surface errors: the surface's own statistics (its rms and Ruze's Gaussian correlation over an
// ensemble of seeds, one surface per seed whatever asks), and physical optics on a rough Dragonian antenna:
// the directivity lost on average against Ruze's formula, growing as the square of the rms, the same
// numbers on any thread count, and a zero rms the perfect antenna's analysis bit for bit.
#include "model/surface.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <utility>

#include "geometry/geometry.hpp"
#include "model/po.hpp"
#include "model/tests/solved.hpp"

namespace reflsyn::model {
namespace {

constexpr double pi = std::numbers::pi;
constexpr double deg = pi / 180;
using tests::solved;

TEST(RandomSurface, HasItsRmsAndRuzesCorrelationOverTheEnsemble) {
  const double rms = 0.3, C = 2;
  // Pairs of points r apart, over many seeds and places: <d d> / rms^2 against exp(-r^2 / C^2).
  for (const double r : {0.0, 0.5 * C, C, 2 * C}) {
    SCOPED_TRACE(r);
    double sum = 0;
    int n = 0;
    for (std::uint64_t seed = 1; seed <= 200; ++seed) {
      const RandomSurface s(rms, C, seed, 0);
      for (int i = 0; i < 20; ++i) {
        const Vec3 p{7.0 * i, -3.0 * i, 0.5 * i};
        const Vec3 q = p + Vec3{r * std::cos(i), r * std::sin(i), 0};
        sum += s.displacement(p) * s.displacement(q);
        ++n;
      }
    }
    EXPECT_NEAR(sum / n / (rms * rms), std::exp(-r * r / (C * C)), 0.05);
  }
  // One seed, one surface; another seed or the other reflector's stream, another.
  const RandomSurface a(rms, C, 7, 0), b(rms, C, 7, 0), c(rms, C, 8, 0), d(rms, C, 7, 1);
  const Vec3 p{1.25, -0.5, 3};
  EXPECT_EQ(a.displacement(p), b.displacement(p));
  EXPECT_NE(a.displacement(p), c.displacement(p));
  EXPECT_NE(a.displacement(p), d.displacement(p));
}

struct RoughFixture : ::testing::Test {
  Record r = solved(1, 100, 0, 60, 0, 15, -50, -100);
  std::optional<Antenna> antenna = Antenna::build(r);
  Feed feed;
  PoOptions options(double size) const {
    PoOptions o;
    o.patterns = false;
    o.feed_diameter = 0;
    o.wavelength = r.Dm / size;
    o.accuracy_dB = -50;
    return o;
  }
  // Ruze's loss in dB on the main reflector, its incidence cos^2 averaged over the aperture circle: the
  // paraboloid x^2 + y^2 = 4F(z + F) reflects along +z with cos(incidence) = 2F / sqrt(x^2 + y^2 + 4F^2).
  double ruze_dB(double rms, double lambda) const {
    const double F = antenna->F(), a = r.Dm / 2, H = antenna->H();
    double sum = 0, area = 0;
    for (int i = 0; i < 200; ++i)
      for (int j = 0; j < 64; ++j) {
        const double rho = a * (i + 0.5) / 200, psi = 2 * pi * (j + 0.5) / 64;
        const double x = H + rho * std::cos(psi), y = rho * std::sin(psi);
        sum += rho * 4 * F * F / (x * x + y * y + 4 * F * F), area += rho;
      }
    const double phase = 4 * pi * rms / lambda;
    return 10 / std::log(10.0) * phase * phase * sum / area;
  }
};

TEST_F(RoughFixture, ZeroRmsIsThePerfectAntennaAndTheThreadsChangeNothing) {
  ASSERT_TRUE(antenna);
  PoOptions o = options(16);
  const PoAnalysis perfect = po_analyse(*antenna, feed, o);
  ASSERT_TRUE(perfect.ok) << perfect.refused;
  o.surface.rms = 0;
  o.surface.seed = 99;
  o.surface.which = SurfaceWhich::both;
  const PoAnalysis zero = po_analyse(*antenna, feed, o);
  EXPECT_EQ(zero.directivity_dBi, perfect.directivity_dBi);
  EXPECT_EQ(zero.efficiencies.taper, perfect.efficiencies.taper);
  o.surface.rms = o.wavelength / 30;
  o.threads = 1;
  const PoAnalysis one = po_analyse(*antenna, feed, o);
  o.threads = 2;
  const PoAnalysis two = po_analyse(*antenna, feed, o);
  ASSERT_TRUE(one.ok) << one.refused;
  EXPECT_EQ(one.directivity_dBi, two.directivity_dBi);
  EXPECT_EQ(one.efficiencies.taper, two.efficiencies.taper);
  EXPECT_EQ(one.sampling.main_samples, two.sampling.main_samples);
  EXPECT_LT(one.directivity_dBi, perfect.directivity_dBi);
}

// The directivity lost on average over seeds follows Ruze's formula with the main reflector's incidence
// (the correlation length Dm / 20, a couple of wavelengths here) and grows as the rms squared.
TEST_F(RoughFixture, AverageLossFollowsRuzeAndGrowsAsTheRmsSquared) {
  ASSERT_TRUE(antenna);
  const double size = 24;
  PoOptions o = options(size);
  const PoAnalysis perfect = po_analyse(*antenna, feed, o);
  ASSERT_TRUE(perfect.ok) << perfect.refused;
  constexpr int seeds = 8;
  double loss[2] = {};
  const double fraction[2] = {1.0 / 40, 1.0 / 20};
  for (int e = 0; e < 2; ++e) {
    o.surface.rms = fraction[e] * o.wavelength;
    for (int seed = 1; seed <= seeds; ++seed) {
      o.surface.seed = static_cast<std::uint64_t>(seed);
      const PoAnalysis po = po_analyse(*antenna, feed, o);
      ASSERT_TRUE(po.ok) << po.refused;
      loss[e] += (perfect.directivity_dBi - po.directivity_dBi) / seeds;
    }
    SCOPED_TRACE(fraction[e]);
    EXPECT_NEAR(loss[e], ruze_dB(o.surface.rms, o.wavelength), 0.1 * ruze_dB(o.surface.rms, o.wavelength));
  }
  EXPECT_NEAR(loss[1] / loss[0], 4, 0.5);
  std::printf("loss %.4f dB (Ruze %.4f), %.4f dB (Ruze %.4f)\n", loss[0],
              ruze_dB(o.wavelength / 40, o.wavelength), loss[1], ruze_dB(o.wavelength / 20, o.wavelength));
}

TEST(RoughInput, BadValuesAreRefused) {
  const Record r = solved(1, 100, 0, 60, 0, 15, -50, -100);
  const std::optional<Antenna> antenna = Antenna::build(r);
  ASSERT_TRUE(antenna);
  PoOptions o;
  o.wavelength = r.Dm / 8;
  const double nan = std::nan(""), inf = HUGE_VAL;
  const std::pair<double, double> bad[] = {{-1, nan}, {0.1, 0}, {0.1, -2}, {nan, nan}, {0.1, inf}};
  for (const auto& [rms, correlation] : bad) {
    o.surface.rms = rms, o.surface.correlation = correlation;
    const PoAnalysis po = po_analyse(*antenna, Feed{}, o);
    EXPECT_FALSE(po.ok) << rms << " " << correlation;
    EXPECT_FALSE(po.refused.empty());
  }
}

}  // namespace
}  // namespace reflsyn::model
