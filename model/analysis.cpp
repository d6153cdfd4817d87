// Efficiencies, far-field cuts and pattern figures of an aperture field.
#include "model/analysis.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace model {

namespace {

constexpr double pi = std::numbers::pi;
constexpr int lagrange_points = 12;

double level_dB(double power, double peak) {
  const double ratio = power / peak;
  return ratio > 1e-30 ? 10 * std::log10(ratio) : -300;
}

double diameter(const ApertureField& f) {
  return std::sqrt(4 * f.area / pi);
}

}  // namespace

Efficiencies efficiencies(const ApertureField& f) {
  Efficiencies e;
  if (!f.valid || f.samples.empty()) return e;
  std::complex<double> sum_co = 0, sum_co_lit = 0;
  double power = 0, co_power = 0;
  for (std::size_t i = 0; i < f.samples.size(); ++i) {
    const ApertureSample& s = f.samples[i];
    sum_co_lit += s.w * s.co;
    if (i >= f.unblocked) continue;
    sum_co += s.w * s.co;
    co_power += s.w * std::norm(s.co);
    power += s.w * (std::norm(s.co) + std::norm(s.cross));
  }
  e.spillover = f.spillover;
  e.polarisation = co_power / power;
  e.taper = std::norm(sum_co) / (f.area * co_power);
  e.blockage = std::norm(sum_co_lit) / std::norm(sum_co);
  e.aperture = e.spillover * e.polarisation * e.taper * e.blockage;
  return e;
}

double directivity_dBi(double aperture_efficiency, double Dm, double wavelength) {
  const double ratio = pi * Dm / wavelength;
  return 10 * std::log10(aperture_efficiency * ratio * ratio);
}

PlaneCut::PlaneCut(const ApertureField& f, double wavelength, double phi, double max_sin) {
  k_ = 2 * pi / wavelength;
  const double cp = std::cos(phi), sp = std::sin(phi);
  double lo = 0, hi = 0;
  for (const ApertureSample& s : f.samples) {
    const double along = s.x * cp + s.y * sp;
    lo = std::min(lo, along);
    hi = std::max(hi, along);
  }
  // The exponential exp(j k u s) turns by at most half a radian between grid points, where 12-point
  // interpolation errs by less than 1e-8 of it.
  const int half = lagrange_points / 2;
  const double turn = k_ * std::max(std::abs(max_sin), 1e-12);
  h_ = std::min(0.5 / turn, (hi - lo + 1e-300) / 4 + 1e-300);
  if (!(h_ > 0) || !std::isfinite(h_)) h_ = 1;
  s0_ = lo - half * h_;
  const std::size_t n = static_cast<std::size_t>(std::ceil((hi - s0_) / h_)) + half + 2;
  co_.assign(n, 0);
  cross_.assign(n, 0);
  // Barycentric weights of equally spaced nodes 0..p-1: (-1)^(p-1-j) / (j! (p-1-j)!).
  std::array<double, lagrange_points> beta{};
  for (int j = 0; j < lagrange_points; ++j) {
    double b = 1;
    for (int m = 0; m < lagrange_points; ++m)
      if (m != j) b /= (j - m);
    beta[j] = b;
  }
  for (const ApertureSample& s : f.samples) {
    const double t = (s.x * cp + s.y * sp - s0_) / h_;
    const long base = static_cast<long>(std::floor(t)) - (half - 1);
    const double tau = t - base;  // in [half - 1, half)
    std::array<double, lagrange_points> L{};
    double ell = 1;
    int exact = -1;
    for (int j = 0; j < lagrange_points; ++j) {
      const double d = tau - j;
      if (d == 0) exact = j;
      ell *= d;
    }
    for (int j = 0; j < lagrange_points; ++j)
      L[j] = exact >= 0 ? (j == exact ? 1 : 0) : ell * beta[j] / (tau - j);
    for (int j = 0; j < lagrange_points; ++j) {
      co_[base + j] += L[j] * s.w * s.co;
      cross_[base + j] += L[j] * s.w * s.cross;
    }
  }
}

PlaneCut::Value PlaneCut::at_sin(double u) const {
  // Horner in r = exp(j k u h) over the grid, then the phase of its first point.
  const std::complex<double> r = std::polar(1.0, k_ * u * h_);
  std::complex<double> co = 0, cross = 0;
  for (std::size_t i = co_.size(); i-- > 0;) {
    co = co * r + co_[i];
    cross = cross * r + cross_[i];
  }
  const double obliquity = (1 + std::sqrt(std::max(0.0, 1 - u * u))) / 2;
  const std::complex<double> start = std::polar(obliquity, k_ * u * s0_);
  return {start * co, start * cross};
}

