// The analysis checked by physics: textbook apertures, the feed's spillover, and the aperture field of
// reflector antennas traced by the model.
#include "model/analysis.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <tuple>

#include "geometry/geometry.hpp"
#include "model/engine.hpp"
#include "model/quadrature.hpp"
#include "model/tests/solved.hpp"

namespace reflsyn::model {
namespace {

constexpr double pi = std::numbers::pi;
constexpr double deg = pi / 180;
using tests::solved;

// Fejer's second rule: exact on polynomials up to its degree, nested under doubling (the refined sum keeps
// every node), and geometric on an oscillating integrand, as the main reflector's sum needs it.
TEST(Quadrature, FejerRuleIsExactNestedAndConverges) {
  for (int N : {2, 8, 32}) {
    const QuadratureRule r = fejer2(N, -1, 3);
    for (int degree = 0; degree < N; ++degree) {
      double sum = 0;
      for (std::size_t i = 0; i < r.x.size(); ++i) sum += r.w[i] * std::pow(r.x[i], degree);
      const double exact = (std::pow(3.0, degree + 1) - std::pow(-1.0, degree + 1)) / (degree + 1);
      EXPECT_NEAR(sum, exact, 1e-12 * std::max(1.0, std::abs(exact))) << N << " " << degree;
    }
    const QuadratureRule fine = fejer2(2 * N, -1, 3);
    for (std::size_t i = 0; i < r.x.size(); ++i) EXPECT_DOUBLE_EQ(fine.x[2 * i + 1], r.x[i]);
  }
  // The integral of cos(60 x) over [0, 1]: ten turns of phase.
  const double exact = std::sin(60.0) / 60;
  double error[3];
  for (int level = 0; level < 3; ++level) {
    const QuadratureRule r = fejer2(32 << level, 0, 1);
    double sum = 0;
    for (std::size_t i = 0; i < r.x.size(); ++i) sum += r.w[i] * std::cos(60 * r.x[i]);
    error[level] = std::abs(sum - exact);
  }
  EXPECT_GT(error[0], 1e-6);
  EXPECT_LT(error[1], 1e-12);
  EXPECT_LT(error[2], 1e-13);
}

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

// However narrow the cone, the pattern is resolved: a cos^q feed spills 1 - cos^(q+1) Te (written through
// ln cos, which keeps its digits at small angles), a narrow gaussian beam 1 - 10^(T/10) (the sphere flat
// under it to Te^2), and no spillover exceeds 1.
TEST(AnalysisFeed, NarrowConesAreResolved) {
  struct Case {
    FeedPattern pattern;
    double taper_dB, Te_deg;
  };
  const Case cases[] = {{FeedPattern::cosq, -12, 0.001},     {FeedPattern::cosq, -12, 0.005},
                        {FeedPattern::cosq, -12, 1e-30},     {FeedPattern::cosq, -300, 0.001},
                        {FeedPattern::cosq, -0.01, 89},      {FeedPattern::gaussian, -12, 0.001},
                        {FeedPattern::gaussian, -300, 1e-6}, {FeedPattern::gaussian, -3, 1e-30},
                        {FeedPattern::cosq, -12, 1e-150}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(pattern_text(c.pattern)) + " " + std::to_string(c.taper_dB) + " dB at " +
                 std::to_string(c.Te_deg) + " deg");
    const double Te = c.Te_deg * deg;
    const FeedPower p({c.pattern, c.taper_dB, Polarisation::x}, Te);
    double expected = 0;
    if (c.pattern == FeedPattern::cosq) {
      const double s = std::sin(Te / 2);
      expected = -std::expm1((p.q() + 1) * std::log1p(-2 * s * s));
    } else {
      expected = 1 - std::pow(10.0, c.taper_dB / 10);
    }
    EXPECT_NEAR(p.spillover_efficiency(), expected, 1e-9);
    EXPECT_LE(p.spillover_efficiency(), 1.0);
  }
}

// Spillover times taper efficiency of a symmetric paraboloid of focal length Fs fed from its focus over the
// half angle Te: the ray at theta lands at r = 2 Fs tan(theta/2), so the aperture integral of the field is
// 4 pi Fs integral_0^Te sqrt(P) tan(theta/2) dtheta, a one-dimensional integral independent of any trace.
double symmetric_spill_taper(const Feed& feed, double Fs, double Te) {
  const FeedPower power(feed, Te);
  const QuadratureRule rule = composite_gauss_legendre(20, 16, 0, Te);
  double integral = 0;
  for (std::size_t i = 0; i < rule.x.size(); ++i)
    integral += rule.w[i] * std::sqrt(power.power(rule.x[i])) * std::tan(rule.x[i] / 2);
  const double field = 4 * pi * Fs * integral, radius = 2 * Fs * std::tan(Te / 2);
  return field * field / (pi * radius * radius * power.total_power());
}

// A paraboloid fed on its axis is the symmetric reference itself; fed off its axis it keeps the circle but
// a linearly polarised feed gains the offset reflector's cross-polarisation, while a circularly polarised
// one stays pure and squints instead, by sin(squint) = lambda sin(offset) / (4 pi F) across the plane of
// symmetry, in opposite senses for the two hands (Adatia and Rudge).
TEST(AnalysisParaboloid, OnAxisIsTheSymmetricReferenceOffsetDepolarisesOrSquints) {
  const double F = 100, Te = 25 * deg, lambda = 1, offset = 45 * deg;
  const Feed feeds[] = {{FeedPattern::cosq, -12, Polarisation::x},
                        {FeedPattern::gaussian, -8, Polarisation::y},
                        {FeedPattern::cosq, -15, Polarisation::rhc},
                        {FeedPattern::gaussian, -10, Polarisation::lhc}};
  double squints[2] = {0, 0};
  for (const Feed& feed : feeds) {
    SCOPED_TRACE(std::string(pattern_text(feed.pattern)) + " " +
                 std::string(polarisation_text(feed.polarisation)));
    const OffsetParaboloid front(F, 0, Te);
    const Analysis a = analyse(front, feed, {lambda});
    ASSERT_TRUE(a.ok);
    EXPECT_NEAR(a.efficiencies.spillover * a.efficiencies.taper, symmetric_spill_taper(feed, F, Te), 1e-6);
    EXPECT_NEAR(a.efficiencies.blockage, 1, 1e-12);
    EXPECT_LT(a.field.path_error, 1e-9 * F);
    EXPECT_LT(a.pattern.xpol_peak_dB, -100);

    const OffsetParaboloid offset_fed(F, -offset, Te);
    const Analysis b = analyse(offset_fed, feed, {lambda});
    ASSERT_TRUE(b.ok);
    const bool circular = feed.polarisation == Polarisation::rhc || feed.polarisation == Polarisation::lhc;
    if (!circular) {
      EXPECT_GT(b.pattern.xpol_peak_dB, -35);
      EXPECT_LT(b.efficiencies.polarisation, 0.999);
      continue;
    }
    EXPECT_LT(b.pattern.xpol_peak_dB, -100);
    // The beam's peak in the plane phi = 90 degrees, by a fine scan around the axis.
    const PlaneCut plane(b.field, lambda, pi / 2, 0.01);
    double best = 0, at = 0;
    for (double u = -2e-3; u <= 2e-3; u += 1e-7)
      if (const double p = std::norm(plane.at_sin(u).co); p > best) best = p, at = u;
    squints[feed.polarisation == Polarisation::rhc] = at;
    EXPECT_NEAR(std::abs(at), lambda * std::sin(offset) / (4 * pi * F),
                0.05 * lambda * std::sin(offset) / (4 * pi * F));
  }
  EXPECT_LT(squints[0] * squints[1], 0);
}

// An offset Gregorian design with an ellipsoidal subreflector, built in double from the geometry: the axis
// condition fixes the subreflector axis, tan Beta = (1 - cos Tp) / (sin Tp - tan(To/2)); the equivalent
// paraboloid of focal length Dm / (4 tan(Te/2)) = F |sin Ts / sin Beta| fixes F; Po lies the distance d
// beyond Fo on the line from Qo, and the triangle Fo, feed, Po gives C and Ls by the law of sines; the
// conic's image of the feed axis gives e from M = (1 - e)/(1 + e) = -tan(Ts/2) / tan(Beta/2).
Record gregorian(double Dm, double Te, double To, double Tp, double d) {
  Record r;
  r.Dm = Dm, r.Te = Te * deg, r.To = To * deg, r.Tp = Tp * deg;
  const double Feq = Dm / (4 * std::tan(r.Te / 2));
  const double beta0 = std::atan((1 - std::cos(r.Tp)) / (std::sin(r.Tp) - std::tan(r.To / 2)));
  for (double Beta : {beta0, beta0 + pi, beta0 - pi}) {
    const double Ts = r.Tp - Beta;
    const double C = -d * std::sin(r.Tp - r.To) / (2 * std::sin(Ts));
    if (!(C > 0)) continue;
    const double M = -std::tan(Ts / 2) / std::tan(Beta / 2);
    r.F = Feq * std::abs(std::sin(Beta) / std::sin(Ts));
    r.Beta = Beta, r.C = C, r.e = (1 - M) / (1 + M), r.a = C / r.e;
    r.Lm = 2 * r.F / (1 + std::cos(r.To)) + d;
    r.Ls = -d * std::sin(Beta - r.To) / std::sin(Ts);
    r.H = 2 * r.F * std::tan(-r.To / 2);
    break;
  }
  return r;
}

// Every Dragonian design, hyperboloid or ellipsoid, acts as the symmetric paraboloid of focal length
// Dm / (4 tan(Te/2)) about its feed axis: the same spillover times taper, and no cross-polarisation, where
// a single offset paraboloid of the same F, To and Te shows the offset reflector's.
TEST(AnalysisDragonian, ActsAsTheEquivalentSymmetricParaboloid) {
  struct Case {
    const char* name;
    Record record;
    Kind kind;
    Feed feed;
  };
  const Feed x{FeedPattern::cosq, -12, Polarisation::x}, y{FeedPattern::gaussian, -10, Polarisation::y};
  const Case cases[] = {
      {"worked, option 1", solved(1, 100, 0, 60, 0, 15, -50, -100), Kind::hyperboloid_near_feed, x},
      {"option 2", solved(2, 100, 250, 50, 0, 14, 0, -95), Kind::hyperboloid_near_feed, y},
      {"option 3", solved(3, 100, 311.955, 0, 159.894, 15, 0, -100), Kind::hyperboloid_near_feed, x},
      {"option 4", solved(4, 100, 0, 0, 130, 14, -45, -100), Kind::hyperboloid_near_feed, y},
      {"option 5", solved(5, 100, 0, 60, 159.894, 0, -50, -100), Kind::hyperboloid_near_feed, x},
      {"Cassegrain (Granet 2002)", solved(1, 100, 0, 107.772, 0, 11.8767, -40.608, 33.2295),
       Kind::hyperboloid_near_Fo, y},
      {"Gregorian", gregorian(100, 12, -50, -30, 40), Kind::ellipsoid, x},
      {"Gregorian, steep", gregorian(100, 12, -70, -40, 20), Kind::ellipsoid, y},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Measures m = measure(c.record);
    ASSERT_EQ(m.kind, c.kind);
    ASSERT_NEAR(m.aperture, c.record.Dm, 1e-3 * c.record.Dm);
    const std::optional<Antenna> antenna = Antenna::build(c.record);
    ASSERT_TRUE(antenna);
    const DualReflector dragonian(*antenna);
    const double lambda = c.record.Dm / 100;
    const Analysis a = analyse(dragonian, c.feed, {lambda});
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(a.field.missed, 0);
    const double Feq = c.record.Dm / (4 * std::tan(c.record.Te / 2));
    EXPECT_NEAR(a.efficiencies.spillover * a.efficiencies.taper,
                symmetric_spill_taper(c.feed, Feq, c.record.Te), 1e-4);
    EXPECT_LT(a.pattern.xpol_peak_dB, -60);

    const OffsetParaboloid single(c.record.F, c.record.To, c.record.Te);
    const Analysis b = analyse(single, c.feed, {lambda});
    ASSERT_TRUE(b.ok);
    EXPECT_GT(b.pattern.xpol_peak_dB, a.pattern.xpol_peak_dB + 30);
    EXPECT_GT(b.pattern.xpol_peak_dB, -40);
  }
}

// The classical on-axis Cassegrain and Gregorian (the engine's options 2 and 3 with Tp = 0) are, unshadowed,
// the symmetric paraboloid of focal length m F (m = Dm / (4 F tan(Te/2)), the magnification); their
// subreflector's shadow is the disc of its rim's radius b about the axis, so the blockage efficiency is
// (1 - integral over that disc of the field / integral over the aperture)^2 with the equivalent paraboloid's
// illumination, a one-dimensional integral. The Gregorian's feed stands in front of the vertex: its disc,
// smaller than the subreflector's shadow and inside it, takes nothing more.
TEST(AnalysisOnAxis, CassegrainAndGregorianAreTheMagnifiedParaboloidWithACentralShadow) {
  struct Case {
    const char* name;
    int option;
    double Lm_or_Ls;
    Family family;
    Kind kind;
    Feed feed;
  };
  const Case cases[] = {
      {"Cassegrain",
       2,
       40,
       Family::any,
       Kind::hyperboloid_near_Fo,
       {FeedPattern::cosq, -12, Polarisation::x}},
      {"Gregorian", 2, 80, Family::any, Kind::ellipsoid, {FeedPattern::gaussian, -10, Polarisation::rhc}},
      {"Cassegrain, option 3",
       3,
       50,
       Family::hyperboloid,
       Kind::hyperboloid_near_Fo,
       {FeedPattern::gaussian, -15, Polarisation::y}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Record v;
    v.Dm = 100, v.F = 60, v.Te = 15 * deg, v.Tp = 0;
    (c.option == 2 ? v.Lm : v.Ls) = c.Lm_or_Ls;
    const ExactDesigns x = exact_designs(c.option, v, c.family);
    ASSERT_EQ(x.designs.size(), 1u);
    const Record& r = x.designs[0].record;
    ASSERT_EQ(x.designs[0].kind, c.kind);
    const std::optional<Antenna> antenna = Antenna::build(r);
    ASSERT_TRUE(antenna);
    const double lambda = 1, Feq = r.Dm / (4 * std::tan(r.Te / 2));

    const Analysis clear = analyse(DualReflector(*antenna, 0, false), c.feed, {lambda});
    const Analysis front = analyse(OffsetParaboloid(Feq, 0, r.Te), c.feed, {lambda});
    ASSERT_TRUE(clear.ok && front.ok);
    EXPECT_NEAR(clear.efficiencies.spillover, front.efficiencies.spillover, 1e-9);
    EXPECT_NEAR(clear.efficiencies.taper, front.efficiencies.taper, 1e-6);
    EXPECT_NEAR(clear.directivity_dBi, front.directivity_dBi, 1e-5);
    EXPECT_NEAR(clear.efficiencies.blockage, 1, 1e-12);
    EXPECT_LT(clear.pattern.xpol_peak_dB, -60);

    const FeedPower power(c.feed, r.Te);
    const auto illumination = [&](double rho) {
      const double theta = 2 * std::atan(rho / (2 * Feq)), h = std::cos(theta / 2);
      return std::sqrt(power.power(theta)) * h * h;
    };
    const auto disc_integral = [&](double radius) {
      const QuadratureRule rule = composite_gauss_legendre(20, 8, 0, radius);
      double sum = 0;
      for (std::size_t i = 0; i < rule.x.size(); ++i) sum += rule.w[i] * illumination(rule.x[i]) * rule.x[i];
      return sum;
    };
    const std::vector<Vec3> rim = antenna->sub_rim(16);
    ASSERT_EQ(rim.size(), 16u);
    const double b = std::hypot(rim[3].x, rim[3].y);
    const double expected = std::pow(1 - disc_integral(b) / disc_integral(r.Dm / 2), 2);
    const double disc = horn_diameter(c.feed, r.Te, lambda);
    const Analysis blocked = analyse(DualReflector(*antenna, disc), c.feed, {lambda});
    ASSERT_TRUE(blocked.ok);
    EXPECT_LT(disc / 2, b);
    EXPECT_NEAR(blocked.efficiencies.blockage, expected, 1e-6);
    EXPECT_NEAR(blocked.efficiencies.blockage * clear.efficiencies.aperture, blocked.efficiencies.aperture,
                1e-9);
  }
}

// The worked design's blockage against the illumination integrated directly over its shadow: the
// equivalent paraboloid lights the aperture point at distance rho from the centre with the feed's field at
// theta = 2 atan(rho / (2 Feq)), spread by cos^2(theta/2) / Feq; the shadow is summed cell by cell on a
// fine Cartesian grid of the aperture plane, asking the model which cells it shadows.
TEST(AnalysisDragonian, WorkedDesignBlockageMatchesTheShadowDirectly) {
  const Record r = solved(1, 100, 0, 60, 0, 15, -50, -100);
  const std::optional<Antenna> antenna = Antenna::build(r);
  ASSERT_TRUE(antenna);
  const Feed feed;
  const FeedPower power(feed, r.Te);
  const double Feq = r.Dm / (4 * std::tan(r.Te / 2)), radius = r.Dm / 2;
  const auto illumination = [&](double rho) {
    const double theta = 2 * std::atan(rho / (2 * Feq)), c = std::cos(theta / 2);
    return std::sqrt(power.power(theta)) * c * c;
  };
  const QuadratureRule rule = composite_gauss_legendre(20, 8, 0, radius);
  double whole = 0;
  for (std::size_t i = 0; i < rule.x.size(); ++i) whole += rule.w[i] * illumination(rule.x[i]) * rule.x[i];
  whole *= 2 * pi;
  const int n = 1000;
  const double h = r.Dm / n;
  double shadow = 0;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      const double x = -radius + (i + 0.5) * h, y = -radius + (j + 0.5) * h, rho = std::hypot(x, y);
      if (rho < radius && antenna->shadowed(r.H + x, y)) shadow += illumination(rho) * h * h;
    }
  const double direct = std::pow(1 - shadow / whole, 2);
  const Analysis a = analyse(DualReflector(*antenna), feed, {r.Dm / 100});
  ASSERT_TRUE(a.ok);
  EXPECT_LT(a.efficiencies.blockage, 0.9);  // the worked design is blocked
  EXPECT_NEAR(a.efficiencies.blockage, direct, 1e-4);
}

// Heavily blocked designs against an independent integration of the shadow in the aperture plane: on each
// of many azimuths about the aperture's centre the shadow's edges are found by scanning and bisecting the
// model's exact shadow test, and the equivalent paraboloid's illumination is integrated over the shadowed
// stretches, in polar coordinates about a point inside the shadow; the azimuths are summed evenly and the
// sum is checked against half as many azimuths. The analysis agrees to
// 1e-5 in blockage efficiency, and every figure is the same with and without the cuts (found: the
// 38%-blocked design off by 4.7e-4, and the worked design's blockage changing with the cuts).
TEST(AnalysisDragonian, BlockedDesignsMatchAnIndependentShadowIntegral) {
  struct Case {
    const char* name;
    Record record;
    double lambda, taper_dB;
  };
  const Case cases[] = {
      {"worked design", solved(1, 100, 0, 60, 0, 15, -50, -100), 1, -12},
      {"38% blocked", solved(1, 100, 0, 82.8539, 0, 13.8653, -28.9967, -66.5995), 0.694596, -16.57},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Record& r = c.record;
    const std::optional<Antenna> antenna = Antenna::build(r);
    ASSERT_TRUE(antenna);
    const Feed feed{FeedPattern::cosq, c.taper_dB, Polarisation::x};
    const FeedPower power(feed, r.Te);
    const double Feq = r.Dm / (4 * std::tan(r.Te / 2)), radius = r.Dm / 2;
    const auto illumination = [&](double rho) {
      const double theta = 2 * std::atan(rho / (2 * Feq)), cc = std::cos(theta / 2);
      return std::sqrt(power.power(theta)) * cc * cc;
    };
    const QuadratureRule whole_rule = composite_gauss_legendre(20, 4, 0, radius);
    double whole = 0;
    for (std::size_t i = 0; i < whole_rule.x.size(); ++i)
      whole += whole_rule.w[i] * illumination(whole_rule.x[i]) * whole_rule.x[i];
    whole *= 2 * pi;
    // Polar coordinates about a point inside the shadow: the middle of its chord on the plane of symmetry.
    const auto dark = [&](double x, double y) {
      return std::hypot(x - r.H, y) < radius && antenna->shadowed(x, y);
    };
    double first = NAN, last = NAN;
    for (int i = 0; i <= 4000; ++i) {
      const double x = r.H - radius + r.Dm * i / 4000;
      if (dark(x, 0)) (std::isnan(first) ? first : last) = x;
    }
    ASSERT_TRUE(std::isfinite(first) && std::isfinite(last));
    const double cx = 0.5 * (first + last);
    const auto shadow = [&](int n_psi) {
      double sum = 0;
      for (int j = 0; j < n_psi; ++j) {
        const double psi = 2 * pi * (j + 0.5) / n_psi, cp = std::cos(psi), sp = std::sin(psi);
        const auto along = [&](double s) { return dark(cx + s * cp, s * sp); };
        const auto stretch = [&](double a, double b) {  // integral of illumination s ds over [a, b]
          const QuadratureRule rule = composite_gauss_legendre(20, 2, a, b);
          double part = 0;
          for (std::size_t i = 0; i < rule.x.size(); ++i) {
            const double s = rule.x[i];
            part += rule.w[i] * illumination(std::hypot(cx + s * cp - r.H, s * sp)) * s;
          }
          return part;
        };
        // Scan out from the point for every change, each bisected to 1e-13 of the diameter.
        const int scan = 400;
        bool state = true;
        double begin = 0, prev = 0;
        for (int i = 1; i <= scan; ++i) {
          const double s = r.Dm * i / scan;
          if (along(s) == state) {
            prev = s;
            continue;
          }
          double lo = prev, hi = s;
          while (hi - lo > 1e-13 * r.Dm) {
            const double mid = 0.5 * (lo + hi);
            (along(mid) == state ? lo : hi) = mid;
          }
          if (state) sum += stretch(begin, 0.5 * (lo + hi));
          begin = 0.5 * (lo + hi);
          state = !state;
          prev = s;
        }
      }
      return sum * 2 * pi / n_psi;
    };
    const double fine = shadow(2880), coarse = shadow(1440);
    EXPECT_NEAR(fine, coarse, 2e-6 * whole);  // about 3e-6 in blockage efficiency
    const double independent = std::pow(1 - fine / whole, 2);
    AnalysisOptions with_cuts{c.lambda};
    with_cuts.cuts = true;
    const Analysis a = analyse(DualReflector(*antenna), feed, {c.lambda}),
                   b = analyse(DualReflector(*antenna), feed, with_cuts);
    ASSERT_TRUE(a.ok && b.ok);
    EXPECT_NEAR(a.efficiencies.blockage, independent, 1e-5);
    EXPECT_EQ(a.efficiencies.blockage, b.efficiencies.blockage);
    EXPECT_EQ(a.directivity_dBi, b.directivity_dBi);
    EXPECT_EQ(a.pattern.hpbw_0, b.pattern.hpbw_0);
    EXPECT_EQ(a.pattern.sidelobe_dB, b.pattern.sidelobe_dB);
    EXPECT_EQ(a.pattern.xpol_peak_dB, b.pattern.xpol_peak_dB);
  }
}

// Values no analysis can be made of give none, and a design some of whose feed rays miss a reflector
// counts their power as spilled.
TEST(AnalysisInput, BadValuesAndMissedRays) {
  const OffsetParaboloid good(100, -45 * deg, 20 * deg);
  for (double lambda : {0.0, -1.0, std::nan(""), HUGE_VAL})
    EXPECT_FALSE(analyse(good, Feed{}, {lambda}).ok) << lambda;
  for (double Te : {0.0, -0.1, 90 * deg, std::nan("")})
    EXPECT_FALSE(analyse(OffsetParaboloid(100, -45 * deg, Te), Feed{}, {1.0}).ok);

  const Record r = solved(4, 80, 0, 0, 120, 16, -45, -110);
  const std::optional<Antenna> antenna = Antenna::build(r);
  ASSERT_TRUE(antenna);
  const Analysis a = analyse(DualReflector(*antenna), Feed{}, {1.0});
  EXPECT_GT(a.field.missed, 0);
  EXPECT_LT(a.efficiencies.spillover, FeedPower(Feed{}, r.Te).spillover_efficiency() - 1e-4);

  // Against an independent trace: on many azimuths the feed cone is scanned finely for the rays that reach
  // the aperture, each change bisected, and the feed's power over those stretches integrated (found: the
  // grid's own rays under-counted the lost power, 3.7e-4 in spillover).
  const FeedPower power(Feed{}, r.Te);
  const auto arriving = [&](int n_phi) {
    double sum = 0;
    for (int j = 0; j < n_phi; ++j) {
      const double phi = 2 * pi * (j + 0.5) / n_phi;
      const auto arrives = [&](double theta) { return antenna->trace(theta, phi).at_main; };
      const auto add = [&](double lo, double hi) {
        const QuadratureRule q = composite_gauss_legendre(12, 4, lo, hi);
        for (std::size_t i = 0; i < q.x.size(); ++i) sum += q.w[i] * power.power(q.x[i]) * std::sin(q.x[i]);
      };
      const int scan = 300;
      bool state = arrives(0);
      double begin = 0, prev = 0;
      for (int i = 1; i <= scan; ++i) {
        const double theta = r.Te * i / scan;
        if (arrives(theta) != state) {
          double lo = prev, hi = theta;
          while (hi - lo > 1e-13) ((arrives(0.5 * (lo + hi)) == state) ? lo : hi) = 0.5 * (lo + hi);
          if (state) add(begin, 0.5 * (lo + hi));
          begin = 0.5 * (lo + hi);
          state = !state;
        }
        prev = theta;
      }
      if (state) add(begin, r.Te);
    }
    return sum * 2 * pi / n_phi / power.total_power();
  };
  const double fine = arriving(4096), coarse = arriving(2048);
  EXPECT_NEAR(fine, coarse, 2e-6);
  EXPECT_NEAR(a.efficiencies.spillover, fine, 1e-5);
}

// The work is bounded before it starts. Wavelengths far below the aperture's and apertures of 1e30 are
// refused with the reason (found: a signed overflow and a write out of bounds at 1e-30, an allocation failure
// at 1e-20, a walk of 4e-44 steps that never ended at 1e-40); a cone of 0.001 deg on a record whose rays land
// far from H, which asked for 5.8e9 far-field points, is analysed within the bound; no efficiency passes 1.
TEST(AnalysisBounds, HostileScalesAreRefusedOrAnalysedWithinBounds) {
  struct Case {
    const char* name;
    Record record;
    double lambda;
    const char* refusal;  // a phrase of the reason, or nullptr: analysed
  };
  const Record worked = solved(1, 100, 0, 60, 0, 15, -50, -100);
  // Option 4 with the angles typed in single precision, as the programs take them.
  const auto typed = [](float Te, float Tp) {
    reflsyn::geometry::Design d;
    d.Dm = 100, d.Ls = 159.894f, d.Te = Te * float(deg), d.To = -50 * float(deg), d.Tp = Tp * float(deg);
    reflsyn::geometry::solve<float>(4, d);
    return record_of(d);
  };
  const Case cases[] = {
      {"lambda 1e-40", worked, 1e-40, "wavelengths across"},
      {"lambda 1e-30", worked, 1e-30, "wavelengths across"},
      {"lambda 1e-20", worked, 1e-20, "wavelengths across"},
      {"lambda 1e-12", worked, 1e-12, "wavelengths across"},
      {"Dm 1e30", solved(1, 1e30, 0, 6e29, 0, 15, -50, -100), 1, "wavelengths across"},
      {"cone 0.001 deg", typed(0.001f, -50.001f), 1, nullptr},
      {"cone 0.005 deg", typed(0.005f, -50.001f), 1, nullptr},
      {"lambda 1e3", worked, 1e3, nullptr},
      {"lambda 1e308", worked, 1e308, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<Antenna> antenna = Antenna::build(c.record);
    ASSERT_TRUE(antenna);
    const DualReflector optics(*antenna);
    const AnalysisPlan p = plan(optics, Feed{}, {c.lambda});
    EXPECT_LE(p.rays, 2e7);
    const Analysis a = analyse(optics, Feed{}, {c.lambda});
    if (c.refusal) {
      EXPECT_FALSE(a.ok);
      EXPECT_NE(a.refused.find(c.refusal), std::string::npos) << a.refused;
      EXPECT_EQ(a.refused, p.refused);
      continue;
    }
    ASSERT_TRUE(a.ok) << a.refused;
    const Efficiencies& e = a.efficiencies;
    for (double v : {e.spillover, e.taper, e.polarisation, e.blockage, e.aperture}) {
      EXPECT_GE(v, 0);
      EXPECT_LE(v, 1 + 1e-9);
    }
  }
}

// An exact design focuses every ray to one path, so its efficiencies do not depend on the wavelength: from
// 100 wavelengths to the bound of 1e9 they hold to 1e-6 (found: at 1e14 wavelengths the taper efficiency
// fell from 0.8636 to 0.4897, the paths' rounding scrambling the phase).
TEST(AnalysisBounds, ExactDesignHoldsItsEfficienciesUpToTheBound) {
  Record values;
  values.Dm = 100, values.Lm = 60, values.Te = 15 * deg, values.To = -50 * deg, values.Tp = -100 * deg;
  const ExactDesigns x = exact_designs(1, values, Family::hyperboloid);
  ASSERT_FALSE(x.designs.empty());
  const std::optional<Antenna> antenna = Antenna::build(x.designs[0].record);
  ASSERT_TRUE(antenna);
  const DualReflector optics(*antenna);
  const AnalysisOptions reference{values.Dm / 100};
  const Efficiencies e100 = analyse(optics, Feed{}, reference).efficiencies;
  for (double size : {1e4, 1e6, 1e8, max_aperture_wavelengths}) {
    SCOPED_TRACE(size);
    const Analysis a = analyse(optics, Feed{}, {values.Dm / size});
    ASSERT_TRUE(a.ok) << a.refused;
    EXPECT_NEAR(a.efficiencies.taper, e100.taper, 1e-6);
    EXPECT_NEAR(a.efficiencies.blockage, e100.blockage, 1e-6);
    EXPECT_NEAR(a.efficiencies.aperture, e100.aperture, 1e-6);
  }
  EXPECT_FALSE(analyse(optics, Feed{}, {values.Dm / (2 * max_aperture_wavelengths)}).ok);
}

// Records of every sort, from the solvers over wide random values and raw random numbers: an analysis is
// either refused or gives efficiencies between 0 and 1 and a finite directivity. Found: a record whose
// rays light more than the circle of diameter Dm had a taper efficiency far above 1.
TEST(AnalysisInput, RandomRecordsNeverBreakIt) {
  std::mt19937_64 random(20261213);
  std::uniform_real_distribution<double> unit(0, 1);
  int analysed = 0;
  for (int k = 0; k < 120; ++k) {
    Record r;
    if (k % 2 == 0) {
      r = solved(1 + k % 5, 10 + 190 * unit(random), 50 + 500 * unit(random), 10 + 150 * unit(random),
                 10 + 300 * unit(random), 3 + 40 * unit(random), -80 * unit(random),
                 -180 + 360 * unit(random));
    } else {
      double* field[] = {&r.Dm, &r.F, &r.Lm, &r.Ls, &r.Te, &r.To, &r.Tp, &r.H, &r.e, &r.a, &r.C, &r.Beta};
      for (double* v : field) *v = (unit(random) - 0.5) * std::pow(10.0, 4 * unit(random) - 1);
    }
    const std::optional<Antenna> antenna = Antenna::build(r);
    if (!antenna) continue;
    const Analysis a = analyse(DualReflector(*antenna), Feed{}, {r.Dm / 50});
    if (!a.ok) continue;
    ++analysed;
    const Efficiencies& e = a.efficiencies;
    // The blockage alone may exceed 1 where the shadow takes away field that cancels the rest.
    EXPECT_GE(e.blockage, 0) << k;
    for (double v : {e.spillover, e.taper, e.polarisation, e.aperture}) {
      EXPECT_GE(v, 0) << k;
      EXPECT_LE(v, 1 + 1e-6) << k;
    }
    EXPECT_TRUE(std::isfinite(a.directivity_dBi)) << k;
  }
  EXPECT_GT(analysed, 10);
}

// A feed moved off its focus: the ray from the moved point along any direction meets each surface on it
// and leaves it by the law of reflection, and its path to the aperture plane differs from the design's
// constant path by -delta . s to first order (Fermat: the path from a point to a wavefront is stationary
// in the reflection points, so only the start moves it), the rest shrinking fourfold as delta halves.
TEST(AnalysisFeedOffset, MovedFeedsRaysObeyReflectionAndFermat) {
  const Record r = solved(1, 100, 0, 60, 0, 15, -50, -100);
  const std::optional<Antenna> antenna = Antenna::build(r);
  ASSERT_TRUE(antenna);
  const Vec3 w = antenna->feed_axis(), v{0, 1, 0}, u = unit(cross(v, w));
  for (const Vec3 along : {u, v, w, unit(Vec3{1, -2, 3})}) {
    for (double theta : {0.0, r.Te / 2, r.Te}) {
      for (double phi : {0.0, 1.0, 2.5, 4.0}) {
        const Vec3 dir = std::cos(theta) * w + std::sin(theta) * (std::cos(phi) * u + std::sin(phi) * v);
        const RayPath design = antenna->trace(dir);
        ASSERT_TRUE(design.at_main);
        double rest[2];
        for (int half = 0; half < 2; ++half) {
          const double delta = half == 0 ? 0.5 : 0.25;
          const RayPath p = antenna->trace_from(antenna->feed() + delta * along, dir);
          ASSERT_TRUE(p.at_sub && p.at_main);
          // On the conic (its own focal relation from the feed point) and on the paraboloid.
          EXPECT_LT(norm(*antenna->sub_point(unit(p.sub_hit - antenna->feed())) - p.sub_hit), 1e-9 * r.Dm);
          const Vec3 m = p.main_hit;
          EXPECT_NEAR(m.x * m.x + m.y * m.y, 4 * r.F * (m.z + r.F), 1e-9 * r.Dm * r.Dm);
          // Equal angles about each normal, in the plane of incidence.
          for (const auto& [in, n, out] :
               {std::tuple{dir, p.sub_normal, p.sub_out}, std::tuple{p.sub_out, p.main_normal, p.main_out}}) {
            EXPECT_NEAR(dot(in, n), -dot(out, n), 1e-12);
            EXPECT_NEAR(dot(cross(in, n), out), 0, 1e-12);
          }
          rest[half] = p.path - design.path + delta * dot(along, dir);
        }
        EXPECT_NEAR(rest[0], 4 * rest[1], 0.1 * std::abs(rest[0]) + 1e-9) << theta << " " << phi;
        EXPECT_LT(std::abs(rest[0]), 1e-2 * 0.5) << theta << " " << phi;
      }
    }
  }
}

// The analysis of a moved feed on a Dragonian 100 wavelengths across, which acts as the symmetric
// paraboloid of focal length Feq = Dm / (4 tan(Te/2)) about its feed axis (the equivalent paraboloid: the
// main reflector's F times the conic's magnification):
//  - at a zero offset it is the design's analysis, bit for bit;
//  - moved a wavelength across the feed axis, the beam scans by the equivalent paraboloid's beam deviation
//    factor times atan(delta / Feq), away from the move, with Lo's closed form BDF = (1 + 0.36 (D/4Feq)^2) /
//    (1 + (D/4Feq)^2) (Y. T. Lo, "On the beam deviation factor of a parabolic reflector", IRE Trans.
//    Antennas Propagat. 8 (1960) 347-349), and loses a little;
//  - moved along the feed axis by delta, it defocuses: the path error is delta (1 - cos theta) at the feed
//    angle theta (Fermat, above; Silver, Microwave Antenna Theory and Design, 1949, sec. 12.11, writes it
//    delta (1 + cos theta') with theta' from the reflector's axis), and a small phase error Phi costs the
//    fraction k^2 (<Delta^2> - <Delta>^2) of the gain, the averages weighted by the aperture field (Ruze,
//    "Antenna tolerance theory - a review", Proc. IEEE 54 (1966) 633-640). On the equivalent paraboloid the
//    field times the area element is sqrt(P(theta)) tan(theta/2) dtheta dphi, a one-dimensional average.
//    The mean loss of the moves towards and away from the subreflector is compared: the illumination's own
//    first-order change (the rim seen under a wider or narrower angle) is odd in delta and cancels there.
TEST(AnalysisFeedOffset, ScansByLosFactorAndDefocusesByThePhaseErrorFormula) {
  const Record r = solved(1, 100, 0, 60, 0, 15, -50, -100);
  const std::optional<Antenna> antenna = Antenna::build(r);
  ASSERT_TRUE(antenna);
  const Feed feed;
  const double lambda = r.Dm / 100, k = 2 * pi / lambda;
  AnalysisOptions o{lambda};
  o.follow_beam = true;
  const Analysis focused = analyse(DualReflector(*antenna), feed, {lambda});
  ASSERT_TRUE(focused.ok);
  const Analysis zero = analyse(DualReflector(*antenna, 0, true, Vec3{}), feed, o);
  ASSERT_TRUE(zero.ok);
  EXPECT_EQ(zero.directivity_dBi, focused.directivity_dBi);
  EXPECT_EQ(zero.efficiencies.taper, focused.efficiencies.taper);
  EXPECT_EQ(zero.efficiencies.spillover, focused.efficiencies.spillover);
  EXPECT_EQ(zero.pattern.hpbw_0, focused.pattern.hpbw_0);
  EXPECT_EQ(zero.pattern.sidelobe_dB, focused.pattern.sidelobe_dB);
  EXPECT_EQ(zero.beam, 0);

  const Vec3 w = antenna->feed_axis(), v{0, 1, 0}, u = unit(cross(v, w));
  const double Feq = r.Dm / (4 * std::tan(r.Te / 2)), q = std::pow(std::tan(r.Te / 2), 2);
  const double bdf = (1 + 0.36 * q) / (1 + q), scan = bdf * std::atan(lambda / Feq);
  for (const Vec3 across : {v, -1 * v, u}) {
    const Analysis moved = analyse(DualReflector(*antenna, 0, true, lambda * across), feed, o);
    ASSERT_TRUE(moved.ok) << moved.refused;
    EXPECT_NEAR(moved.beam, scan, 0.05 * scan);
    // The beam leaves the axis along the move's image on the aperture, across the plane of symmetry for a
    // move across it, in it for a move in it.
    const double along_y = std::sin(moved.beam_phi);
    EXPECT_NEAR(std::abs(along_y), across.y != 0 ? 1 : 0, 0.02);
    // Across the plane of symmetry the antenna is symmetric, and a small move's loss is of second order;
    // in it, the offset geometry's illumination shifts and the peak may move either way by a little.
    const double loss = focused.directivity_dBi - moved.directivity_dBi;
    if (across.y != 0) {
      EXPECT_LT(along_y * across.y, 0);
      EXPECT_GT(loss, 0);
    }
    EXPECT_LT(std::abs(loss), 0.05);
  }

  const FeedPower power(feed, r.Te);
  const QuadratureRule rule = composite_gauss_legendre(20, 16, 0, r.Te);
  for (double delta : {2 * lambda, 4 * lambda}) {
    double sum = 0, first = 0, second = 0;
    for (std::size_t i = 0; i < rule.x.size(); ++i) {
      const double t = rule.x[i], a = rule.w[i] * std::sqrt(power.power(t)) * std::tan(t / 2);
      const double error = delta * (1 - std::cos(t));
      sum += a, first += a * error, second += a * error * error;
    }
    const double variance = second / sum - (first / sum) * (first / sum);
    const double formula_dB = -10 * std::log10(1 - k * k * variance);
    double loss_dB = 0;
    for (double sign : {1.0, -1.0}) {
      const Analysis moved = analyse(DualReflector(*antenna, 0, true, sign * delta * w), feed, o);
      ASSERT_TRUE(moved.ok) << moved.refused;
      loss_dB += (focused.directivity_dBi - moved.directivity_dBi) / 2;
    }
    EXPECT_NEAR(loss_dB, formula_dB, 0.05) << delta;
    EXPECT_GT(formula_dB, 0.05) << delta;
  }
  // A feed moved onto the subreflector is refused.
  const Vec3 to_sub = *antenna->sub_point(w) - antenna->feed();
  EXPECT_FALSE(feed_offset_refused(*antenna, 1.01 * to_sub).empty());
  EXPECT_FALSE(feed_offset_refused(*antenna, {NAN, 0, 0}).empty());
  EXPECT_TRUE(feed_offset_refused(*antenna, lambda * u).empty());
}

}  // namespace
}  // namespace reflsyn::model

