// Efficiencies, far-field cuts and pattern figures of an aperture field.
#include "model/analysis.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <optional>
#include <utility>

namespace reflsyn::model {

namespace {

constexpr double pi = std::numbers::pi;
constexpr int lagrange_points = 12;

double level_dB(double power, double peak) {
  const double ratio = power / peak;
  return ratio > 1e-30 ? 10 * std::log10(ratio) : -300;
}

// A figure in a sentence: three significant digits.
std::string figure(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3g", v);
  return buf;
}

double diameter(const ApertureField& f) {
  return std::sqrt(4 * f.area / pi);
}

// The diameter the efficiencies and the directivity are referred to, pi Dm^2 / 4 of the design's Dm: where
// every ray arrives, the traced aperture's own sum of weights (that circle to the quadrature's accuracy,
// whose errors then cancel between the sums); where rays miss a reflector, the design's Dm, so that the
// part they leave unlit counts as lost. A record that does not describe its antenna may light more than
// that circle: the traced area then, so that no efficiency passes 1.
double reference_diameter(const ApertureField& f) {
  const double traced = diameter(f);
  return f.missed > 0 && f.Dm > 0 && std::isfinite(f.Dm) ? std::max(f.Dm, traced) : traced;
}

// The least and greatest projection of the samples on the direction phi.
std::pair<double, double> extent(const ApertureField& f, double phi) {
  const double cp = std::cos(phi), sp = std::sin(phi);
  double lo = INFINITY, hi = -INFINITY;
  for (const ApertureSample& s : f.samples) {
    const double along = s.x * cp + s.y * sp;
    lo = std::min(lo, along);
    hi = std::max(hi, along);
  }
  return {lo, hi};
}

// The plane's grid step: the exponential exp(j k u s) turns by at most half a radian between grid points,
// where 12-point interpolation errs by less than 1e-8 of it; a quarter of the extent at the most.
double step(double lo, double hi, double k, double max_sin) {
  const double span = hi - lo;
  double h = 0.5 / (k * std::abs(max_sin));
  if (span > 0 && !(h <= span / 4)) h = span / 4;
  return h > 0 && std::isfinite(h) ? h : 1;
}

// The cuts' half width, asked for or by default, and the grid's.
double cuts_half_width(const AnalysisOptions& o, double wavelength, double Dm) {
  const double w = o.cut_half_width > 0 ? o.cut_half_width : std::asin(std::min(1.0, 15 * wavelength / Dm));
  return std::min(w, pi / 2);
}
double grid_half_width(const AnalysisOptions& o, double wavelength, double Dm) {
  return std::min(o.grid_half_width > 0 ? o.grid_half_width : cuts_half_width(o, wavelength, Dm), pi / 2);
}

// The direction cosines (u, v) of the beam's peak: the maximum of |sum of w E_co exp(j k (u x + v y))|^2
// over the lit aperture, by a compass search from the axis within two beamwidths of it (steps from 0.05
// beamwidth down to 1e-7 of one). nullopt when the climb ends on that bound.
std::optional<std::pair<double, double>> beam_peak(const ApertureField& f, double wavelength) {
  const double k = 2 * pi / wavelength, beamwidth = wavelength / diameter(f);
  const auto power = [&](double u, double v) {
    std::complex<double> sum = 0;
    for (const ApertureSample& s : f.samples) sum += s.w * s.co * std::polar(1.0, k * (u * s.x + v * s.y));
    return std::norm(sum);
  };
  const double bound = 2 * beamwidth;
  double u = 0, v = 0, best = power(0, 0);
  for (double step = 0.05 * beamwidth; step > 1e-7 * beamwidth;) {
    bool moved = false;
    for (const auto& [du, dv] : {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}}) {
      const double nu = u + du * step, nv = v + dv * step;
      if (nu * nu + nv * nv > bound * bound) continue;
      const double p = power(nu, nv);
      if (p > best) best = p, u = nu, v = nv, moved = true;
    }
    if (!moved) step /= 2;
  }
  if (std::hypot(u, v) > bound - 1e-3 * beamwidth) return std::nullopt;
  return std::pair{u, v};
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
  const double Dm = reference_diameter(f);
  e.taper = std::norm(sum_co) / (pi * Dm * Dm / 4 * co_power);
  e.blockage = std::norm(sum_co_lit) / std::norm(sum_co);
  e.aperture = e.spillover * e.polarisation * e.taper * e.blockage;
  return e;
}

double directivity_dBi(double aperture_efficiency, double Dm, double wavelength) {
  const double ratio = pi * Dm / wavelength, gain = aperture_efficiency * ratio * ratio;
  if (std::isnormal(gain) || !(aperture_efficiency > 0)) return 10 * std::log10(gain);
  // An aperture so small or so large beside the wavelength that the square leaves the doubles: in logs.
  return 10 * std::log10(aperture_efficiency) +
         20 * (std::log10(pi) + std::log10(Dm) - std::log10(wavelength));
}

PlaneCut::PlaneCut(const ApertureField& f, double wavelength, double phi, double max_sin) {
  k_ = 2 * pi / wavelength;
  const double cp = std::cos(phi), sp = std::sin(phi);
  const auto [lo, hi] = extent(f, phi);
  const int half = lagrange_points / 2;
  h_ = step(lo, hi, k_, max_sin);
  const double points = std::ceil((hi - lo) / h_) + 2 * half + 2;
  if (!(points <= max_cut_points)) return;  // beyond the bound: an empty plane (see cut_points)
  s0_ = lo - half * h_;
  const auto n = static_cast<std::size_t>(points);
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
    // A sample that rounding puts off the grid (a spacing below the positions' resolution): the plane
    // cannot be summed, and is left empty.
    if (!(t >= half - 1 && t + half + 1 <= static_cast<double>(n))) {
      co_.clear();
      cross_.clear();
      return;
    }
    const auto base = static_cast<std::ptrdiff_t>(std::floor(t)) - (half - 1);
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
  // The walk's steps, counted: 200, fewer where eight beamwidths pass 90 degrees.
  const int steps = static_cast<int>(std::min(200.0, std::floor(reach / du * (1 + 1e-12))));
  double peak = 0;
  double xpol = 0;
  double sidelobe = -1, sidelobe_u = NAN;
  const double planes[] = {0, pi / 4, pi / 2};
  for (int plane = 0; plane < 3; ++plane) {
    const PlaneCut cut(f, wavelength, planes[plane], reach);
    if (!cut.valid()) return PatternFigures{};
    const auto co_power = [&](double u) { return std::norm(cut.at_sin(u).co); };
    if (plane == 0) peak = co_power(0);
    double half_width[2] = {NAN, NAN};
    for (int side = 0; side < 2; ++side) {
      const SideWalk w = walk_side(co_power, side == 0 ? 1 : -1, peak, peak, du, steps);
      half_width[side] = w.half_width;
      if (w.sidelobe > sidelobe) sidelobe = w.sidelobe, sidelobe_u = w.sidelobe_u;
    }
    const double hpbw = half_width[0] + half_width[1];
    if (plane == 0) p.hpbw_0 = hpbw;
    if (plane == 2) p.hpbw_90 = hpbw;
    // The cross-polar level over the reach, on both sides; it varies no faster than the co-polar beam.
    for (int step = 2; step <= steps; step += 2)
      for (double s : {step * du, -step * du}) xpol = std::max(xpol, std::norm(cut.at_sin(s).cross));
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
  if (!plane.valid()) return c;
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

FieldGrid field_grid(const ApertureField& f, double wavelength, double half_width, int n_theta, int n_phi,
                     double axis_power, const Interrupted& interrupted) {
  FieldGrid g;
  if (n_theta < 1 || n_phi < 1 || !f.valid) return g;
  half_width = std::min(half_width, pi / 2);
  for (int i = 0; i < n_theta; ++i) g.theta.push_back(n_theta == 1 ? 0 : half_width * i / (n_theta - 1));
  for (int j = 0; j < n_phi; ++j) g.phi.push_back(2 * pi * j / n_phi);
  const auto n = static_cast<std::size_t>(n_theta) * static_cast<std::size_t>(n_phi);
  g.co.assign(n, NAN);
  g.cross.assign(n, NAN);
  for (int j = 0; j < n_phi; ++j) {
    if (interrupted && interrupted()) return FieldGrid();
    const PlaneCut plane(f, wavelength, g.phi[j], std::sin(half_width));
    if (!plane.valid()) continue;
    const double scale = std::sqrt(axis_power) / std::abs(plane.at(0).co);
    if (!std::isfinite(scale)) continue;
    for (int i = 0; i < n_theta; ++i) {
      const PlaneCut::Value v = plane.at(g.theta[i]);
      g.co[i * n_phi + j] = scale * v.co;
      g.cross[i * n_phi + j] = scale * v.cross;
    }
  }
  return g;
}

ApertureGrid grid_for(double Dm, double wavelength, double max_sin) {
  const double turn = pi * Dm / wavelength * max_sin;  // k max_sin Dm / 2
  ApertureGrid g;
  g.n_theta = static_cast<int>(std::clamp(std::ceil(turn / 2) + 8, 16.0, 1000.0));
  g.n_phi = static_cast<int>(std::clamp(std::ceil(1.5 * turn) + 16, 32.0, 3000.0));
  return g;
}

AnalysisPlan plan(const Optics& optics, const Feed& feed, const AnalysisOptions& options) {
  AnalysisPlan p;
  const double wavelength = options.wavelength, Dm = optics.Dm(), Te = optics.Te();
  const auto refuse = [&](std::string why) {
    p.refused = std::move(why);
    return p;
  };
  if (!(wavelength > 0) || !std::isfinite(wavelength))
    return refuse("the wavelength is not a positive number");
  if (!(Dm > 0) || !std::isfinite(Dm)) return refuse("the aperture's diameter is not a positive number");
  if (!(Te > 0) || !(Te < pi / 2)) return refuse("the feed's half angle Te is not between 0 and 90 deg");
  p.size = Dm / wavelength;
  if (!(p.size <= max_aperture_wavelengths))
    return refuse("the aperture is " + figure(p.size) + " wavelengths across, beyond the " +
                  figure(max_aperture_wavelengths) +
                  " up to which the rays' paths hold the phase to a thousandth of a cycle");
  const FeedField field(feed, Te, wavelength);
  if (!field.refused().empty()) return refuse(field.refused());
  const double total = field.total_power(), within = field.power_within(Te);
  if (!(total > 0) || !std::isfinite(total) || !(within > 0))
    return refuse("the feed cone (Te " + figure(Te * 180 / pi) +
                  " deg) is too narrow for the feed's pattern to be represented in double precision");
  // Patterns and the default cuts share one grid, fine enough for the cuts' fourteen sidelobes, so that
  // every figure is the same whether the cuts are asked for or not.
  if (options.patterns || options.cuts) p.reach = std::min(1.0, 15 * wavelength / Dm);
  if (options.cuts && options.cut_half_width > 0)
    p.reach = std::max(p.reach, std::sin(std::min(options.cut_half_width, pi / 2)));
  if (options.grid_theta > 0 && options.grid_phi > 0)
    p.reach = std::max(p.reach, std::sin(grid_half_width(options, wavelength, Dm)));
  if (p.reach > 0) p.grid = grid_for(Dm, wavelength, p.reach);
  // Each grid ray is traced with its tube (five rays). At the most, the shadow is traced again on 257
  // azimuths per grid panel (six halvings), and the stretches of lost rays on 32 per panel, each azimuth
  // with its nodes' status, two edges bisected and, for the shadow, its own nodes with their tubes.
  const double n_theta = p.grid.n_theta, n_phi = p.grid.n_phi;
  const double per_azimuth = n_theta + 2 + 2 * 48;
  p.rays = 5 * n_theta * n_phi + n_phi * 257 * (per_azimuth + 5 * (n_theta + 16)) + n_phi * 32 * per_azimuth;
  // A moved feed's ray is found by some eight traces: the design's, three for the chord method's Jacobian
  // and its steps.
  if (optics.feed_moved()) p.rays *= 8;
  return p;
}

Analysis analyse(const Optics& optics, const Feed& feed, const AnalysisOptions& options) {
  Analysis a;
  const AnalysisPlan p = plan(optics, feed, options);
  if (!p.refused.empty()) {
    a.refused = p.refused;
    return a;
  }
  const double wavelength = options.wavelength, Dm = optics.Dm();
  const double half_width = cuts_half_width(options, wavelength, Dm);
  const bool grid = options.grid_theta > 0 && options.grid_phi > 0;
  const double grid_width = grid_half_width(options, wavelength, Dm);
  const auto interrupted = [&] { return options.interrupted && options.interrupted(); };
  a.field = aperture_field(optics, feed, wavelength, p.grid, options.interrupted);
  if (interrupted()) {
    a.refused = kInterrupted;
    return a;
  }
  if (!a.field.valid) {
    a.refused = "no aperture field: the feed's axis ray misses the reflectors";
    return a;
  }
  if (options.follow_beam) {
    const auto peak = beam_peak(a.field, wavelength);
    if (!peak) {
      a.refused =
          "the beam's peak lies more than two beamwidths off the axis, further than this analysis "
          "follows it";
      return a;
    }
    const auto [u, v] = *peak;
    const double k = 2 * pi / wavelength;
    for (ApertureSample& s : a.field.samples) {
      const std::complex<double> turn = std::polar(1.0, k * (u * s.x + v * s.y));
      s.co *= turn, s.cross *= turn;
    }
    const double sin_beam = std::min(1.0, std::hypot(u, v));
    a.beam = std::asin(sin_beam);
    a.beam_phi = std::atan2(v, u);
    a.efficiencies = efficiencies(a.field);
    const double obliquity = (1 + std::sqrt(1 - sin_beam * sin_beam)) / 2;
    a.efficiencies.taper *= obliquity * obliquity;
    a.efficiencies.aperture *= obliquity * obliquity;
  } else {
    a.efficiencies = efficiencies(a.field);
  }
  a.directivity_dBi = directivity_dBi(a.efficiencies.aperture, reference_diameter(a.field), wavelength);
  if (options.patterns || options.cuts || grid) {
    // The far-field planes' grids run over the lit aperture's projection: bounded by max_cut_points.
    const double reach =
        std::max({options.patterns ? std::min(1.0, 8 * wavelength / Dm) : 0.0,
                  options.cuts ? std::sin(half_width) : 0.0, grid ? std::sin(grid_width) : 0.0});
    std::vector<double> planes = {0.0, pi / 4, pi / 2};
    if (options.cuts) planes.insert(planes.end(), options.cut_phi.begin(), options.cut_phi.end());
    for (double phi : planes) {
      const auto [lo, hi] = extent(a.field, phi);
      const double h = step(lo, hi, 2 * pi / wavelength, reach);
      if (!((hi - lo) / h + 2 * lagrange_points + 2 <= max_cut_points)) {
        a.refused = "the traced rays spread over " + figure((hi - lo) / Dm) +
                    " times the aperture's diameter, too wide to sum the far field";
        return a;
      }
    }
  }
  if (options.patterns) a.pattern = pattern_figures(a.field, wavelength);
  if (options.cuts) {
    for (double phi : options.cut_phi)
      a.cuts.push_back(cut(a.field, wavelength, phi, half_width, options.cut_points));
  }
  if (grid)
    a.grid = field_grid(a.field, wavelength, grid_width, options.grid_theta, options.grid_phi,
                        std::pow(10.0, a.directivity_dBi / 10), options.interrupted);
  if (interrupted()) {
    a.refused = kInterrupted;
    return a;
  }
  a.ok = std::isfinite(a.efficiencies.aperture);
  if (!a.ok) {
    a.refused = "the aperture field's integrals are not finite";
    return a;
  }
  // Why a figure is missing, in the field's own terms.
  std::string why;
  const auto add = [&](const std::string& sentence) { why += (why.empty() ? "" : "; ") + sentence; };
  if (!std::isfinite(a.directivity_dBi)) add("no field adds up in the beam's direction");
  if (options.patterns) {
    const double size = diameter(a.field) / wavelength;
    const bool whole = 8 / size >= 1;  // eight beamwidths reach 90 degrees
    if (!std::isfinite(a.pattern.hpbw_0) || !std::isfinite(a.pattern.hpbw_90))
      add(whole ? "the beam does not fall to half power within 90 deg of the axis: the aperture is " +
                      figure(size) + " wavelengths across"
                : "the beam does not fall to half power within eight beamwidths of the axis");
    if (!std::isfinite(a.pattern.sidelobe_dB))
      add(std::string("the pattern has no sidelobe, no maximum past a null, within ") +
          (whole ? "90 deg of the axis" : "eight beamwidths of the axis"));
    if (!std::isfinite(a.pattern.xpol_peak_dB)) add("the co-polar field on the axis is zero");
  }
  a.unfinished = why;
  return a;
}

}  // namespace reflsyn::model
