// Physical optics checked by physics: the disc's Airy pattern and its absolute level, the paraboloid fed at
// its focus against aperture integration, the power the subreflector stops and re-radiates, Dragonian
// designs approaching geometric optics as they grow, the offset reflector's depolarisation that the second
// reflector cancels, convergence of the sampling, the feed's shadow, and the bounds of the work.
#include "model/po.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <thread>

#include "geometry/geometry.hpp"
#include "model/engine.hpp"
#include "model/quadrature.hpp"
#include "model/tests/solved.hpp"

namespace reflsyn::model {
namespace {

constexpr double pi = std::numbers::pi;
constexpr double deg = pi / 180;
using tests::solved;

// Under the sanitizers the heavier cases run at a smaller scale (the physics they check holds there too).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

double dB(double x) {
  return 10 * std::log10(x);
}

// The integral of |F|^2 of the sheet's far field over the sphere: Gauss-Legendre panels in theta, equal steps
// in phi.
double sphere_integral(const CurrentSheet& sheet, double k, int theta_panels, int n_phi) {
  const QuadratureRule theta = composite_gauss_legendre(16, theta_panels, 0, pi);
  double sum = 0;
  for (std::size_t i = 0; i < theta.x.size(); ++i)
    for (int j = 0; j < n_phi; ++j) {
      const double t = theta.x[i], p = 2 * pi * j / n_phi;
      const CVec3 f =
          far_field(sheet, {std::sin(t) * std::cos(p), std::sin(t) * std::sin(p), std::cos(t)}, k);
      sum += (std::norm(f.x) + std::norm(f.y) + std::norm(f.z)) * theta.w[i] * std::sin(t) * 2 * pi / n_phi;
    }
  return sum;
}

// A flat disc of radius a in the plane z = 0, lit by a plane wave arriving along -z and polarised along x:
// J = 2 z x H = 2 E0 x. With the wave's power through the disc set to the feed's (2 pi in these units, the
// 4 pi W of the normalisation), the back-scattered far field is the Airy pattern 2 J1(x)/x, x = k a sin
// theta, times cos theta in the plane of E (the field's projection) and 1 across it, and its peak reads
// 4 pi A / lambda^2 directly.
TEST(PoTextbook, FlatDiscGivesTheAiryPatternAtItsAbsoluteLevel) {
  const double lambda = 1, k = 2 * pi / lambda, a = 10 * lambda, area = pi * a * a;
  const double E0 = std::sqrt(4 * pi / area);
  CurrentSheet disc;
  const QuadratureRule radial = composite_gauss_legendre(16, 8, 0, a);
  const int n_psi = 256;
  for (std::size_t i = 0; i < radial.x.size(); ++i)
    for (int j = 0; j < n_psi; ++j) {
      const double r = radial.x[i], psi = 2 * pi * j / n_psi, dS = radial.w[i] * r * 2 * pi / n_psi;
      disc.points.push_back({r * std::cos(psi), r * std::sin(psi), 0});
      disc.moments.push_back({2 * E0 * dS, 0.0, 0.0});
    }
  const CVec3 peak = far_field(disc, {0, 0, 1}, k);
  const double directivity = std::norm(peak.x) + std::norm(peak.y) + std::norm(peak.z);
  EXPECT_NEAR(dB(directivity), dB(4 * pi * area / (lambda * lambda)), 0.01);
  EXPECT_NEAR(directivity, 4 * pi * area / (lambda * lambda), 1e-9 * directivity);
  for (double phi : {0.0, pi / 2})
    for (double theta = 0.5 * deg; theta < 40 * deg; theta += 0.7 * deg) {
      const Vec3 d{std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)};
      const CVec3 f = far_field(disc, d, k);
      const double x = k * a * std::sin(theta), airy = 2 * std::cyl_bessel_j(1, x) / x;
      const double projection = phi == 0 ? std::cos(theta) : 1;
      const double level = std::sqrt((std::norm(f.x) + std::norm(f.y) + std::norm(f.z)) / directivity);
      EXPECT_NEAR(level, std::abs(airy) * projection, 1e-9) << theta / deg << " " << phi;
    }
  // The near field far away is the far field's spherical wave, with H = r x E.
  const Vec3 d = unit(Vec3{0.1, 0.2, 1});
  const double r = 1e7 * lambda;
  const FieldAt near = near_field(disc, r * d, k);
  const CVec3 far = far_field(disc, d, k);
  const std::complex<double> wave = std::polar(1 / r, -k * r);
  for (const auto& [n, f] :
       {std::pair{near.E.x, far.x}, std::pair{near.E.y, far.y}, std::pair{near.E.z, far.z}})
    EXPECT_LT(std::abs(n - wave * f), 1e-5 * std::abs(wave * peak.x));
  const CVec3 rxE{d.y * near.E.z - d.z * near.E.y, d.z * near.E.x - d.x * near.E.z,
                  d.x * near.E.y - d.y * near.E.x};
  EXPECT_LT(std::abs(near.H.x - rxE.x) + std::abs(near.H.y - rxE.y) + std::abs(near.H.z - rxE.z),
            1e-5 * std::abs(wave * peak.x));
}

// A paraboloid fed at its focus: on the axis, PO and aperture integration agree for every size (the
// transverse PO current over the surface element is twice the GO aperture field over the projected one);
// off the axis they part by the currents' curvature, so the first sidelobes of the two come together as
// the reflector grows.
TEST(PoParaboloid, FocusFedAgreesWithApertureIntegration) {
  const Feed feed{FeedPattern::cosq, -12, Polarisation::x};
  const double F = 100, Te = 30 * deg;
  const OffsetParaboloid reflector(F, 0, Te);
  PoOptions o;
  o.feed_diameter = 0;
  double previous = HUGE_VAL;
  for (double size : {30.0, 100.0, 300.0}) {
    SCOPED_TRACE(size);
    const double lambda = reflector.Dm() / size;
    o.wavelength = lambda;
    const PoAnalysis po = po_analyse_paraboloid(F, 0, Te, feed, o);
    const Analysis go = analyse(reflector, feed, {lambda});
    ASSERT_TRUE(po.ok) << po.refused;
    ASSERT_TRUE(go.ok);
    EXPECT_NEAR(po.directivity_dBi, go.directivity_dBi, 0.05);
    EXPECT_NEAR(po.efficiencies.taper, go.efficiencies.taper, 1e-6);
    EXPECT_NEAR(po.efficiencies.spillover, go.efficiencies.spillover, 1e-6);
    EXPECT_LT(po.beam, 1e-3 * lambda / reflector.Dm());
    const double gap = std::abs(po.pattern.sidelobe_dB - go.pattern.sidelobe_dB);
    EXPECT_LT(gap, previous);
    previous = gap;
  }
  EXPECT_LT(previous, 0.005);
}

// The worked design at 12 wavelengths: its subreflector, about 11 wavelengths across, stops the feed's
// power inside the cone, and its currents radiate twice that power over the sphere: half reflected, half in
// the forward lobe that casts the subreflector's shadow by cancelling the feed behind it (the extinction
// theorem; PO holds it to within the diffraction at the rim).
TEST(PoSubreflector, InterceptsTheConesPowerAndRadiatesItTwice) {
  const Record r = solved(1, 100, 0, 60, 0, 15, -50, -100);
  const std::optional<Antenna> antenna = Antenna::build(r);
  ASSERT_TRUE(antenna);
  const Feed feeds[] = {{FeedPattern::cosq, -12, Polarisation::x},
                        {FeedPattern::gaussian, -15, Polarisation::rhc}};
  for (const Feed& feed : feeds) {
    SCOPED_TRACE(pattern_text(feed.pattern));
    PoOptions o;
    o.wavelength = r.Dm / 12;
    o.automatic = false;  // the wavelength sampling, which the whole sphere sees
    double intercepted = 0;
    const CurrentSheet sheet = subreflector_currents(*antenna, feed, o, &intercepted);
    ASSERT_FALSE(sheet.points.empty());
    EXPECT_NEAR(intercepted, FeedPower(feed, r.Te).spillover_efficiency(), 1e-4);
    if (kSanitized) continue;  // the sphere's 18,000 directions, in the plain build only
    // |F|^2 over the sphere, over 4 pi: the power radiated over the feed's.
    const double radiated = sphere_integral(sheet, 2 * pi / o.wavelength, 6, 192);
    EXPECT_NEAR(radiated / (4 * pi), 2 * intercepted, 0.01 * 2 * intercepted);
  }
}

// The power of a field through a surface, 1/2 Re(E x H*) . N, N the surface element's vector.
double poynting(const FieldAt& f, Vec3 N) {
  const Vec3 er{f.E.x.real(), f.E.y.real(), f.E.z.real()}, ei{f.E.x.imag(), f.E.y.imag(), f.E.z.imag()};
  const Vec3 hr{f.H.x.real(), f.H.y.real(), f.H.z.real()}, hi{f.H.x.imag(), f.H.y.imag(), f.H.z.imag()};
  return 0.5 * dot(cross(er, hr) + cross(ei, hi), N);
}

// Power conservation between the reflectors. The main reflector and a dome on its rim close a surface
// around the subreflector (the rim is a plane ellipse; the dome rises from it over the subreflector, whose
// currents it encloses a wavelength or more clear): the power the subreflector's field carries into the
// main reflector (the analysis's spillover_main) and out through the dome (its near field, summed element
// by element) adds up to all the power its currents radiate (their far field over the sphere). About half
// of that, the intercepted power, is the forward lobe that casts the subreflector's shadow, so the dome
// carries the intercepted power again plus what the rim diffracts past the main reflector.
TEST(PoSubreflector, PowerIntoTheMainReflectorAndPastItAddsUp) {
  const Record r = solved(1, 100, 0, 60, 0, 15, -50, -100);
  const std::optional<Antenna> antenna = Antenna::build(r);
  ASSERT_TRUE(antenna);
  const Feed feed{FeedPattern::cosq, -12, Polarisation::x};
  PoOptions o;
  o.wavelength = r.Dm / 12;
  o.patterns = false;
  const double k = 2 * pi / o.wavelength;
  const PoAnalysis po = po_analyse(*antenna, feed, o);
  ASSERT_TRUE(po.ok) << po.refused;
  double intercepted = 0;
  const CurrentSheet sheet = subreflector_currents(*antenna, feed, o, &intercepted);
  ASSERT_FALSE(sheet.points.empty());
  // Powers in the analysis's units: the feed radiates 2 pi.
  const double into_main = po.spillover_main * 2 * pi * intercepted;

  // The rim's plane, its centre C and unit normal nu towards the focus side; in-plane unit vectors ex, ey.
  const double F = antenna->F(), H = antenna->H(), R = antenna->Dm() / 2;
  const Vec3 C{H, 0, (H * H + R * R) / (4 * F) - F}, nu = unit(Vec3{-H / (2 * F), 0, 1});
  const Vec3 rim_x{R, 0, H * R / (2 * F)};  // the rim's half axis along the plane of symmetry
  const auto rim = [&](double psi) { return std::cos(psi) * rim_x + Vec3{0, R * std::sin(psi), 0}; };
  const auto rim_d = [&](double psi) { return -std::sin(psi) * rim_x + Vec3{0, R * std::cos(psi), 0}; };
  // The dome: D(a, psi) = C + g(a) rim(psi) + h cos(a) nu, g = sin(a) (1 + b cos(a)), a from 0 (its top)
  // to pi/2 (the rim). h and b are set so that every subreflector element lies inside, clear by a margin.
  double top = 0, b = 0;
  for (const Vec3& p : sheet.points) top = std::max(top, dot(p - C, nu));
  const double h = 1.3 * top + o.wavelength;
  for (const Vec3& p : sheet.points) {
    const double t = dot(p - C, nu);
    ASSERT_GT(t, 0.5 * o.wavelength);  // above the rim's plane: outside the lens it closes with the reflector
    const Vec3 w = (p - C) - t * nu;
    const double across = std::hypot(dot(w, unit(rim_x)) / norm(rim_x), w.y / R);
    const double ca = t / h, sa = std::sqrt(1 - ca * ca);
    b = std::max(b, ((across + o.wavelength / R) / sa - 1) / ca);
  }
  const QuadratureRule a_rule = composite_gauss_legendre(16, 3, 0, pi / 2);
  const int n_psi = 112;
  double dome = 0;
  for (std::size_t i = 0; i < a_rule.x.size(); ++i) {
    const double a = a_rule.x[i], sa = std::sin(a), ca = std::cos(a);
    const double g = sa * (1 + b * ca), dg = ca * (1 + b * ca) - b * sa * sa;
    for (int j = 0; j < n_psi; ++j) {
      const double psi = 2 * pi * j / n_psi;
      const Vec3 d_a = dg * rim(psi) - h * sa * nu, d_psi = g * rim_d(psi);
      const Vec3 at = C + g * rim(psi) + h * ca * nu;
      dome += poynting(near_field(sheet, at, k), cross(d_a, d_psi)) * a_rule.w[i] * 2 * pi / n_psi;
    }
  }
  // All the power the currents radiate: |F|^2 / 2 over the sphere.
  const double radiated = 0.5 * sphere_integral(sheet, k, 4, 128);
  EXPECT_NEAR(into_main + dome, radiated, 1e-4 * radiated);
  EXPECT_LT(into_main, 2 * pi * intercepted);
}

// A Dragonian design is the equivalent symmetric paraboloid to geometric optics; by PO it loses what its
// subreflector diffracts past the main reflector and what the main reflector's rim diffracts, a loss that
// shrinks as the antenna grows: the directivity and the power reaching the main reflector approach GO's.
TEST(PoDragonian, DirectivityApproachesGeometricOpticsAsTheAntennaGrows) {
  const Record r = solved(1, 100, 0, 60, 0, 15, -50, -100);
  const std::optional<Antenna> antenna = Antenna::build(r);
  ASSERT_TRUE(antenna);
  const Feed feed;
  PoOptions o;
  o.patterns = false;
  o.feed_diameter = 0;
  double previous = HUGE_VAL, missed = 1;
  const std::vector<double> sizes =
      kSanitized ? std::vector<double>{12, 24} : std::vector<double>{16, 32, 64};
  for (double size : sizes) {
    SCOPED_TRACE(size);
    o.wavelength = r.Dm / size;
    const PoAnalysis po = po_analyse(*antenna, feed, o);
    const Analysis go = analyse(DualReflector(*antenna), feed, {o.wavelength});
    ASSERT_TRUE(po.ok) << po.refused;
    ASSERT_TRUE(go.ok);
    const double gap = go.directivity_dBi - po.directivity_dBi;
    EXPECT_GT(gap, 0);
    EXPECT_LT(gap, previous);
    previous = gap;
    EXPECT_NEAR(po.spillover_sub, go.efficiencies.spillover, 1e-4);
    EXPECT_LT(po.spillover_main, 1);
    EXPECT_GT(po.spillover_main, 0.95);
    EXPECT_LT(1 - po.spillover_main, missed);  // every reflected ray reaches the main reflector in GO
    missed = 1 - po.spillover_main;
    EXPECT_NEAR(po.efficiencies.blockage, go.efficiencies.blockage, 0.01);
  }
  EXPECT_LT(previous, 0.3);
}

// Clear Dragonian designs of one Dm, Te and feed are one equivalent paraboloid to geometric optics, which
// ranks them all alike; by PO the one with the smaller subreflector (in wavelengths) diffracts more of its
// power past the main reflector and ranks lower. Along option 1's Lm the subreflector shrinks from 21 to 13
// wavelengths at Dm = 25 wavelengths.
TEST(PoDragonian, SmallerSubreflectorsRankLower) {
  const Feed feed;
  PoOptions o;
  o.feed_diameter = 0;
  o.patterns = false;
  o.wavelength = 4;
  double previous_go = NAN, previous_po = HUGE_VAL, previous_spill = HUGE_VAL, previous_size = HUGE_VAL;
  for (double Lm : {100, 150, 200}) {
    SCOPED_TRACE(Lm);
    const Record r = solved(1, 100, 0, Lm, 0, 15, -50, -100);
    const Measures m = measure(r);
    ASSERT_EQ(m.blocked_fraction, 0);
    const std::optional<Antenna> antenna = Antenna::build(r);
    ASSERT_TRUE(antenna);
    const double size = std::max(m.DSX, m.DSY);
    EXPECT_LT(size, previous_size);
    previous_size = size;
    const Analysis go = analyse(DualReflector(*antenna), feed, {o.wavelength, false});
    const PoAnalysis po = po_analyse(*antenna, feed, o);
    ASSERT_TRUE(go.ok && po.ok) << po.refused;
    if (!std::isnan(previous_go)) {
      EXPECT_NEAR(go.efficiencies.aperture, previous_go, 1e-9);
    }
    previous_go = go.efficiencies.aperture;
    EXPECT_LT(po.efficiencies.aperture, previous_po - 0.01);
    EXPECT_LT(po.spillover_main, previous_spill);
    previous_po = po.efficiencies.aperture, previous_spill = po.spillover_main;
  }
}

// The classical on-axis Cassegrain (the engine's option 2 with Tp = 0): its subreflector's diffraction spills
// less past the main reflector as the antenna grows, so the power reaching the main reflector rises towards
// the whole and the directivity towards geometric optics' (the approach ripples: the feed's and the
// subreflector's forward field, small beside the main reflector's, adds to the beam in a phase that turns
// with the size); the central shadow takes the same share by both methods; the symmetric antenna keeps its
// beam on the axis and its cross-polarisation, none by geometric optics, falls as it grows.
TEST(PoOnAxis, CassegrainApproachesGeometricOpticsAsItGrows) {
  Record v;
  v.Dm = 100, v.F = 60, v.Lm = 40, v.Te = 15 * deg, v.Tp = 0;
  const ExactDesigns x = exact_designs(2, v, Family::hyperboloid);
  ASSERT_EQ(x.designs.size(), 1u);
  const std::optional<Antenna> antenna = Antenna::build(x.designs[0].record);
  ASSERT_TRUE(antenna);
  const Feed feed;
  PoOptions o;
  o.feed_diameter = 0;
  const std::vector<double> sizes =
      kSanitized ? std::vector<double>{16, 32} : std::vector<double>{16, 32, 64};
  double first_gap = NAN, last_gap = NAN, spill = 0, xpol = 0;
  for (double size : sizes) {
    SCOPED_TRACE(size);
    o.wavelength = v.Dm / size;
    const PoAnalysis po = po_analyse(*antenna, feed, o);
    const Analysis go = analyse(DualReflector(*antenna), feed, {o.wavelength});
    ASSERT_TRUE(po.ok) << po.refused;
    ASSERT_TRUE(go.ok);
    last_gap = go.directivity_dBi - po.directivity_dBi;
    if (std::isnan(first_gap)) first_gap = last_gap;
    EXPECT_GT(po.spillover_main, spill);
    spill = po.spillover_main;
    EXPECT_NEAR(po.efficiencies.blockage, go.efficiencies.blockage, 0.015);
    EXPECT_LT(po.beam, 1e-3 * o.wavelength / v.Dm);
    if (size > sizes.front()) {
      EXPECT_LT(po.pattern.xpol_peak_dB, xpol);
    }
    xpol = po.pattern.xpol_peak_dB;
    EXPECT_LT(xpol, -35);
  }
  EXPECT_LT(std::abs(last_gap), std::abs(first_gap));
  EXPECT_LT(std::abs(last_gap), 0.6);
  EXPECT_GT(spill, 0.97);
}

// The power reaching the main reflector is what geometric optics sends there less what the subreflector's
// rim diffracts past it, and never more than the subreflector intercepts: on the worked design, and on two
// whose main reflector stands partly behind the subreflector as seen from the feed (short Lm: the feed's
// rays through the subreflector go on to the main reflector, meeting it on its back at To -70 and on its
// front at To -50, while some reflected rays miss it). There the subreflector's forward field only casts
// its shadow and carries no power to the main reflector. Doubling the sampling moves the figure by little.
TEST(PoDragonian, PowerReachingTheMainReflectorIsGeometricOpticsLessTheDiffraction) {
  const struct { double Lm, To; } cases[] = {{60, -50}, {20, -70}, {40, -50}};
  const Feed feed;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "Lm " << c.Lm << " To " << c.To);
    const Record r = solved(1, 100, 0, c.Lm, 0, 15, c.To, -100);
    const std::optional<Antenna> antenna = Antenna::build(r);
    ASSERT_TRUE(antenna);
    PoOptions o;
    o.wavelength = r.Dm / (kSanitized ? 12 : 16);
    o.patterns = false;
    o.automatic = false;  // the fixed sampling and its doubling
    const PoAnalysis po = po_analyse(*antenna, feed, o);
    const Analysis go = analyse(DualReflector(*antenna), feed, {o.wavelength});
    ASSERT_TRUE(po.ok) << po.refused;
    ASSERT_TRUE(go.ok);
    const double go_main = go.efficiencies.spillover / po.spillover_sub;  // GO's rays that reach the main
    EXPECT_LE(po.spillover_main, 1);
    EXPECT_LT(po.spillover_main, go_main);
    EXPECT_GT(po.spillover_main, go_main - 0.03);
    if (kSanitized) continue;
    o.sampling = 2;
    const PoAnalysis fine = po_analyse(*antenna, feed, o);
    ASSERT_TRUE(fine.ok) << fine.refused;
    EXPECT_NEAR(po.spillover_main, fine.spillover_main, 2e-3);
  }
}

