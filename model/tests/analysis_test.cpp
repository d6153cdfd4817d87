// The analysis checked by physics: textbook apertures, the feed's spillover, and the aperture field of
// reflector antennas traced by the model.
#include "model/analysis.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "model/quadrature.hpp"

namespace model {
namespace {

constexpr double pi = std::numbers::pi;
constexpr double deg = pi / 180;

// Circular apertures whose patterns are known in closed form (Silver; Balanis 12.7): the uniform circle
// and the parabolic taper 1 - (r/a)^2.
TEST(AnalysisTextbook, CircularAperturesGiveTheirKnownPatterns) {
  struct Case {
    const char* name;
    double (*profile)(double);
    double taper, hpbw, sidelobe_dB, sidelobe_ka_sin;  // hpbw in lambda/D; ka sin theta at the sidelobe
  };
  const Case cases[] = {
      {"uniform", [](double) { return 1.0; }, 1.0, 1.029, -17.57, 5.1356},
      {"1-(r/a)^2", [](double r) { return 1 - r * r; }, 0.75, 1.2697, -24.64, 6.3802},
  };
  const double lambda = 1, D = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ApertureGrid g = grid_for(D, lambda, 8 * lambda / D);
    const ApertureField f = circular_aperture(D, c.profile, g.n_theta, g.n_phi);
    const Efficiencies e = efficiencies(f);
    EXPECT_NEAR(e.taper, c.taper, 1e-9);
    EXPECT_NEAR(e.aperture, c.taper, 1e-9);
    const PatternFigures p = pattern_figures(f, lambda);
    EXPECT_NEAR(p.hpbw_0 * D / lambda, c.hpbw, 5e-4);
    EXPECT_NEAR(p.hpbw_90 * D / lambda, c.hpbw, 5e-4);
    EXPECT_NEAR(p.sidelobe_dB, c.sidelobe_dB, 0.005);
    EXPECT_NEAR(std::sin(p.sidelobe_angle) * pi * D / lambda, c.sidelobe_ka_sin, 5e-4);
    EXPECT_LT(p.xpol_peak_dB, -250);
  }
}

// The uniform circle's whole pattern against its closed form, the obliquity factor times 2 J1(x)/x with
// x = k a sin theta, and its directivity from that pattern integrated over the hemisphere. The aperture
// formula gives (pi D / lambda)^2; the Kirchhoff pattern radiates slightly more than the aperture carries
// (0.9% at D = 20 lambda, falling as 1/D), so the two directivities differ by that much and no more.
TEST(AnalysisTextbook, UniformCirclePatternAndDirectivity) {
  const double lambda = 1, D = 20, ka = pi * D / lambda;
  const ApertureGrid g = grid_for(D, lambda, 1.0);
  const ApertureField f = circular_aperture(
      D, [](double) { return 1.0; }, g.n_theta, g.n_phi);
  EXPECT_NEAR(directivity_dBi(efficiencies(f).aperture, D, lambda), 20 * std::log10(ka), 1e-9);
  const auto closed_form = [&](double theta) {
    const double x = ka * std::sin(theta);
    const double lambda1 = x == 0 ? 1 : 2 * std::cyl_bessel_j(1, x) / x;
    return (1 + std::cos(theta)) / 2 * lambda1;
  };
  const PlaneCut plane(f, lambda, 0.3, 1.0);
  const double peak = std::abs(plane.at(0).co);
  const QuadratureRule rule = composite_gauss_legendre(16, 200, 0, pi / 2);
  double radiated = 0, expected = 0;
  for (std::size_t i = 0; i < rule.x.size(); ++i) {
    const double theta = rule.x[i], field = std::abs(plane.at(theta).co) / peak;
    EXPECT_NEAR(field, std::abs(closed_form(theta)), 1e-7) << theta;
    radiated += rule.w[i] * field * field * std::sin(theta);
    expected += rule.w[i] * std::pow(closed_form(theta), 2) * std::sin(theta);
  }
  EXPECT_NEAR(2 / radiated, 2 / expected, 1e-6 * 2 / expected);
  EXPECT_NEAR(2 / radiated / (ka * ka), 1.0089, 1e-4);
}

TEST(AnalysisFeed, CosqSpilloverIsOneLessCosToTheQPlusOne) {
  struct Case {
    double taper_dB, Te_deg;
  };
  for (const Case c : {Case{-12, 15}, Case{-10, 30}, Case{-20, 5}, Case{-3, 60}, Case{-30, 11.8767}}) {
    const Feed feed{FeedPattern::cosq, c.taper_dB, Polarisation::x};
    const FeedPower p(feed, c.Te_deg * deg);
    EXPECT_NEAR(10 * std::log10(p.power(c.Te_deg * deg)), c.taper_dB, 1e-9);
    EXPECT_NEAR(p.spillover_efficiency(), 1 - std::pow(std::cos(c.Te_deg * deg), p.q() + 1), 1e-6)
        << c.taper_dB << " dB at " << c.Te_deg;
  }
}

}  // namespace
}  // namespace model
