#include "model/ptd.hpp"

#include <cmath>
#include <complex>
#include <numbers>

namespace reflsyn::model {
namespace {

constexpr double pi = std::numbers::pi;
using cd = std::complex<double>;

// The two parts at an azimuth off the boundaries: each singular where cos(phi) + cos(phi0) vanishes.
void parts(double phi, double phi0, double& d_s, double& d_h) {
  const double a = 1 / std::cos((phi - phi0) / 2), b = 1 / std::cos((phi + phi0) / 2);
  const double sum = std::cos(phi) + std::cos(phi0);
  d_s = a - b + 2 * std::sin(phi0) / sum;
  d_h = a + b - 2 * std::sin(phi) / sum;
}

}  // namespace

void fringe_coefficients(double phi, double phi0, double& d_s, double& d_h) {
  // Within 1e-3 rad of a boundary the singular parts cancel to a smooth whole: the mean of the values
  // 1e-3 either side, good to some 1e-7 of it.
  const double h = 1e-3;
  if (std::abs(std::cos((phi - phi0) / 2)) < h || std::abs(std::cos((phi + phi0) / 2)) < h) {
    double s1 = 0, h1 = 0, s2 = 0, h2 = 0;
    parts(phi - h, phi0, s1, h1);
    parts(phi + h, phi0, s2, h2);
    d_s = (s1 + s2) / 2, d_h = (h1 + h2) / 2;
    return;
  }
  parts(phi, phi0, d_s, d_h);
}

std::vector<EdgePoint> rim_points(const std::vector<Vec3>& rim, Vec3 inside,
                                  const std::function<Vec3(Vec3)>& normal,
                                  const std::function<RimField(Vec3)>& incident) {
  std::vector<EdgePoint> out;
  const std::size_t n = rim.size();
  if (n < 3) return out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    EdgePoint e;
    e.p = rim[i];
    const Vec3 chord = rim[(i + 1) % n] - rim[(i + n - 1) % n];
    e.dl = norm(chord) / 2;
    e.n = normal(e.p);
    Vec3 across = cross(e.n, chord);
    if (dot(across, inside - e.p) < 0) across = -across;
    e.inward = unit(across);
    e.t = cross(e.inward, e.n);
    const RimField f = incident(e.p);
    e.E = f.E, e.H = f.H;
    const Vec3 er{f.E.x.real(), f.E.y.real(), f.E.z.real()}, ei{f.E.x.imag(), f.E.y.imag(), f.E.z.imag()};
    const Vec3 hr{f.H.x.real(), f.H.y.real(), f.H.z.real()}, hi{f.H.x.imag(), f.H.y.imag(), f.H.z.imag()};
    const Vec3 poynting = cross(er, hr) + cross(ei, hi);
    if (!(norm(poynting) > 0) || !poynting.finite() || !(e.dl > 0)) continue;
    e.k_inc = unit(poynting);
    out.push_back(e);
  }
  return out;
}

Fringe::Fringe(const std::vector<EdgePoint>& rim, double k) : k_(k) {
  for (const EdgePoint& e : rim) {
    // The edge's frame across it: x along the lit face onto the reflector, y the lit side's normal, and the
    // tangent t = x cross y.
    Element m;
    m.x = e.inward, m.y = e.n, m.t = cross(m.x, m.y), m.p = e.p;
    const double along = dot(e.k_inc, m.t), sin2 = 1 - along * along;
    if (!(sin2 > 0.05 * 0.05)) continue;
    // The source's direction (against the wave) about the edge.
    const double phi0 = std::atan2(-dot(e.k_inc, m.y), -dot(e.k_inc, m.x));
    if (!(phi0 > 1e-3 && phi0 < pi - 1e-3)) continue;  // along the face, or lighting the other side
    m.phi0 = phi0, m.c0 = std::cos(phi0 / 2), m.s0 = std::sin(phi0 / 2);
    // PO's current along the edge also carries the field's other polarisation when the wave comes in
    // obliquely (2 cos(beta0) H_t): the exact half-plane's does not, so the fringe takes it back.
    m.i_s = cd(0, -1) * dot(m.t, e.E) * e.dl / (k * sin2);
    m.i_h = cd(0, 2 * along) * dot(m.t, e.H) * e.dl / (k * sin2);
    m.m_h = cd(0, -1) * dot(m.t, e.H) * e.dl / (k * sin2);
    elements_.push_back(m);
  }
}

CVec3 Fringe::far(Vec3 s) const {
  cd fx = 0, fy = 0, fz = 0;
  for (const Element& e : elements_) {
    // The observer's azimuth about the edge, by its half angle: phi in [0, 2 pi), so sin(phi/2) >= 0 and
    // cos(phi/2) has the sign of sin(phi).
    const double sx = dot(s, e.x), sy = dot(s, e.y), rho = std::sqrt(sx * sx + sy * sy);
    if (!(rho > 1e-12)) continue;  // along the edge
    const double cp = sx / rho;
    const double sn = std::sqrt(std::max(0.0, (1 - cp) / 2));
    const double c = std::copysign(std::sqrt(std::max(0.0, (1 + cp) / 2)), sy == 0 ? 1.0 : sy);
    // With A = cos((phi - phi0)/2), B = cos((phi + phi0)/2) and cos phi + cos phi0 = 2 A B:
    // d_s = (B - A + sin phi0) / (A B), d_h = (A + B - sin phi) / (A B); near a boundary the mean either
    // side.
    const double A = c * e.c0 + sn * e.s0, B = c * e.c0 - sn * e.s0;
    double d_s = 0, d_h = 0;
    if (std::abs(A) < 1e-3 || std::abs(B) < 1e-3) {
      double phi = std::atan2(sy, sx);
      if (phi < 0) phi += 2 * pi;
      fringe_coefficients(phi, e.phi0, d_s, d_h);
    } else {
      d_s = (B - A + 2 * e.s0 * e.c0) / (A * B);
      d_h = (A + B - 2 * sn * c) / (A * B);
    }
    const cd I = e.i_s * d_s + e.i_h, M = e.m_h * d_h;
    // I t - (I t . s) s - s x (M t), with the phase.
    const double ts = dot(e.t, s);
    const Vec3 st = cross(s, e.t);
    const cd w = std::polar(1.0, k_ * dot(s, e.p));
    const cd Iw = w * I, Mw = w * M;
    fx += Iw * (e.t.x - ts * s.x) - Mw * st.x;
    fy += Iw * (e.t.y - ts * s.y) - Mw * st.y;
    fz += Iw * (e.t.z - ts * s.z) - Mw * st.z;
  }
  const cd f(0, -k_ / (4 * pi));
  return {f * fx, f * fy, f * fz};
}

CVec3 fringe_far_field(const std::vector<EdgePoint>& rim, Vec3 s, double k) {
  return Fringe(rim, k).far(s);
}

}  // namespace reflsyn::model