// The offset paraboloid's depolarisation under a linearly polarised feed is the same by PO and by aperture
// integration; the Dragonian design with the same F, To and Te cancels it, by PO as by GO.
TEST(PoDragonian, CancelsTheOffsetReflectorsCrossPolarisation) {
  const Record r = solved(1, 100, 0, 60, 0, 15, -50, -100);
  const Feed feed{FeedPattern::cosq, -12, Polarisation::x};
  const OffsetParaboloid single(r.F, r.To, r.Te);
  PoOptions o;
  o.feed_diameter = 0;
  o.wavelength = single.Dm() / 100;
  const PoAnalysis po_single = po_analyse_paraboloid(r.F, r.To, r.Te, feed, o);
  const Analysis go_single = analyse(single, feed, {o.wavelength});
  ASSERT_TRUE(po_single.ok) << po_single.refused;
  EXPECT_GT(po_single.pattern.xpol_peak_dB, -30);
  EXPECT_NEAR(po_single.pattern.xpol_peak_dB, go_single.pattern.xpol_peak_dB, 0.5);

  const std::optional<Antenna> antenna = Antenna::build(r);
  ASSERT_TRUE(antenna);
  o.wavelength = r.Dm / (kSanitized ? 16 : 24);
  const PoAnalysis dragonian = po_analyse(*antenna, feed, o);
  ASSERT_TRUE(dragonian.ok) << dragonian.refused;
  EXPECT_LT(dragonian.pattern.xpol_peak_dB, po_single.pattern.xpol_peak_dB - 10)
      << dragonian.pattern.xpol_peak_dB << " " << po_single.pattern.xpol_peak_dB;
}