PatternFigures pattern_figures(const ApertureField& f, double wavelength) {
  PatternFigures p;
  if (!f.valid || f.samples.empty() || !(wavelength > 0)) return p;
  const double Dm = diameter(f);
  const double beamwidth = wavelength / Dm;  // about one beamwidth in sin theta
  const double reach = std::min(1.0, 8 * beamwidth), du = 0.04 * beamwidth;
  double peak = 0;
  double xpol = 0;
  double sidelobe = -1, sidelobe_u = NAN;
  const double planes[] = {0, pi / 4, pi / 2};
  for (int plane = 0; plane < 3; ++plane) {
    const PlaneCut cut(f, wavelength, planes[plane], reach);
    const auto co_power = [&](double u) { return std::norm(cut.at_sin(u).co); };
    if (plane == 0) peak = co_power(0);
    double half_width[2] = {NAN, NAN};
    for (int side = 0; side < 2; ++side) {
      const double sign = side == 0 ? 1 : -1;
      // Walk out from the axis: the half-power point, the first null, the first sidelobe.
      enum { beam, falling, rising } stage = beam;
      double prev = peak, prev_u = 0;
      for (double u = du; u <= reach + 1e-12; u += du) {
        const double now = co_power(sign * u);
        if (stage == beam && now < peak / 2) {
          double lo = prev_u, hi = u;
          for (int it = 0; it < 44; ++it) {
            const double mid = 0.5 * (lo + hi);
            (co_power(sign * mid) >= peak / 2 ? lo : hi) = mid;
          }
          half_width[side] = std::asin(0.5 * (lo + hi));
          stage = falling;
        } else if (stage == falling && now > prev) {
          stage = rising;
        } else if (stage == rising && now < prev) {
          // The maximum lies within [u - 2 du, u]: golden-section search.
          double a = u - 2 * du, b = u;
          const double g = (std::sqrt(5.0) - 1) / 2;
          double c = b - g * (b - a), d = a + g * (b - a);
          double fc = co_power(sign * c), fd = co_power(sign * d);
          for (int it = 0; it < 56; ++it) {
            if (fc > fd) {
              b = d, d = c, fd = fc, c = b - g * (b - a), fc = co_power(sign * c);
            } else {
              a = c, c = d, fc = fd, d = a + g * (b - a), fd = co_power(sign * d);
            }
          }
          const double top = std::max(fc, fd);
          if (top > sidelobe) sidelobe = top, sidelobe_u = 0.5 * (a + b);
          break;
        }
        prev = now;
        prev_u = u;
      }
    }
    const double hpbw = half_width[0] + half_width[1];
    if (plane == 0) p.hpbw_0 = hpbw;
    if (plane == 2) p.hpbw_90 = hpbw;
    // The cross-polar level over the reach, on both sides; it varies no faster than the co-polar beam.
    for (double u = 2 * du; u <= reach + 1e-12; u += 2 * du)
      for (double s : {u, -u}) xpol = std::max(xpol, std::norm(cut.at_sin(s).cross));
    xpol = std::max(xpol, std::norm(cut.at_sin(0).cross));
  }
  if (sidelobe > 0) {
    p.sidelobe_dB = level_dB(sidelobe, peak);
    p.sidelobe_angle = std::asin(sidelobe_u);
  }
  p.xpol_peak_dB = level_dB(xpol, peak);
  return p;
}

Cut cut(const ApertureField& f, double wavelength, double phi, double half_width, int n) {
  Cut c;
  c.phi = phi;
  if (n < 2 || !f.valid) return c;
  const PlaneCut plane(f, wavelength, phi, std::sin(std::min(half_width, pi / 2)));
  const double peak = std::norm(plane.at_sin(0).co);
  for (int i = 0; i < n; ++i) {
    const double theta = -half_width + 2 * half_width * i / (n - 1);
    const PlaneCut::Value v = plane.at(theta);
    c.theta.push_back(theta);
    c.co_dB.push_back(level_dB(std::norm(v.co), peak));
    c.cross_dB.push_back(level_dB(std::norm(v.cross), peak));
  }
  return c;
}

ApertureGrid grid_for(double Dm, double wavelength, double max_sin) {
  const double turn = pi * Dm / wavelength * max_sin;  // k max_sin Dm / 2
  ApertureGrid g;
  g.n_theta = std::clamp(static_cast<int>(std::ceil(turn / 2)) + 8, 16, 1000);
  g.n_phi = std::clamp(static_cast<int>(std::ceil(1.5 * turn)) + 16, 32, 3000);
  return g;
}

Analysis analyse(const Optics& optics, const Feed& feed, const AnalysisOptions& options) {
  Analysis a;
  const double wavelength = options.wavelength, Dm = optics.Dm();
  if (!(wavelength > 0) || !std::isfinite(wavelength) || !(Dm > 0) || !std::isfinite(Dm)) return a;
  double reach = 0;
  if (options.patterns) reach = std::min(1.0, 8 * wavelength / Dm);
  double half_width = options.cut_half_width;
  if (options.cuts) {
    if (!(half_width > 0)) half_width = std::asin(std::min(1.0, 15 * wavelength / Dm));
    half_width = std::min(half_width, pi / 2);
    reach = std::max(reach, std::sin(half_width));
  }
  const ApertureGrid grid = reach > 0 ? grid_for(Dm, wavelength, reach) : ApertureGrid{};
  a.field = aperture_field(optics, feed, wavelength, grid);
  if (!a.field.valid) return a;
  a.efficiencies = efficiencies(a.field);
  a.directivity_dBi = directivity_dBi(a.efficiencies.aperture, diameter(a.field), wavelength);
  if (options.patterns) a.pattern = pattern_figures(a.field, wavelength);
  if (options.cuts) {
    for (double phi : {0.0, pi / 4, pi / 2}) {
      a.cuts.push_back(cut(a.field, wavelength, phi, half_width, options.cut_points));
      for (double level : a.cuts.back().cross_dB)
        a.pattern.xpol_peak_dB = std::max(a.pattern.xpol_peak_dB, level);
    }
  }
  a.ok = std::isfinite(a.efficiencies.aperture);
  return a;
}

}  // namespace model
