#include "model/ptd.hpp"

#include <cmath>
#include <complex>
#include <numbers>

namespace model {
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

CVec3 fringe_far_field(const std::vector<EdgePoint>& rim, Vec3 s, double k) {
  cd fx = 0, fy = 0, fz = 0;
  for (const EdgePoint& e : rim) {
    // The edge's frame across it: x along the lit face onto the reflector, y the lit side's normal, and the
    // tangent t = x cross y.
    const Vec3 x = e.inward, y = e.n, t = cross(x, y);
    const double along = dot(e.k_inc, t), sin2 = 1 - along * along;
    if (!(sin2 > 0.05 * 0.05)) continue;
    // The source's direction (against the wave) and the observer's, about the edge.
    const double phi0 = std::atan2(-dot(e.k_inc, y), -dot(e.k_inc, x));
    if (!(phi0 > 1e-3 && phi0 < pi - 1e-3)) continue;  // along the face, or lighting the other side
    double phi = std::atan2(dot(s, y), dot(s, x));
    if (phi < 0) phi += 2 * pi;
    double d_s = 0, d_h = 0;
    fringe_coefficients(phi, phi0, d_s, d_h);
    // PO's current along the edge also carries the field's other polarisation when the wave comes in
    // obliquely (2 cos(beta0) H_t): the exact half-plane's does not, so the fringe takes it back.
    const cd I = cd(0, -1) * (dot(t, e.E) * d_s - 2 * along * dot(t, e.H)) / (k * sin2);
    const cd M = cd(0, -1) * dot(t, e.H) * d_h / (k * sin2);
    // I t - (I t . s) s - s x (M t), times dl and the phase.
    const double ts = dot(t, s);
    const Vec3 st = cross(s, t);
    const cd w = std::polar(e.dl, k * dot(s, e.p));
    fx += w * (I * (t.x - ts * s.x) - M * st.x);
    fy += w * (I * (t.y - ts * s.y) - M * st.y);
    fz += w * (I * (t.z - ts * s.z) - M * st.z);
  }
  const cd f(0, -k / (4 * pi));
  return {f * fx, f * fy, f * fz};
}

}  // namespace model