// Doubling the density of every sample changes the directivity by less than 0.01 dB and the first sidelobe
// by less than 0.1 dB, for a blocked design and with the feed's disc in place.
TEST(PoSampling, DoublingTheSamplingChangesLittle) {
  const Record r = solved(1, 100, 0, 60, 0, 15, -50, -100);
  const std::optional<Antenna> antenna = Antenna::build(r);
  ASSERT_TRUE(antenna);
  const Feed feed{FeedPattern::gaussian, -12, Polarisation::y};
  PoOptions o;
  o.wavelength = r.Dm / (kSanitized ? 10 : 20);
  o.automatic = false;
  const PoAnalysis base = po_analyse(*antenna, feed, o);
  o.sampling = 2;
  const PoAnalysis fine = po_analyse(*antenna, feed, o);
  ASSERT_TRUE(base.ok && fine.ok);
  EXPECT_LT(base.efficiencies.blockage, 0.95);
  EXPECT_NEAR(base.directivity_dBi, fine.directivity_dBi, 0.01);
  EXPECT_NEAR(base.pattern.sidelobe_dB, fine.pattern.sidelobe_dB, 0.1);
  EXPECT_NEAR(base.pattern.hpbw_0, fine.pattern.hpbw_0, 1e-3 * base.pattern.hpbw_0);
}

