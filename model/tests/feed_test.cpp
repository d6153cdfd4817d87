// The real feeds: a .cut file read back against the analytic feed it was written from (by GO and PO), its
// phase centre found, its interpolation between cuts, its bad files; the Gaussian beam against its far
// field and close in; the corrugated horn against its aperture's closed form and aperture theory.
#include "model/feed.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>

#include "geometry/geometry.hpp"
#include "model/analysis.hpp"
#include "model/engine.hpp"
#include "model/feed_table.hpp"
#include "model/po.hpp"
#include "model/tests/solved.hpp"

namespace reflsyn::model {
namespace {

constexpr double pi = std::numbers::pi;
constexpr double deg = pi / 180;
using tests::solved;
using cd = std::complex<double>;

double dB(double x) {
  return 10 * std::log10(x);
}

// A .cut file of polar cuts at the given azimuths, theta from `start` to 180 degrees in 0.5-degree steps,
// components `icomp` of the Ludwig-3 field f(theta, phi) (x- and y-components).
template <class F>
std::string cut_file(const F& f, int icomp, double start = 0,
                     std::initializer_list<double> phis = {0, 45, 90, 135}) {
  std::string out;
  char line[200];
  const int n = static_cast<int>(std::lround((180 - start) / 0.5)) + 1;
  for (double phi : phis) {
    std::snprintf(line, sizeof line, "feed, phi = %g\n %.10E %.10E %d %.10E %d 1 2\n", phi, start, 0.5, n,
                  phi, icomp);
    out += line;
    for (int i = 0; i < n; ++i) {
      const double s = (start + 0.5 * i) * deg, p = phi * deg;
      // A negative angle is the half-plane phi + 180 degrees.
      const double theta = std::abs(s), az = s < 0 ? p + pi : p;
      const FeedComponents c = f(theta, az);
      cd a = c.x, b = c.y;
      // E_theta, E_phi of the Ludwig-3 components, with the unit vectors of the signed angle.
      const double cp = std::cos(p), sp = std::sin(p);
      const cd et = cp * c.x + sp * c.y, ep = -sp * c.x + cp * c.y;
      if (icomp == 1) a = et, b = ep;
      if (icomp == 2) a = (et + cd(0, 1) * ep) / std::sqrt(2.0), b = (et - cd(0, 1) * ep) / std::sqrt(2.0);
      std::snprintf(line, sizeof line, " %.10E %.10E %.10E %.10E\n", a.real(), a.imag(), b.real(), b.imag());
      out += line;
    }
  }
  return out;
}

std::shared_ptr<const FeedTable> table_of(const std::string& text) {
  std::string error;
  std::optional<FeedTable> t = FeedTable::parse(text, "feed.cut", error);
  EXPECT_TRUE(t) << error;
  return t ? std::make_shared<const FeedTable>(std::move(*t)) : nullptr;
}

Feed file_feed(const std::string& text) {
  Feed f;
  f.pattern = FeedPattern::file;
  f.table = table_of(text);
  return f;
}

TEST(FeedFile, BadFilesGiveOneLineNamingTheFileAndTheLine) {
  const std::string good_head = "t\n 0 0.5 3 0 3 1 2\n", data = " 1 0 0 0\n 1 0 0 0\n 1 0 0 0\n";
  struct Case {
    std::string text, error;
  };
  const Case cases[] = {
      {"", "feed.cut:1: empty"},
      {"\n  \n", "feed.cut:1: empty"},
      {"title only\n", "feed.cut:1: a cut's title with no header"},
      {good_head + " 1 0 0 0\n 1 0 0 0\n",
       "feed.cut:4: the file ends inside the cut whose header is on line 2"},
      {good_head + " 1 0 0 0\n 1 x 0 0\n 1 0 0 0\n", "feed.cut:4: \"x\" is not a number"},
      {good_head + " 1 0 0 0\n 1 0 0\n 1 0 0 0\n",
       "feed.cut:4: a data line of the cut whose header is on line 2 "
       "needs 4 numbers, not 3"},
      {good_head + " 1 0 0 0\n 1 0 0 0\n 1 0 0 0\n 1 0 0 0\n",
       "feed.cut:6: more data lines than the 3 (V_NUM) of the cut whose header is on line 2"},
      {"t\n 0 0.5 3 0 3 1\n", "feed.cut:2: a cut's header needs 7 numbers"},
      {"t\n 0 0.5 2.5 0 3 1 2\n", "feed.cut:2: the header's counts must be whole numbers"},
      {"t\n 0 0.5 3 0 4 1 2\n" + data, "feed.cut:2: ICOMP 4"},
      {"t\n 0 0.5 3 0 3 2 2\n" + data, "feed.cut:2: ICUT 2"},
      {"t\n 0 0.5 3 0 3 1 4\n", "feed.cut:2: NCOMP 4"},
      {"t\n 0 -0.5 3 0 3 1 2\n" + data, "feed.cut:2: V_INC -0.5"},
      {"t\n 5 0.5 3 0 3 1 2\n" + data, "feed.cut:2: the cut starts at theta = 5 deg"},
      {good_head + " 1 0 0 0\n nan 0 0 0\n 1 0 0 0\n", "feed.cut:4: a value that is not finite (nan)"},
      {good_head + " 1 0 0 0\n 1 0 -inf 0\n 1 0 0 0\n", "feed.cut:4: a value that is not finite (-inf)"},
      {good_head + " 1 0 0 0\n 1 0 0 0\n 1 0 0 0\n" + good_head + " 1 0 0 0\n 1 0 0 0\n 1 0 0 0\n",
       "feed.cut:7: a second cut at phi = 0 deg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string error;
    EXPECT_FALSE(FeedTable::parse(c.text, "feed.cut", error));
    EXPECT_EQ(error.find('\n'), std::string::npos);
    EXPECT_EQ(error.substr(0, c.error.size()), c.error);
  }
  std::string error;
  EXPECT_FALSE(FeedTable::read("/nonexistent/feed.cut", error));
  EXPECT_EQ(error.substr(0, 40), "/nonexistent/feed.cut: cannot read it: N");
}

// The analytic gaussian feed at -12 dB written as a file and read back lights the worked design as the
// analytic feed does, by GO and PO, whichever components the file holds; a file of the same feed whose
// phase centre stands 2 wavelengths out along the axis is found to be so and gives the same results.
TEST(FeedFile, GaussianReadBackGivesTheAnalyticFeedsResults) {
  const Record r = solved(1, 100, 0, 60, 0, 15, -50, -100);
  const std::optional<Antenna> antenna = Antenna::build(r);
  ASSERT_TRUE(antenna);
  const Feed analytic{FeedPattern::gaussian, -12, Polarisation::x};
  const FeedPower power(analytic, r.Te);
  const auto field = [&](double shift) {
    return [&power, shift](double theta, double) {
      return FeedComponents{std::polar(std::sqrt(power.power(theta)), 2 * pi * shift * std::cos(theta)), 0.0};
    };
  };
  const double lambda = 1;  // the design 100 wavelengths across
  AnalysisOptions go;
  go.wavelength = lambda;
  const Analysis reference = analyse(DualReflector(*antenna), analytic, go);
  ASSERT_TRUE(reference.ok);
  PoOptions po;
  po.wavelength = 3;  // 33 wavelengths
  po.feed_diameter = 0;
  const PoAnalysis po_reference = po_analyse(*antenna, analytic, po);
  ASSERT_TRUE(po_reference.ok);
  struct Case {
    const char* name;
    int icomp;
    double start, shift;
  };
  for (const Case& c :
       {Case{"ICOMP 3", 3, 0, 0}, Case{"ICOMP 1", 1, 0, 0}, Case{"ICOMP 2", 2, 0, 0},
        Case{"ICOMP 1 through the axis", 1, -180, 0}, Case{"phase centre 2 wavelengths out", 3, 0, 2}}) {
    SCOPED_TRACE(c.name);
    const Feed feed = file_feed(cut_file(field(c.shift), c.icomp, c.start));
    ASSERT_TRUE(feed.table);
    EXPECT_NEAR(feed.table->phase_centre_wavelengths(), c.shift, 0.05);
    const Analysis a = analyse(DualReflector(*antenna), feed, go);
    ASSERT_TRUE(a.ok) << a.refused;
    EXPECT_NEAR(a.directivity_dBi, reference.directivity_dBi, 0.02);
    EXPECT_NEAR(a.pattern.sidelobe_dB, reference.pattern.sidelobe_dB, 0.1);
    EXPECT_NEAR(a.efficiencies.spillover, reference.efficiencies.spillover, 1e-5);
    const FeedField f(feed, r.Te, lambda);
    EXPECT_NEAR(f.taper_dB(), -12, 1e-4);
    EXPECT_NEAR(f.phase_centre(), c.shift * lambda, 0.05 * lambda);
    if (c.icomp != 3 && c.shift == 0) continue;  // PO once per file kind
    const PoAnalysis p = po_analyse(*antenna, feed, po);
    ASSERT_TRUE(p.ok) << p.refused;
    EXPECT_NEAR(p.directivity_dBi, po_reference.directivity_dBi, 0.02);
    EXPECT_NEAR(p.pattern.sidelobe_dB, po_reference.pattern.sidelobe_dB, 0.1);
  }
}

// Between the cuts: a field of azimuthal harmonics 0 and 2 (a horn's, its E- and H-planes apart and a
// cross-polar lobe at 45 degrees) is rebuilt exactly from four cuts over half a turn, and from eight over a
// whole turn through the axis; the half-turn file repeats after 180 degrees.
TEST(FeedFile, InterpolatesBetweenCutsAndAlongThem) {
  const auto horn = [](double theta, double phi) {
    const double e = std::exp(-3 * theta * theta), h = std::exp(-2.6 * theta * theta);
    return FeedComponents{
        cd(e * std::pow(std::cos(phi), 2) + h * std::pow(std::sin(phi), 2), 0.1 * theta * theta),
        cd(0.05 * std::sin(2 * phi) * (e - h), 0)};
  };
  const auto half = table_of(cut_file(horn, 1));
  const auto whole = table_of(cut_file(horn, 3, -180, {0, 22.5, 45, 67.5, 90, 112.5, 135, 157.5}));
  ASSERT_TRUE(half && whole);
  for (double theta : {0.0, 0.3 * deg, 7.7 * deg, 31.2 * deg, 95.1 * deg})
    for (double phi : {0.0, 10.0, 44.0, 101.0, 200.0, 313.0}) {
      SCOPED_TRACE(std::to_string(theta / deg) + " " + std::to_string(phi));
      const FeedComponents want = horn(theta, phi * deg);
      for (const FeedTable* t : {half.get(), whole.get()}) {
        const FeedComponents got = t->at(theta, phi * deg);
        EXPECT_NEAR(std::abs(got.x - want.x), 0, 1e-8);
        EXPECT_NEAR(std::abs(got.y - want.y), 0, 1e-8);
      }
    }
}

// A file that stops at 90 degrees: nothing beyond, and the share of the power inside it said.
TEST(FeedFile, StopsWhereTheFileStops) {
  const auto field = [](double theta, double) { return FeedComponents{std::exp(-theta * theta), 0.0}; };
  std::string text = cut_file(field, 3);
  // The same cuts to 90 degrees only: 181 angles.
  std::string shorter;
  for (double phi : {0.0, 45.0, 90.0, 135.0}) {
    char line[200];
    std::snprintf(line, sizeof line, "t\n 0 0.5 181 %g 3 1 2\n", phi);
    shorter += line;
    for (int i = 0; i < 181; ++i) {
      std::snprintf(line, sizeof line, " %.10E 0 0 0\n", std::exp(-std::pow(0.5 * i * deg, 2)));
      shorter += line;
    }
  }
  Feed full = file_feed(text), cut = file_feed(shorter);
  const FeedField a(full, 20 * deg, 1), b(cut, 20 * deg, 1);
  EXPECT_NEAR(b.reach(), pi / 2, 1e-12);
  EXPECT_EQ(b.power(91 * deg, 0), 0);
  EXPECT_NEAR(a.share_inside(), 1, 0);
  EXPECT_LT(b.share_inside(), 1);
  EXPECT_LT(b.share_inside(), b.total_power() / a.total_power());  // a bound, never above the truth
  const FeedField too_wide(cut, 95 * deg, 1);
  EXPECT_NE(too_wide.refused().find("short of the feed cone's edge"), std::string::npos);
}

// The Gaussian beam whose far field is -12 dB at Te: with the subreflector beyond 20 Rayleigh lengths it
// lights the worked design as the far-field gaussian feed does; a few Rayleigh lengths away its wider,
// curved front costs it visibly.
TEST(GaussianBeam, IsTheGaussianFeedFarAwayAndNotCloseIn) {
  const Record r = solved(1, 100, 0, 60, 0, 15, -50, -100);
  const std::optional<Antenna> antenna = Antenna::build(r);
  ASSERT_TRUE(antenna);
  const double theta0 = r.Te * std::sqrt(20 / (12 * std::log(10.0)));
  const double distance = norm(*antenna->sub_point(antenna->feed_axis()) - antenna->feed());
  double differences[2];
  for (int near = 0; near < 2; ++near) {
    const double lambda = near ? 12 : 0.25;
    const double waist = lambda / (pi * theta0), rayleigh = pi * waist * waist / lambda;
    SCOPED_TRACE(distance / rayleigh);
    EXPECT_TRUE(near ? distance < 3 * rayleigh : distance > 20 * rayleigh);
    Feed beam{FeedPattern::gaussian_beam, -12, Polarisation::x};
    beam.waist = waist;
    const FeedField f(beam, r.Te, lambda);
    EXPECT_NEAR(f.taper_dB(), -12, 1e-6);
    // Far from the waist, the far field itself.
    const FeedComponents at = f.at(10 * deg, 0, 1e6 * rayleigh), far = f.at(10 * deg, 0);
    EXPECT_NEAR(std::abs(at.x - far.x * std::abs(at.x) / std::abs(far.x)), 0, 1e-5);
    AnalysisOptions o;
    o.wavelength = lambda;
    const Analysis a = analyse(DualReflector(*antenna), beam, o);
    const Analysis g = analyse(DualReflector(*antenna), Feed{FeedPattern::gaussian, -12, Polarisation::x}, o);
    ASSERT_TRUE(a.ok && g.ok) << a.refused;
    differences[near] = a.directivity_dBi - g.directivity_dBi;
  }
  EXPECT_LT(std::abs(differences[0]), 0.02);
  EXPECT_GT(std::abs(differences[1]), 0.05);
}

// The corrugated horn: its pattern is the HE11 aperture's closed form (with a slant length so long that
// the numerical transform is used), its 45-degree cross-polar lobe is weak, and a large horn's directivity
// is aperture theory's, 4 pi A / lambda^2 times the J0 taper's efficiency 4 / chi^2.
TEST(CorrugatedHorn, MatchesItsApertureClosedFormAndApertureTheory) {
  const double lambda = 1, k = 2 * pi, chi = 2.404825557695773;
  for (double a : {1.2, 2.0}) {
    SCOPED_TRACE(a);
    Feed horn{FeedPattern::corrugated, -12, Polarisation::x};
    horn.horn_radius = a;
    Feed slant = horn;
    slant.horn_slant = 1e9;
    const FeedField closed(horn, 12 * deg, lambda), numeric(slant, 12 * deg, lambda);
    ASSERT_TRUE(closed.refused().empty() && numeric.refused().empty());
    const double beta = std::sqrt(1 - std::pow(chi / (k * a), 2));
    for (double theta = 0; theta < 90 * deg; theta += 0.5 * deg) {
      const double u = k * a * std::sin(theta);
      const double form = std::cyl_bessel_j(0.0, u) / (1 - u * u / (chi * chi)) *
                          (1 + beta * std::cos(theta)) / (1 + beta);  // the E-plane
      if (dB(form * form) < -30) break;
      EXPECT_NEAR(dB(closed.power(theta, 0)), dB(form * form), 0.05) << theta / deg;
      EXPECT_NEAR(dB(numeric.power(theta, 0)), dB(form * form), 0.05) << theta / deg;
    }
    EXPECT_LT(closed.xpol_dB(), -30);
    EXPECT_GT(closed.xpol_dB(), -150);                      // there is a lobe
    EXPECT_LT(std::norm(closed.at(20 * deg, 0).y), 1e-20);  // none in the principal planes
  }
  Feed large{FeedPattern::corrugated, -12, Polarisation::y};
  large.horn_radius = 10;
  const FeedField f(large, 3 * deg, lambda);
  EXPECT_NEAR(dB(4 * pi * f.power(0, 0) / f.total_power()), dB(4 / (chi * chi) * std::pow(k * 10, 2)), 0.05);
  Feed tiny = large;
  tiny.horn_radius = 0.3;
  EXPECT_NE(FeedField(tiny, 3 * deg, lambda).refused().find("cutoff"), std::string::npos);
}

}  // namespace
}  // namespace reflsyn::model
