// The fringe currents of a straight edge lit obliquely against Sommerfeld's half-plane: on the Keller cone,
// away from the shadow and reflection boundaries, the edge's fringe field is the exact diffracted field
// (Keller's coefficients, the asymptote of Sommerfeld's solution) less what PO's surface current radiates,
// the latter integrated numerically over a half-plane sheet. The edge is turned off the frame's axes so the
// currents' frames are exercised.
#include "model/ptd.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>

#include "geometry/geometry.hpp"
#include "model/engine.hpp"
#include "model/po.hpp"
#include "model/quadrature.hpp"
#include "model/tests/solved.hpp"

namespace reflsyn::model {
namespace {

constexpr double pi = std::numbers::pi;
constexpr double deg = pi / 180;
using tests::solved;
using cd = std::complex<double>;

cd dot_c(Vec3 a, const CVec3& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
CVec3 operator+(const CVec3& a, const CVec3& b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}
CVec3 cross_c(Vec3 a, const CVec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

TEST(Ptd, StraightEdgeGivesSommerfeldsHalfPlaneLessPhysicalOptics) {
  const double lambda = 1, k = 2 * pi / lambda;
  // The edge's frame, turned: X along the lit face onto the sheet, Y the lit side's normal, T = X x Y.
  const Vec3 X = unit(Vec3{0.6, 0.48, 0.64}), Y = unit(cross(Vec3{0.2, -0.9, 0.4}, X)), T = cross(X, Y);
  const double beta0 = 60 * deg;
  const double sigma = 8 * lambda, L = 24 * lambda, W = sigma * std::sqrt(pi);
  for (double phi0 : {35 * deg, 70 * deg, 120 * deg}) {
    const Vec3 k_inc = -1.0 * (std::sin(beta0) * std::cos(phi0) * X + std::sin(beta0) * std::sin(phi0) * Y +
                               std::cos(beta0) * T);
    // Both polarisations at once: the wave's E has parts along and across the edge.
    const Vec3 u1 = unit(cross(k_inc, T)), u2 = cross(k_inc, u1);
    const CVec3 E0 = cd(0.8, 0.1) * CVec3{u1.x, u1.y, u1.z} + cd(-0.3, 0.5) * CVec3{u2.x, u2.y, u2.z};
    const CVec3 H0 = cross_c(k_inc, E0);
    const auto at = [&](Vec3 p) { return std::polar(1.0, -k * dot(k_inc, p)); };
    // The edge: Gaussian-windowed along T, so only the stationary points radiate.
    std::vector<EdgePoint> edge;
    const double h = lambda / 8;
    for (double z = -4 * sigma; z <= 4 * sigma; z += h) {
      EdgePoint e;
      e.p = z * T;
      e.t = T, e.n = Y, e.inward = X;
      e.dl = h * std::exp(-z * z / (sigma * sigma));
      e.k_inc = k_inc;
      e.E = at(e.p) * E0, e.H = at(e.p) * H0;
      edge.push_back(e);
    }
    // The PO sheet: J = 2 Y x H over x > 0, windowed as the edge along T and by exp(-x^2/L^2) across it.
    CurrentSheet sheet;
    const QuadratureRule across = composite_gauss_legendre(8, 72, 0, 3 * L);
    for (std::size_t i = 0; i < across.x.size(); ++i)
      for (double z = -4 * sigma; z <= 4 * sigma; z += h) {
        const Vec3 p = across.x[i] * X + z * T;
        const double w = across.w[i] * h * std::exp(-z * z / (sigma * sigma)) *
                         std::exp(-across.x[i] * across.x[i] / (L * L));
        sheet.points.push_back(p);
        sheet.moments.push_back((2 * w) * cross_c(Y, at(p) * H0));
      }
    for (double phi : {10 * deg, 80 * deg, 150 * deg, 200 * deg, 260 * deg, 330 * deg}) {
      // Away from the reflection (pi - phi0) and shadow (pi + phi0) boundaries.
      if (std::abs(std::remainder(phi - (pi - phi0), 2 * pi)) < 20 * deg ||
          std::abs(std::remainder(phi - (pi + phi0), 2 * pi)) < 20 * deg)
        continue;
      const Vec3 s =
          std::sin(beta0) * std::cos(phi) * X + std::sin(beta0) * std::sin(phi) * Y - std::cos(beta0) * T;
      // Keller's half-plane coefficients: along the edge the far field's E and H components are
      // -W/(4 pi) (E0 . T) d and -W/(4 pi) (H0 . T) d on the Keller cone.
      const double d_s = 1 / std::cos((phi - phi0) / 2) - 1 / std::cos((phi + phi0) / 2);
      const double d_h = 1 / std::cos((phi - phi0) / 2) + 1 / std::cos((phi + phi0) / 2);
      const cd exact_e = -W / (4 * pi) * dot_c(T, E0) * d_s, exact_h = -W / (4 * pi) * dot_c(T, H0) * d_h;
      const CVec3 po = far_field(sheet, s, k);
      const CVec3 fringe = fringe_far_field(edge, s, k);
      const cd want_e = exact_e - dot_c(T, po), want_h = exact_h - dot_c(T, cross_c(s, po));
      const cd got_e = dot_c(T, fringe), got_h = dot_c(T, cross_c(s, fringe));
      const double scale = W / (4 * pi);
      EXPECT_LT(std::abs(got_e - want_e), 2e-3 * scale)
          << phi0 / deg << " " << phi / deg << " " << got_e << " " << want_e;
      EXPECT_LT(std::abs(got_h - want_h), 2e-3 * scale)
          << phi0 / deg << " " << phi / deg << " " << got_h << " " << want_h;
      // The fringe is a correction: not zero, and not the whole diffracted field.
      EXPECT_GT(std::abs(want_e) + std::abs(want_h), 0.01 * scale);
    }
  }
}

// The fringe coefficients stay finite where Keller's and PO's coefficients are singular.
TEST(Ptd, FringeIsFiniteAtTheShadowAndReflectionBoundaries) {
  for (double phi0 : {30 * deg, 90 * deg, 140 * deg})
    for (double phi : {pi - phi0, pi + phi0}) {
      double s1 = 0, h1 = 0, s2 = 0, h2 = 0;
      fringe_coefficients(phi, phi0, s1, h1);
      fringe_coefficients(phi + 1e-4, phi0, s2, h2);
      EXPECT_TRUE(std::isfinite(s1) && std::isfinite(h1));
      EXPECT_LT(std::abs(s1), 10);
      EXPECT_LT(std::abs(h1), 10);
      EXPECT_NEAR(s1, s2, 1e-2);
      EXPECT_NEAR(h1, h2, 1e-2);
    }
}

// On a 20-wavelength Dragonian the rims' fringe currents leave the beam's peak alone (they radiate little
// into it against the whole aperture) and move the far-out sidelobes and nulls by decibels.
TEST(Ptd, RimsMoveTheFarSidelobesAndLeaveThePeak) {
  const std::optional<Antenna> antenna = Antenna::build(solved(1, 20, 0, 16, 0, 15, -60, -100));
  ASSERT_TRUE(antenna);
  PoOptions o;
  o.wavelength = 1;
  o.cuts = true;
  o.cut_points = 401;
  o.threads = 2;
  const PoAnalysis po = po_analyse(*antenna, Feed{}, o);
  o.ptd = true;
  const PoAnalysis ptd = po_analyse(*antenna, Feed{}, o);
  ASSERT_TRUE(po.ok && ptd.ok);
  EXPECT_LT(std::abs(ptd.directivity_dBi - po.directivity_dBi), 0.01);
  EXPECT_NEAR(ptd.efficiencies.spillover, po.efficiencies.spillover, 1e-12);  // the currents are PO's
  double near_change = 0, far_change = 0;
  for (std::size_t c = 0; c < po.cuts.size(); ++c)
    for (std::size_t i = 0; i < po.cuts[c].theta.size(); ++i) {
      const double a = 10 * std::log10(std::norm(po.cuts[c].co[i])),
                   b = 10 * std::log10(std::norm(ptd.cuts[c].co[i]));
      const double theta = std::abs(po.cuts[c].theta[i]);
      (theta < 3 * deg ? near_change : far_change) =
          std::max(theta < 3 * deg ? near_change : far_change, std::abs(a - b));
    }
  EXPECT_LT(near_change, 0.05);  // the main beam
  EXPECT_GT(far_change, 3);      // sidelobes and nulls past 3 degrees
}

}  // namespace
}  // namespace reflsyn::model