// A design whose feed stands in the beam (the 1.2 m antenna of option 1 with Lm 1.6 and To -50: the feed
// 0.37 m inside it, the subreflector clear) loses the feed's shadow in the GO and the PO blockage alike,
// and keeps the whole aperture without the disc.
TEST(PoFeedShadow, AFeedInTheBeamBlocksInBothAnalyses) {
  const Record r = solved(1, 1.2, 0, 1.6, 0, 15, -50, -100);
  ASSERT_LT(measure(r).Df_mr, -0.3);
  const std::optional<Antenna> antenna = Antenna::build(r);
  ASSERT_TRUE(antenna);
  const Feed feed;
  const double lambda = r.Dm / (kSanitized ? 12 : 20);
  const double disc = horn_diameter(feed, r.Te, lambda);
  EXPECT_GT(disc, 3 * lambda);
  EXPECT_LT(disc, 6 * lambda);

  const Analysis go_clear = analyse(DualReflector(*antenna), feed, {lambda});
  const Analysis go = analyse(DualReflector(*antenna, disc), feed, {lambda});
  ASSERT_TRUE(go_clear.ok && go.ok);
  EXPECT_NEAR(go_clear.efficiencies.blockage, 1, 1e-12);
  EXPECT_LT(go.efficiencies.blockage, 0.99);

  PoOptions o;
  o.wavelength = lambda;
  o.patterns = false;
  const PoAnalysis po = po_analyse(*antenna, feed, o);  // the default disc
  o.feed_diameter = 0;
  const PoAnalysis po_clear = po_analyse(*antenna, feed, o);
  ASSERT_TRUE(po.ok && po_clear.ok);
  EXPECT_NEAR(po.feed_diameter, disc, 1e-12 * disc);
  EXPECT_NEAR(po_clear.efficiencies.blockage, 1, 1e-12);
  EXPECT_NEAR(po.feed_blockage, po.efficiencies.blockage, 1e-12);
  EXPECT_NEAR(po.efficiencies.blockage, go.efficiencies.blockage, 0.005);
  EXPECT_LT(po.directivity_dBi, po_clear.directivity_dBi - 0.02);
}