namespace reflsyn::model {
namespace {

// The far-field grid over the whole forward hemisphere carries the aperture's power (Parseval): an offset
// paraboloid 21 wavelengths across under a linearly polarised feed, its cross-polar lobes off the planes of
// the cuts, in directivity units integrates (Simpson's rule in theta, the azimuths' even sum) to 4 pi times
// the power that reaches the aperture, the spillover, as the aperture field carries it. Halving the
// azimuths moves the integral by less than a part in 1e4: they resolve the pattern's turn about the axis.
TEST(AnalysisGrid, HemisphereHoldsTheAperturesPower) {
  const double F = 20, lambda = 1;
  const OffsetParaboloid antenna(F, -45 * deg, 25 * deg);
  AnalysisOptions options{lambda};
  options.grid_theta = 361, options.grid_phi = 240, options.grid_half_width = pi / 2;
  const Analysis a = analyse(antenna, Feed{}, options);
  ASSERT_TRUE(a.ok);
  const FieldGrid& g = a.grid;
  ASSERT_EQ(g.theta.size(), 361u);
  ASSERT_EQ(g.co.size(), g.theta.size() * g.phi.size());
  EXPECT_EQ(g.theta.back(), pi / 2);
  const auto integral = [&](std::size_t every) {
    const double dtheta = g.theta[1] - g.theta[0], dphi = 2 * pi / static_cast<double>(g.phi.size()) * every;
    double sum = 0;
    for (std::size_t i = 0; i < g.theta.size(); ++i) {
      const double simpson = i == 0 || i + 1 == g.theta.size() ? 1.0 / 3 : i % 2 ? 4.0 / 3 : 2.0 / 3;
      const double w = simpson * dtheta * std::sin(g.theta[i]) * dphi;
      for (std::size_t j = 0; j < g.phi.size(); j += every) {
        const std::size_t m = i * g.phi.size() + j;
        sum += w * (std::norm(g.co[m]) + std::norm(g.cross[m]));
      }
    }
    return sum;
  };
  const double whole = integral(1);
  EXPECT_NEAR(integral(2), whole, 1e-4 * whole);
  EXPECT_NEAR(whole / (4 * pi * a.efficiencies.spillover), 1, 3e-3);
}

}  // namespace
}  // namespace reflsyn::model
