// Envelopes and noise temperature: margins known by construction, the rules' own corners, a user's table and
// its errors, a real design's margin against a dense grid of its PO pattern, the antenna temperature of a
// pattern split between sky and ground, and a real design's temperature against its spillover.
#include "model/mask.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "geometry/geometry.hpp"
#include "model/engine.hpp"
#include "model/feed.hpp"
#include "model/noise.hpp"
#include "model/po.hpp"
#include "model/tests/solved.hpp"

namespace reflsyn::model {
namespace {

constexpr double pi = std::numbers::pi;
constexpr double deg = pi / 180;
using tests::solved;

Envelope table(const std::string& text) {
  std::string why;
  const std::optional<Envelope> e = read_envelope(text, "test.csv", why);
  EXPECT_TRUE(e) << why;
  return e.value_or(Envelope{});
}

// A lobed pattern, separable in theta and phi: lobes lambda / D apart whose peaks fall between the grid's
// samples, under a bump centred at 57 degrees, times three azimuthal lobes peaking at phi = 0.1 + 2 pi k / 3.
struct Lobed {
  double size = 25, level_dB = -4;
  double radial(double theta) const {
    const double p = 1 / size;
    return (0.5 + 0.5 * std::cos(2 * pi * (theta - 0.37 * p) / p)) *
           std::exp(-std::pow((theta - 1.0) / 0.3, 2));
  }
  PatternPower operator()(double theta, double phi) const {
    const double a = 0.75 + 0.25 * std::cos(3 * phi - 0.3);
    return {std::pow(10.0, level_dB / 10) * radial(theta) * a, 0};
  }
};

TEST(Mask, MarginOfALobedPatternUnderAFlatEnvelopeIsKnownByConstruction) {
  const Envelope flat = table("theta_deg,gain_dBi\n2,0\n180,0\n");
  const Lobed pattern;
  // The radial factor's largest value, by a fine scan and golden-section search.
  double best = 0, at = 0;
  for (double t = 2 * deg; t <= pi; t += 1e-5)
    if (pattern.radial(t) > best) best = pattern.radial(t), at = t;
  const double expected = -(pattern.level_dB + 10 * std::log10(best));
  MaskOptions o;
  o.size = pattern.size;
  o.threads = 2;
  const MaskMargin m = mask_margin(flat, pattern, o);
  ASSERT_TRUE(m.ok) << m.refused;
  EXPECT_NEAR(m.margin_dB, expected, 0.01);
  EXPECT_NEAR(m.worst_theta, at, 0.1 / pattern.size);
  EXPECT_NEAR(std::remainder(m.worst_phi - 0.1, 2 * pi / 3), 0, 0.02);
  EXPECT_FALSE(m.partial);
  EXPECT_TRUE(std::isnan(m.xpol_margin_dB));
  // The grid alone, at the samples' spacing, sees the lobes' flanks: the refinement is what finds the peaks.
  o.refine = 0;
  EXPECT_GT(mask_margin(flat, pattern, o).margin_dB, expected + 0.05);
}

// A constant pattern's margin is the envelope's lowest ceiling less the pattern's level, wherever the rule
// puts it: S.465's 32 - 25 log 48 just below its -10 dBi floor, 25.209's cross-polar 19 - 25 log 7 below its
// -2 dBi step, and S.580's lower bound of 100 lambda / D.
TEST(Mask, RulesCeilingsAtTheirCorners) {
  const auto constant = [](double co_dBi, double cross_dBi) {
    return [=](double, double) {
      return PatternPower{std::pow(10.0, co_dBi / 10), std::pow(10.0, cross_dBi / 10)};
    };
  };
  MaskOptions o;
  o.size = 25;
  o.threads = 2;
  Mask s465;
  s465.rule = Mask::Rule::s465;
  MaskMargin m = mask_margin(s465.envelope(25), constant(-12, -40), o);
  EXPECT_NEAR(m.margin_dB, 32 - 25 * std::log10(48.0) + 12, 1e-3);
  EXPECT_NEAR(m.worst_theta, 48 * deg, 0.01 * deg);
  Mask fcc;
  fcc.rule = Mask::Rule::fcc25209;
  m = mask_margin(fcc.envelope(25), constant(-12, -5), o);
  EXPECT_NEAR(m.margin_dB, 32 - 25 * std::log10(48.0) + 12, 1e-3);
  EXPECT_NEAR(m.xpol_margin_dB, 19 - 25 * std::log10(7.0) + 5, 1e-3);
  EXPECT_NEAR(m.xpol_worst_theta, 7 * deg, 0.01 * deg);
  // S.580 from 100 lambda / D = 4 degrees at 25 wavelengths (1 degree from 100 on), to 20 degrees.
  Mask s580;
  const Envelope small = s580.envelope(25), large = s580.envelope(400);
  EXPECT_DOUBLE_EQ(small.co.from(), 4);
  EXPECT_DOUBLE_EQ(large.co.from(), 1);
  EXPECT_DOUBLE_EQ(small.co.to(), 20);
  EXPECT_NEAR(small.co.at(4), 29 - 25 * std::log10(4.0), 1e-12);
  // S.465 below 50 wavelengths: from max(2, 114 (D/lambda)^-1.09) degrees.
  EXPECT_NEAR(s465.envelope(25).co.from(), 114 * std::pow(25.0, -1.09), 1e-12);
  // A pattern held only to 30 degrees: the margin says it did not see the rest.
  o.reach = 30 * deg;
  m = mask_margin(s465.envelope(25), constant(-12, -40), o);
  EXPECT_TRUE(m.partial);
  EXPECT_NEAR(m.margin_dB, 32 - 25 * std::log10(30.0) + 12, 1e-3);
}

TEST(Mask, GridMarginIsTheDirectEvaluation) {
  const Envelope flat = table("2,0,-20\n180,0,-20\n");
  FieldGrid g;
  for (int i = 0; i < 91; ++i) g.theta.push_back(i * deg);
  for (int j = 0; j < 8; ++j) g.phi.push_back(2 * pi * j / 8);
  for (std::size_t i = 0; i < g.theta.size(); ++i)
    for (std::size_t j = 0; j < g.phi.size(); ++j) {
      const double level = i == 37 && j == 5 ? -3 : -10;  // one bright direction
      g.co.push_back(std::polar(std::pow(10.0, level / 20), 1.0));
      g.cross.push_back(i == 1 ? 1.0 : 0.01);  // 0 dBi at 1 degree, outside the envelope's range
    }
  const MaskMargin m = mask_margin_on_grid(flat, g);
  EXPECT_NEAR(m.margin_dB, 3, 1e-12);
  EXPECT_DOUBLE_EQ(m.worst_theta, 37 * deg);
  EXPECT_DOUBLE_EQ(m.worst_phi, g.phi[5]);
  EXPECT_NEAR(m.xpol_margin_dB, 20, 1e-12);  // -20 less -40 dBi: the 0 dBi at 1 degree is outside
  EXPECT_TRUE(m.partial);                    // the envelope runs to 180, the grid to 90
}

TEST(Mask, UsersTableIsReadOrRefusedNamingTheLine) {
  const Envelope e =
      table("# a user's envelope\ntheta_deg,gain_dBi,cross_dBi\n1,29,19\n\n20,-3.5,\n48,-10,-10\n");
  ASSERT_EQ(e.co.pieces.size(), 2u);
  EXPECT_DOUBLE_EQ(e.co.at(10.5), 29 + (-3.5 - 29) * 9.5 / 19);
  EXPECT_DOUBLE_EQ(e.cross.from(), 1);
  EXPECT_DOUBLE_EQ(e.cross.at(24.5), 4.5);  // straight from 19 at 1 degree to -10 at 48
  const struct {
    const char* text;
    const char* why;
  } bad[] = {
      {"1,0\n1,0\n", "line 2: the angles must increase from line to line"},
      {"2,0\n1,0\n", "line 2: the angles must increase from line to line"},
      {"1,0\nnan,0\n", "line 2: the angle and the gain must be finite numbers"},
      {"1,0\n5,nan\n", "line 2: the angle and the gain must be finite numbers"},
      {"-1,0\n5,0\n", "line 1: the angle must lie from 0 to 180 degrees"},
      {"1,0\n181,0\n", "line 2: the angle must lie from 0 to 180 degrees"},
      {"1,0\n2,x\n", "line 2: not a number"},
      {"1,0,0,0\n2,0\n", "line 1: needs theta_deg,gain_dBi[,cross_dBi]"},
      {"1,0\n", "needs at least two corners"},
      {"", "needs at least two corners"},
      {"1,0,3\n2,0\n", "the cross-polar line needs at least two corners"},
  };
  for (const auto& b : bad) {
    std::string why;
    EXPECT_FALSE(read_envelope(b.text, "x.csv", why)) << b.text;
    EXPECT_EQ(why, b.why) << b.text;
  }
}

// Half the power in a narrow beam at the zenith, half at the nadir: the mean of the zenith sky and the
// ground. The pattern's power over the sphere is 1, as it is built.
TEST(Noise, HalfOnEachHemisphereGivesTheMeanOfSkyAndGround) {
  const double w = 0.02, c = 2 / (w * w);
  const auto lobes = [=](double theta, double) {
    return c * (std::exp(-std::pow(theta / w, 2)) + std::exp(-std::pow((pi - theta) / w, 2)));
  };
  Scene scene;
  scene.elevation = pi / 2;
  scene.sky_zenith_K = 12;
  scene.ground_K = 290;
  NoiseOptions o;
  o.size = 50;
  o.threads = 2;
  const AntennaNoise n = antenna_temperature(lobes, scene, o);
  ASSERT_TRUE(n.ok) << n.refused;
  EXPECT_NEAR(n.power, 1, 1e-3);
  EXPECT_NEAR(n.antenna_K, (12 + 290) / 2.0, 0.2);
  // Tilted to the horizon, the beam sees the horizon's warm sky and the back lobe the ground.
  scene.elevation = 0;
  EXPECT_GT(antenna_temperature(lobes, scene, o).antenna_K, 250);
}

TEST(Noise, SkyWarmsTowardsTheHorizonAndWithTheWaterLine) {
  Scene s;
  s.sky_zenith_K = clear_sky_zenith_K(12e9);
  EXPECT_GT(s.sky_zenith_K, 3);
  EXPECT_LT(s.sky_zenith_K, 15);
  EXPECT_GT(clear_sky_zenith_K(22.2e9), clear_sky_zenith_K(12e9) + 10);
  EXPECT_GT(clear_sky_zenith_K(22.2e9), clear_sky_zenith_K(30e9));
  EXPECT_TRUE(std::isnan(clear_sky_zenith_K(60e9)));
  double last = 0;
  for (double e : {90.0, 30.0, 10.0, 3.0, 0.5}) {
    s.elevation = pi / 2;  // the beam up; a direction at elevation e in the plane of symmetry
    const double t = s.brightness({std::cos(e * deg), 0, std::sin(e * deg)});
    EXPECT_GT(t, last) << e;
    last = t;
  }
  EXPECT_NEAR(s.brightness({0, 0, 1}), s.sky_zenith_K, 1e-9);
  EXPECT_LT(last, kMeanRadiatingK);
  EXPECT_DOUBLE_EQ(s.brightness({0, 0, -1}), s.ground_K);
}

// One PO analysis of a 20-wavelength Dragonian, its far field looked at while it is held: the S.580 margin
// against a dense grid of the same pattern; the antenna temperature falling as the beam rises, and at the
// zenith the spillover-weighted estimate; the pattern's power over the sphere, the feed's.
TEST(MaskAndNoise, RealDesignByPhysicalOptics) {
  const Record r = solved(1, 20, 0, 16, 0, 15, -60, -100);
  const std::optional<Antenna> antenna = Antenna::build(r);
  ASSERT_TRUE(antenna);
  const Feed feed;
  PoOptions o;
  o.wavelength = 1;
  o.feed_diameter = 0;
  o.threads = 2;
  o.visit_half_width = pi;
  Mask s580;
  const Envelope envelope = s580.envelope(20);
  MaskMargin margin, dense;
  double temperature[4] = {}, power = 0;
  o.visit = [&](const FarField& field, const PoAnalysis& po) {
    // About the beam's peak, as the analysis of a design holds it.
    const Vec3 p{std::sin(po.beam) * std::cos(po.beam_phi), std::sin(po.beam) * std::sin(po.beam_phi),
                 std::cos(po.beam)};
    const Vec3 e1 = unit(Vec3{1, 0, 0} - p.x * p), e2 = cross(p, e1);
    const auto about_beam = [&](double theta, double phi) {
      const Vec3 d =
          std::sin(theta) * std::cos(phi) * e1 + std::sin(theta) * std::sin(phi) * e2 + std::cos(theta) * p;
      return field(std::acos(std::clamp(d.z, -1.0, 1.0)), std::atan2(d.y, d.x));
    };
    MaskOptions mo;
    mo.size = 20, mo.threads = 2;
    margin = mask_margin(
        envelope,
        [&](double theta, double phi) {
          const FarFieldValue v = about_beam(theta, phi);
          return PatternPower{std::norm(v.co), std::norm(v.cross)};
        },
        mo);
    // The dense grid over the envelope's range, 5 to 20 degrees: an eighth of lambda / D in theta, 512
    // azimuths (a twelfth of lambda / D apart at 20 degrees).
    FieldGrid g;
    for (int i = 0; i <= 42; ++i) g.theta.push_back((5 + 15.0 * i / 42) * deg);
    for (int j = 0; j < 512; ++j) g.phi.push_back(2 * pi * j / 512);
    for (double t : g.theta)
      for (double f : g.phi) {
        const FarFieldValue v = about_beam(t, f);
        g.co.push_back(v.co), g.cross.push_back(v.cross);
      }
    dense = mask_margin_on_grid(envelope, g);
    NoiseOptions no;
    no.size = 20, no.threads = 2;
    std::vector<Scene> scenes;
    for (double e : {90.0, 30.0, 5.0, 90.0}) {
      Scene scene;
      scene.sky_zenith_K = 10;
      scene.side = antenna->H() >= 0 ? 1 : -1;
      scene.elevation = e * deg;
      scenes.push_back(scene);
    }
    scenes.back().sky_zenith_K = 0, scenes.back().ground_K = 1;  // the share of the power on the ground
    const std::vector<AntennaNoise> n = antenna_temperatures(
        [&](double theta, double phi) {
          const FarFieldValue v = field(theta, phi);
          return std::norm(v.co) + std::norm(v.cross);
        },
        scenes, no);
    for (int k = 0; k < 4; ++k) temperature[k] = n[k].antenna_K;
    power = n[0].power;
  };
  const PoAnalysis po = po_analyse(*antenna, feed, o);
  ASSERT_TRUE(po.ok) << po.refused;
  ASSERT_TRUE(margin.ok) << margin.refused;
  ASSERT_TRUE(dense.ok);
  EXPECT_NEAR(margin.margin_dB, dense.margin_dB, 0.2);
  EXPECT_LE(margin.margin_dB, dense.margin_dB + 0.02);  // the refined peaks are at least as high
  // The feed's power, radiated: PO's currents carry 2 % more on this design (the sphere's sum is converged:
  // 1.020655 at both the default density and 1.75 times it).
  EXPECT_NEAR(power, 1, 0.03);
  EXPECT_LT(temperature[0], temperature[1]);
  EXPECT_LT(temperature[1], temperature[2]);
  // At the zenith, against the spillover: the beam's share sees the zenith, the feed's spillover what lies
  // in its direction, what passes the main reflector the ground behind it. PO puts 8.4 % of the power on
  // the ground where the estimate puts 5.3 %: the rims' diffraction (and PO's 2 % excess) that spillover
  // efficiencies do not count, some 5 K at 20 wavelengths (34.9 K against 29.8 K).
  Scene scene;
  scene.sky_zenith_K = 10;
  scene.side = antenna->H() >= 0 ? 1 : -1;
  const FeedPower fp(feed, antenna->Te());
  const double estimate = spillover_noise_K(
      scene, po.spillover_sub * po.spillover_main, po.spillover_sub * (1 - po.spillover_main),
      [&](double theta) { return 4 * pi * fp.power(theta) / fp.total_power(); }, antenna->Te(),
      antenna->feed_axis());
  EXPECT_GT(temperature[0], estimate);
  EXPECT_NEAR(temperature[0], estimate, 0.2 * estimate);
  const double ground = (kCosmicK - temperature[3]) / (kCosmicK - 1);
  EXPECT_NEAR(ground, 0.084, 0.01);
}

// The same design at 40 wavelengths: the rims' diffraction, which spillover efficiencies do not count, has
// fallen with the size, and the zenith temperature over the whole sphere meets the spillover-weighted
// estimate within 10 % (measured: 28.6 K against 27.5 K; 34.9 against 29.8 at 20 wavelengths, 27.05 against
// 26.66 at 60).
TEST(MaskAndNoise, LargerAntennasMeetTheSpilloverEstimate) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a whole-sphere PO pattern at 40 wavelengths: the plain build only";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  GTEST_SKIP() << "a whole-sphere PO pattern at 40 wavelengths: the plain build only";
#endif
#endif
  const Record r = solved(1, 20, 0, 16, 0, 15, -60, -100);
  const std::optional<Antenna> antenna = Antenna::build(r);
  ASSERT_TRUE(antenna);
  const Feed feed;
  PoOptions o;
  o.wavelength = 0.5;
  o.feed_diameter = 0;
  o.visit_half_width = pi;
  Scene scene;
  scene.sky_zenith_K = 10;
  scene.side = antenna->H() >= 0 ? 1 : -1;
  scene.elevation = 90 * deg;
  double zenith = 0;
  o.visit = [&](const FarField& field, const PoAnalysis&) {
    NoiseOptions no;
    no.size = 40;
    zenith = antenna_temperature(
                 [&](double theta, double phi) {
                   const FarFieldValue v = field(theta, phi);
                   return std::norm(v.co) + std::norm(v.cross);
                 },
                 scene, no)
                 .antenna_K;
  };
  const PoAnalysis po = po_analyse(*antenna, feed, o);
  ASSERT_TRUE(po.ok) << po.refused;
  const FeedPower fp(feed, antenna->Te());
  const double estimate = spillover_noise_K(
      scene, po.spillover_sub * po.spillover_main, po.spillover_sub * (1 - po.spillover_main),
      [&](double theta) { return 4 * pi * fp.power(theta) / fp.total_power(); }, antenna->Te(),
      antenna->feed_axis());
  EXPECT_NEAR(zenith, estimate, 0.1 * estimate);
}

}  // namespace
}  // namespace reflsyn::model