// One analysis splits its sums over threads without changing a bit of the result, and analyses running
// side by side on their own threads share nothing.
TEST(PoThreads, TheThreadsChangeNothing) {
  const Record r = solved(1, 100, 0, 60, 0, 15, -50, -100);
  const std::optional<Antenna> antenna = Antenna::build(r);
  ASSERT_TRUE(antenna);
  const Feed feed{FeedPattern::cosq, -12, Polarisation::rhc};
  PoOptions o;
  o.wavelength = r.Dm / 8;
  o.cuts = true;
  o.cut_points = 41;
  o.threads = 1;
  const PoAnalysis one = po_analyse(*antenna, feed, o);
  ASSERT_TRUE(one.ok) << one.refused;
  o.threads = 3;
  PoAnalysis side[2];
  std::thread a([&] { side[0] = po_analyse(*antenna, feed, o); });
  std::thread b([&] { side[1] = po_analyse(*antenna, feed, o); });
  a.join();
  b.join();
  for (const PoAnalysis& p : side) {
    EXPECT_EQ(p.directivity_dBi, one.directivity_dBi);
    EXPECT_EQ(p.efficiencies.taper, one.efficiencies.taper);
    EXPECT_EQ(p.spillover_main, one.spillover_main);
    EXPECT_EQ(p.pattern.sidelobe_dB, one.pattern.sidelobe_dB);
    EXPECT_EQ(p.pattern.xpol_peak_dB, one.pattern.xpol_peak_dB);
    ASSERT_EQ(p.cuts.size(), 3u);
    for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ(p.cuts[c].co, one.cuts[c].co);
  }
}

// The sampling chosen from the far field asked for and converged gives the dense wavelength sampling's
// figures (that sampling doubled, itself converged to a few thousandths of a decibel): on offset designs
// with either kind of subreflector and on the on-axis Cassegrain and Gregorian, to 0.01 dB in directivity
// and 0.1 dB in the first sidelobe, with fewer samples on the main reflector.
TEST(PoSampling, TheConvergedWindowAgreesWithTheDenseSampling) {
  struct Case {
    const char* name;
    Record record;
    double size;  // Dm in wavelengths
  };
  std::vector<Case> cases;
  cases.push_back({"offset, hyperboloid", solved(1, 100, 0, 60, 0, 15, -50, -100), 40});
  {
    // The README's offset Gregorian.
    Record v;
    v.Dm = 100, v.Lm = 109.249, v.Te = 11.9131 * deg, v.To = -39.0356 * deg, v.Tp = -10.403 * deg;
    const ExactDesigns x = exact_designs(1, v, Family::ellipsoid);
    if (!x.designs.empty()) cases.push_back({"offset, ellipsoid", x.designs[0].record, 40});
  }
  for (Family f : {Family::hyperboloid, Family::ellipsoid}) {
    Record v;
    v.Dm = 100, v.F = 60, v.Lm = f == Family::hyperboloid ? 40 : 80, v.Te = 15 * deg, v.Tp = 0;
    const ExactDesigns x = exact_designs(2, v, f);
    if (!x.designs.empty())
      cases.push_back({f == Family::hyperboloid ? "Cassegrain" : "Gregorian", x.designs[0].record, 40});
  }
  ASSERT_EQ(cases.size(), 4u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<Antenna> antenna = Antenna::build(c.record);
    ASSERT_TRUE(antenna);
    PoOptions o;
    o.wavelength = c.record.Dm / (kSanitized ? 16 : c.size);
    o.feed_diameter = 0;
    const PoAnalysis converged = po_analyse(*antenna, Feed{}, o);
    o.automatic = false;
    o.sampling = 2;
    const PoAnalysis dense = po_analyse(*antenna, Feed{}, o);
    ASSERT_TRUE(converged.ok) << converged.refused;
    ASSERT_TRUE(dense.ok) << dense.refused;
    EXPECT_LE(converged.sampling.convergence_dB, -80);
    EXPECT_NEAR(converged.directivity_dBi, dense.directivity_dBi, 0.01);
    EXPECT_NEAR(converged.pattern.sidelobe_dB, dense.pattern.sidelobe_dB, 0.1);
    // Fewer main-reflector samples than the dense sampling where the window is narrow; at the sanitizers'
    // 16 wavelengths the default window reaches 70 degrees, nearly the whole forward hemisphere.
    if (!kSanitized) {
      EXPECT_LT(converged.sampling.main_samples, dense.sampling.main_samples);
    }
  }
}

// The grouped sum of the subreflector's field on the main reflector, where the work is large enough for it
// to pay (the worked design at 60 wavelengths with its cuts), gives the direct sum's antenna: the same
// samples, the directivity to a thousandth of a decibel, every cut angle within the accuracy asked for of
// the peak; the error it measured is counted in the convergence reported.
TEST(PoSampling, TheGroupedSumGivesTheDirectSumsAntenna) {
  if (kSanitized) GTEST_SKIP() << "a minute under the sanitizers; the grouped sum's own tests run there";
  const Record r = solved(1, 100, 0, 60, 0, 15, -50, -100);
  const std::optional<Antenna> antenna = Antenna::build(r);
  ASSERT_TRUE(antenna);
  PoOptions o;
  o.wavelength = r.Dm / 60;
  o.cuts = true;
  const PoAnalysis grouped = po_analyse(*antenna, Feed{}, o);
  o.grouped_sum = false;
  const PoAnalysis direct = po_analyse(*antenna, Feed{}, o);
  ASSERT_TRUE(grouped.ok) << grouped.refused;
  ASSERT_TRUE(direct.ok) << direct.refused;
  ASSERT_TRUE(std::isfinite(grouped.sampling.grouped_dB));  // it was used
  EXPECT_TRUE(std::isnan(direct.sampling.grouped_dB));
  EXPECT_LE(grouped.sampling.grouped_dB, grouped.sampling.convergence_dB);
  EXPECT_LE(grouped.sampling.convergence_dB, -80);
  EXPECT_EQ(grouped.sampling.sub_samples, direct.sampling.sub_samples);
  EXPECT_EQ(grouped.sampling.main_samples, direct.sampling.main_samples);
  EXPECT_LT(grouped.sampling.pairs, direct.sampling.pairs);
  EXPECT_NEAR(grouped.directivity_dBi, direct.directivity_dBi, 0.001);
  const double peak = std::sqrt(std::pow(10, direct.directivity_dBi / 10));
  ASSERT_EQ(grouped.cuts.size(), direct.cuts.size());
  for (std::size_t c = 0; c < direct.cuts.size(); ++c)
    for (std::size_t i = 0; i < direct.cuts[c].co.size(); ++i) {
      EXPECT_LE(std::abs(grouped.cuts[c].co[i] - direct.cuts[c].co[i]), 1e-4 * peak) << c << " " << i;
      EXPECT_LE(std::abs(grouped.cuts[c].cross[i] - direct.cuts[c].cross[i]), 1e-4 * peak) << c << " " << i;
    }
}

// Asking for more of the far field moves no headline figure by more than the accuracy asked for, and a
// grid over the whole sphere, which takes the wavelength sampling, radiates the power the dense sampling
// radiates.
TEST(PoSampling, MoreOutputMovesNothingAndTheSphereKeepsItsPower) {
  const Record r = solved(1, 100, 0, 60, 0, 15, -50, -100);
  const std::optional<Antenna> antenna = Antenna::build(r);
  ASSERT_TRUE(antenna);
  PoOptions o;
  o.wavelength = r.Dm / 12;
  o.feed_diameter = 0;
  const PoAnalysis plain = po_analyse(*antenna, Feed{}, o);
  o.grid_theta = 91, o.grid_phi = 72, o.grid_half_width = pi;
  const PoAnalysis sphere = po_analyse(*antenna, Feed{}, o);
  o.automatic = false;
  o.sampling = 2;
  const PoAnalysis dense = po_analyse(*antenna, Feed{}, o);
  ASSERT_TRUE(plain.ok) << plain.refused;
  ASSERT_TRUE(sphere.ok) << sphere.refused;
  ASSERT_TRUE(dense.ok) << dense.refused;
  // -80 dB of the peak field is 1e-4 of it: 0.001 dB of the directivity.
  EXPECT_NEAR(plain.directivity_dBi, sphere.directivity_dBi, 0.001);
  EXPECT_NEAR(plain.efficiencies.aperture, sphere.efficiencies.aperture, 3e-4);
  EXPECT_NEAR(plain.pattern.xpol_peak_dB, sphere.pattern.xpol_peak_dB, 0.5);
  // The power over the sphere by the grid: trapezoids in theta (sin theta dtheta), a whole turn in phi.
  const auto power = [](const PoGrid& g) {
    double sum = 0;
    for (std::size_t i = 0; i + 1 < g.theta.size(); ++i)
      for (std::size_t j = 0; j < g.phi.size(); ++j)
        for (std::size_t a : {i, i + 1}) {
          const std::size_t m = a * g.phi.size() + j;
          const double w = 0.5 * (g.theta[i + 1] - g.theta[i]) * std::sin(g.theta[a]) * 2 * pi / g.phi.size();
          sum += (std::norm(g.co[m]) + std::norm(g.cross[m])) * w;
        }
    return sum;
  };
  EXPECT_NEAR(power(sphere.grid) / power(dense.grid), 1, 0.003);
}

// An interruption asked for while the sums run stops the analysis at the next block of samples: it is
// refused as interrupted, long before it would have ended, and the caller is asked on its own thread only.
TEST(PoInput, AnInterruptionStopsTheSums) {
  const Record r = solved(1, 100, 0, 60, 0, 15, -50, -100);
  const std::optional<Antenna> antenna = Antenna::build(r);
  ASSERT_TRUE(antenna);
  PoOptions o;
  o.wavelength = r.Dm / 60;
  const std::thread::id caller = std::this_thread::get_id();
  int asked = 0;
  bool elsewhere = false;
  o.interrupted = [&] {
    elsewhere = elsewhere || std::this_thread::get_id() != caller;
    return ++asked > 3;
  };
  const PoAnalysis po = po_analyse(*antenna, Feed{}, o);
  EXPECT_FALSE(po.ok);
  EXPECT_EQ(po.refused, kInterrupted);
  EXPECT_FALSE(elsewhere);
  EXPECT_LE(asked, 6);
}

// Values no analysis can be made of, and sampling beyond the bounds, are refused with a reason before any
// work; random records of the solvers are either refused or give figures within their ranges.
TEST(PoInput, BadValuesAndBoundsAreRefused) {
  const Record r = solved(1, 100, 0, 60, 0, 15, -50, -100);
  const std::optional<Antenna> antenna = Antenna::build(r);
  ASSERT_TRUE(antenna);
  PoOptions o;
  for (double lambda : {0.0, -1.0, std::nan(""), HUGE_VAL}) {
    o.wavelength = lambda;
    const PoAnalysis a = po_analyse(*antenna, Feed{}, o);
    EXPECT_FALSE(a.ok);
    EXPECT_FALSE(a.refused.empty());
  }
  o.wavelength = 1;
  for (double sampling : {0.0, -1.0, std::nan("")}) {
    o.sampling = sampling;
    EXPECT_FALSE(po_analyse(*antenna, Feed{}, o).ok) << sampling;
  }
  o.sampling = 1;
  o.wavelength = r.Dm / 1e5;  // far too many samples: refused at once
  const PoSampling huge = po_sampling(*antenna, Feed{}, o);
  EXPECT_NE(huge.refused.find("beyond the bounds"), std::string::npos) << huge.refused;
  EXPECT_GT(huge.pairs, o.max_pairs);
  EXPECT_FALSE(po_analyse(*antenna, Feed{}, o).ok);
  EXPECT_FALSE(po_analyse_paraboloid(100, -45 * deg, 0, Feed{}, {}).ok);
  // A far-field grid whose sums alone pass the bound, on a design well within it.
  o.wavelength = 1;
  EXPECT_EQ(po_sampling(*antenna, Feed{}, o).refused, "");
  o.grid_theta = 10000, o.grid_phi = 1000;
  const PoSampling wide = po_sampling(*antenna, Feed{}, o);
  EXPECT_NE(wide.refused.find("far field in 10000000 directions"), std::string::npos) << wide.refused;
  EXPECT_GT(wide.pairs, o.max_pairs);

  // Random records of the solvers, sized from a few wavelengths up, by the converged sampling: refused
  // with a reason (too small for physical optics, or not converging), or every share of power in [0, 1].
  std::mt19937_64 random(20261214);
  std::uniform_real_distribution<double> unit(0, 1);
  int analysed = 0, small = 0;
  for (int k = 0; k < 16; ++k) {
    const Record q =
        solved(1 + k % 5, 10 + 190 * unit(random), 50 + 500 * unit(random), 10 + 150 * unit(random),
               10 + 300 * unit(random), 3 + 40 * unit(random), -80 * unit(random), -180 + 360 * unit(random));
    const std::optional<Antenna> a = Antenna::build(q);
    if (!a) continue;
    PoOptions p;
    p.wavelength = q.Dm / (k % 4 == 0 ? 2 : 12);
    p.patterns = false;
    p.max_pairs = 2e8;
    const PoAnalysis po = po_analyse(*a, Feed{}, p);
    if (!po.ok) {
      EXPECT_FALSE(po.refused.empty());
      small += po.refused.find("physical optics needs at least") != std::string::npos;
      continue;
    }
    ++analysed;
    const Efficiencies& e = po.efficiencies;
    for (double v : {po.spillover_sub, po.spillover_main, e.spillover, e.taper, e.polarisation, e.blockage,
                     e.aperture, po.feed_blockage}) {
      EXPECT_GE(v, 0) << k;
      EXPECT_LE(v, 1) << k;
    }
    EXPECT_LE(po.sampling.convergence_dB, p.accuracy_dB) << k;
    EXPECT_TRUE(std::isfinite(po.directivity_dBi)) << k;
  }
  EXPECT_GT(small, 0);
  EXPECT_GT(analysed, 2);
}

// A feed moved across the axis of a front-fed paraboloid scans the beam the other way by the beam deviation
// factor times the feed's own angle from the vertex: Lo's closed form BDF = (1 + k (D/4F)^2) / (1 + (D/4F)^2)
// with k = 0.36 for a tapered illumination. Half a wavelength at F/D = 0.5 scans the beam by most of a
// beamwidth (measured: BDF 0.878 against Lo's 0.872). Moved by nothing, the feed gives the design's analysis.
TEST(PoFeedOffset, LateralOffsetScansByLosBeamDeviationFactor) {
  const double F = 1, D = 2, Te = 2 * std::atan(D / (4 * F));
  const Feed feed;
  PoOptions o;
  o.patterns = true;  // the sampling reaching eight beamwidths, past the scanned beam
  o.feed_diameter = 0;
  o.wavelength = D / (kSanitized ? 16 : 30);
  const PoAnalysis focused = po_analyse_paraboloid(F, 0, Te, feed, o);
  ASSERT_TRUE(focused.ok) << focused.refused;
  o.feed_offset = {0, 0, 0};
  const PoAnalysis zero = po_analyse_paraboloid(F, 0, Te, feed, o);
  EXPECT_EQ(zero.directivity_dBi, focused.directivity_dBi);
  EXPECT_EQ(zero.beam, focused.beam);
  const double q = D / (4 * F) * (D / (4 * F)), bdf = (1 + 0.36 * q) / (1 + q);
  const double delta = o.wavelength / 2;
  for (const Vec3 offset : {Vec3{delta, 0, 0}, Vec3{0, -delta, 0}}) {
    o.feed_offset = offset;
    const PoAnalysis moved = po_analyse_paraboloid(F, 0, Te, feed, o);
    ASSERT_TRUE(moved.ok) << moved.refused;
    EXPECT_NEAR(moved.beam / std::atan(delta / F), bdf, 0.05 * bdf);
    // Away from the feed's move: phi = 180 degrees for +x, 90 degrees for -y.
    const Vec3 beam{std::cos(moved.beam_phi), std::sin(moved.beam_phi), 0};
    EXPECT_NEAR(dot(beam, (-1 / delta) * offset), 1, 1e-6);
    EXPECT_LT(moved.directivity_dBi, focused.directivity_dBi);
  }
  o.feed_offset = {0, 0, -2 * F};  // behind the vertex
  EXPECT_FALSE(po_analyse_paraboloid(F, 0, Te, feed, o).ok);
}

// On a Dragonian antenna the moved feed lights the subreflector from where it stands: moved across the
// plane of symmetry the beam leaves the axis and the peak drops a little; moved into the subreflector, or by
// an offset that is not a number, it is refused.
TEST(PoFeedOffset, DragonianBeamMovesAndImpossibleOffsetsAreRefused) {
  const Record r = solved(1, 100, 0, 60, 0, 15, -50, -100);
  const std::optional<Antenna> antenna = Antenna::build(r);
  ASSERT_TRUE(antenna);
  PoOptions o;
  o.patterns = false;
  o.feed_diameter = 0;
  o.wavelength = r.Dm / 16;
  const PoAnalysis focused = po_analyse(*antenna, Feed{}, o);
  ASSERT_TRUE(focused.ok) << focused.refused;
  o.feed_offset = {0, o.wavelength, 0};
  const PoAnalysis moved = po_analyse(*antenna, Feed{}, o);
  ASSERT_TRUE(moved.ok) << moved.refused;
  EXPECT_GT(moved.beam, 0.2 * o.wavelength / r.Dm);
  EXPECT_LT(moved.directivity_dBi, focused.directivity_dBi);
  EXPECT_GT(moved.directivity_dBi, focused.directivity_dBi - 1);
  const Vec3 to_sub = *antenna->sub_point(antenna->feed_axis()) - antenna->feed();
  for (const Vec3 bad : {1.01 * to_sub, Vec3{NAN, 0, 0}}) {
    o.feed_offset = bad;
    const PoAnalysis p = po_analyse(*antenna, Feed{}, o);
    EXPECT_FALSE(p.ok);
    EXPECT_FALSE(p.refused.empty());
  }
}

// Two independent methods on one moved feed: geometric optics traces the rays from the moved point and
// finds the beam from the aperture's linear phase, physical optics integrates the currents the moved feed
// induces and climbs to the far field's peak. Moved a wavelength across the plane of symmetry of the worked
// design (60 wavelengths across; 16 under the sanitizers), they scan the beam by the same angle to a few
// per cent, the same way.
TEST(PoFeedOffset, GeometricAndPhysicalOpticsAgreeOnTheScan) {
  const Record r = solved(1, 100, 0, 60, 0, 15, -50, -100);
  const std::optional<Antenna> antenna = Antenna::build(r);
  ASSERT_TRUE(antenna);
  const double lambda = r.Dm / (kSanitized ? 16 : 60);
  const Vec3 offset{0, lambda, 0};
  PoOptions o;
  o.patterns = false;
  o.feed_diameter = 0;
  o.wavelength = lambda;
  o.feed_offset = offset;
  const PoAnalysis po = po_analyse(*antenna, Feed{}, o);
  ASSERT_TRUE(po.ok) << po.refused;
  AnalysisOptions g{lambda};
  g.follow_beam = true;
  const Analysis go = analyse(DualReflector(*antenna, 0, true, offset), Feed{}, g);
  ASSERT_TRUE(go.ok) << go.refused;
  EXPECT_NEAR(go.beam, po.beam, 0.03 * po.beam);
  EXPECT_NEAR(std::sin(go.beam_phi), -1, 5e-3);
  EXPECT_NEAR(std::sin(po.beam_phi), -1, 5e-3);
}

// Moved along its own axis, two wavelengths towards the subreflector and away from it, the feed defocuses
// the worked design (40 wavelengths across): a path error even in the move, and a spillover and taper that
// change oddly with it (the subreflector's solid angle seen from the feed). Physical optics finds both parts
// as geometric optics does, to a few hundredths of a decibel. (The subreflector's elements keep the area
// the design's feed cone gives them, whatever point lights them.)
TEST(PoFeedOffset, AnAxialMoveDefocusesAsGeometricOpticsFinds) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers' 16 wavelengths are too few for geometric optics' figures";
  const Record r = solved(1, 100, 0, 60, 0, 15, -50, -100);
  const std::optional<Antenna> antenna = Antenna::build(r);
  ASSERT_TRUE(antenna);
  const double lambda = r.Dm / 40;
  PoOptions o;
  o.patterns = false;
  o.feed_diameter = 0;
  o.wavelength = lambda;
  const PoAnalysis focused = po_analyse(*antenna, Feed{}, o);
  ASSERT_TRUE(focused.ok) << focused.refused;
  AnalysisOptions g{lambda};
  g.follow_beam = true;
  const Analysis go_focused = analyse(DualReflector(*antenna, 0, true, Vec3{}), Feed{}, g);
  ASSERT_TRUE(go_focused.ok) << go_focused.refused;
  double loss[2], go_loss[2];
  for (int side = 0; side < 2; ++side) {
    const Vec3 offset = ((side == 0 ? 2 : -2) * lambda) * antenna->feed_axis();
    o.feed_offset = offset;
    const PoAnalysis moved = po_analyse(*antenna, Feed{}, o);
    ASSERT_TRUE(moved.ok) << moved.refused;
    loss[side] = focused.directivity_dBi - moved.directivity_dBi;
    const Analysis go = analyse(DualReflector(*antenna, 0, true, offset), Feed{}, g);
    ASSERT_TRUE(go.ok) << go.refused;
    go_loss[side] = go_focused.directivity_dBi - go.directivity_dBi;
  }
  const double even = (loss[0] + loss[1]) / 2, odd = (loss[0] - loss[1]) / 2;
  EXPECT_GT(even, 0);
  EXPECT_NEAR(even, (go_loss[0] + go_loss[1]) / 2, 0.05);
  EXPECT_NEAR(odd, (go_loss[0] - go_loss[1]) / 2, 0.05);
}

}  // namespace
}  // namespace reflsyn::model
