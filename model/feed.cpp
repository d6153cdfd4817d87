// The feed's power pattern, its integrals and its Ludwig-3 polarisation.
#include "model/feed.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "model/quadrature.hpp"

namespace reflsyn::model {

namespace {

// Each name's index is the integer value of its enumerator: pattern_text and pattern_of convert by
// static_cast, so this order must follow the enum's declaration order, as must polarisation_names
// below.
constexpr std::string_view pattern_names[] = {"cosq", "gaussian", "gaussian-beam", "corrugated", "file"};
constexpr std::string_view polarisation_names[] = {"x", "y", "rhc", "lhc"};

}  // namespace

std::string_view pattern_text(FeedPattern p) {
  return pattern_names[static_cast<int>(p)];
}
std::string_view polarisation_text(Polarisation p) {
  return polarisation_names[static_cast<int>(p)];
}
// Compares s exactly, case included, with the first four entries of pattern_names in index order
// and returns the enumerator of that index; any other text gives nullopt.
std::optional<FeedPattern> pattern_of(std::string_view s) {
  for (int i = 0; i < 4; ++i)
    if (s == pattern_names[i]) return static_cast<FeedPattern>(i);
  return std::nullopt;
}
std::optional<Polarisation> polarisation_of(std::string_view s) {
  for (int i = 0; i < 4; ++i)
    if (s == polarisation_names[i]) return static_cast<Polarisation>(i);
  return std::nullopt;
}

// n must be of unit length. The component of e along n is kept and the part across n is reversed,
// giving 2 (n . e) n - e, the field reflected at a perfectly conducting surface with normal n.
CVec3 reflect_field(const CVec3& e, Vec3 n) {
  const std::complex<double> twice_normal = 2.0 * dot(n, e);
  return {twice_normal * n.x - e.x, twice_normal * n.y - e.y, twice_normal * n.z - e.z};
}

namespace {

// ln cos theta without the cancellation of cos near 1: ln(1 - 2 sin^2(theta/2)).
double log_cos(double theta) {
  // At theta = 90 degrees the argument is -1 and the result is -infinity; past it log1p gets less
  // than -1 and gives NaN, which is why FeedPower stops a cos^q pattern at reach_.
  const double s = std::sin(theta / 2);
  return std::log1p(-2 * s * s);
}

// The 16-point Gauss-Legendre rule on [0, 1], the rule of every panel of the feed's integrals.
struct UnitRule {
  // Filled on construction from gauss_legendre, so power_within and sphere_integral each build one
  // per call.
  double x[16], w[16];
  UnitRule() {
    const QuadratureRule r = gauss_legendre(16, 0, 1);
    for (int i = 0; i < 16; ++i) x[i] = r.x[i], w[i] = r.w[i];
  }
};

}  // namespace

// Both patterns are fitted so that 10 log10 P(Te) equals taper_dB. For cos^q, q = T ln10 / 10 / ln
// cos Te: with T = -10 dB and Te = 60 degrees, ln cos Te = -0.693 and q = 3.32. For the gaussian,
// ln P = g theta^2 with g = T ln10 / (10 Te^2). A negative taper makes q positive and g negative.
FeedPower::FeedPower(const Feed& feed, double Te) : feed_(feed), Te_(Te), q_(NAN), g_(NAN), reach_(0) {
  if (feed.pattern == FeedPattern::cosq) {
    q_ = feed.taper_dB * std::log(10.0) / 10 / log_cos(Te);
    reach_ = std::numbers::pi / 2;
  } else {
    g_ = std::log(10.0) * feed.taper_dB / (10 * Te * Te);
    reach_ = std::numbers::pi;
  }
}

// Returns ln P, not P; a cos^q pattern is -infinity from 90 degrees on, and the gaussian is never
// cut.
double FeedPower::log_power(double theta) const {
  if (feed_.pattern == FeedPattern::cosq) return theta < reach_ ? q_ * log_cos(theta) : -INFINITY;
  return g_ * theta * theta;
}

// Inverts log_power. For cos^q, sin^2(theta/2) = -expm1(level/q)/2 is capped at 0.5, so the angle
// never passes 90 degrees. For the gaussian, theta = sqrt(level/g): with g = -9.21 (T = -10 dB, Te
// = 0.5), level -70 gives 2.76 rad. A NaN or infinite result, such as a positive level, falls back
// to reach_.
double FeedPower::angle_at(double log_level) const {
  if (feed_.pattern == FeedPattern::cosq) {
    // 1 - cos theta = 2 sin^2(theta/2) = -expm1(level / q).
    const double half = -std::expm1(log_level / q_) / 2;
    const double theta = 2 * std::asin(std::sqrt(std::min(half, 0.5)));
    return std::isfinite(theta) ? theta : reach_;
  }
  const double theta = std::sqrt(log_level / g_);
  return std::isfinite(theta) ? theta : reach_;
}

double FeedPower::power(double theta) const {
  return std::exp(log_power(theta));
}

// Returns 2 pi times the integral of P sin theta from 0 to min(theta, reach_). Only a non-positive
// taper (q >= 0 or g <= 0) and a positive Te are accepted; anything else gives NaN.
double FeedPower::power_within(double theta) const {
  const bool pattern =
      feed_.pattern == FeedPattern::cosq ? std::isfinite(q_) && q_ >= 0 : std::isfinite(g_) && g_ <= 0;
  if (!pattern || !(Te_ > 0)) return NAN;
  // Panels over which ln P falls by `drop`, no wider than `widest`, ending at Te and at theta; none past
  // the angle where ln P reaches `last` (the power beyond it is below e^last of the whole).
  constexpr double drop = 2, last = -70, widest = std::numbers::pi / 32;
  const UnitRule unit;
  const double end = std::min(theta, reach_), stop = angle_at(last);
  double sum = 0, a = 0;
  for (int panel = 0; panel < 4096 && a < end && a < stop; ++panel) {
    // A panel ends at the first of: the limit, a width of pi/32, or the angle where ln P has
    // fallen 2 below its value at a, so that the panels narrow where the power falls fast.
    double b = std::min({end, a + widest, angle_at(std::min(log_power(a), 0.0) - drop)});
    // cos^q falls to zero at 90 degrees like a power of the distance: panels halve towards it.
    if (feed_.pattern == FeedPattern::cosq) b = std::min(b, a + (reach_ - a) / 2);
    // Breaking a panel at Te makes the power inside the feed cone a sum of whole panels.
    if (a < Te_) b = std::min(b, Te_);
    // This guarantees progress when the level-based end rounds back to a; the 4096-panel cap also
    // bounds the loop.
    if (!(b > a)) b = std::min(end, a + widest);  // an angle that rounds back to a
    for (int i = 0; i < 16; ++i) {
      const double t = a + (b - a) * unit.x[i];
      sum += (b - a) * unit.w[i] * power(t) * std::sin(t);
    }
    a = b;
  }
  return 2 * std::numbers::pi * sum;
}

// Covers the hemisphere for cos^q (reach_ = 90 degrees) and the whole sphere for the gaussian.
double FeedPower::total_power() const {
  return power_within(reach_);
}

// The angle theta is measured from w and phi from u towards v, so the direction is sin theta (cos
// phi u + sin phi v) + cos theta w. On the axis ex reduces to u and ey to v whatever phi is. The
// circular cases are (ex -+ j ey)/sqrt 2, with -j for rhc, so the vector keeps unit norm.
CVec3 feed_polarisation(Polarisation pol, Vec3 u, Vec3 v, Vec3 w, double theta, double phi) {
  const double ct = std::cos(theta), st = std::sin(theta), cp = std::cos(phi), sp = std::sin(phi);
  // theta^ and phi^ of the direction, in the main-reflector frame.
  const Vec3 theta_hat = ct * cp * u + ct * sp * v - st * w;
  const Vec3 phi_hat = -sp * u + cp * v;
  const Vec3 ex = cp * theta_hat - sp * phi_hat;  // Ludwig 3, polarised along u
  const Vec3 ey = sp * theta_hat + cp * phi_hat;  // Ludwig 3, polarised along v
  const auto real = [](Vec3 a) { return CVec3{a.x, a.y, a.z}; };
  switch (pol) {
    case Polarisation::x:
      return real(ex);
    case Polarisation::y:
      return real(ey);
    case Polarisation::rhc:
    case Polarisation::lhc: {
      const std::complex<double> j{0, pol == Polarisation::rhc ? -1.0 : 1.0};
      const double r = std::sqrt(0.5);
      return {r * (ex.x + j * ey.x), r * (ex.y + j * ey.y), r * (ex.z + j * ey.z)};
    }
  }
  return {};
}

// For the corrugated horn the diameter is its aperture. Otherwise it is found from a waist taken
// as 0.644 of the aperture radius. For cos^q, gaussian and file patterns the waist follows from
// the taper: theta0 = Te sqrt(-20 / (T ln10)), then waist = wavelength / (pi theta0). With T = -12
// dB, Te = 0.3 and wavelength 0.01, theta0 = 0.255, the waist is 0.0125 and the diameter 0.0388.
double horn_diameter(const Feed& feed, double Te, double wavelength) {
  if (feed.pattern == FeedPattern::corrugated) return 2 * feed.horn_radius;
  if (feed.pattern == FeedPattern::gaussian_beam) return 2 * feed.waist / 0.644;
  double T = feed.taper_dB;
  if (feed.pattern == FeedPattern::file) T = FeedField(feed, Te, wavelength).taper_dB();
  // 10 log10 exp(-2 Te^2 / theta0^2) = T.
  if (!(T < 0) || !(Te > 0) || !(wavelength > 0)) return NAN;
  const double theta0 = Te * std::sqrt(-20 / (T * std::log(10.0)));
  const double waist = wavelength / (std::numbers::pi * theta0);
  return 2 * waist / 0.644;
}

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kChi = 2.404825557695773;  // the first zero of J0

// The components of a linearly polarised field of amplitude a along x or y, or a circular one.
FeedComponents polarised(Polarisation pol, std::complex<double> a) {
  const double r = std::sqrt(0.5);
  switch (pol) {
    case Polarisation::x:
      return {a, 0.0};
    case Polarisation::y:
      return {0.0, a};
    case Polarisation::rhc:
      return {r * a, std::complex<double>(0, -r) * a};
    case Polarisation::lhc:
      return {r * a, std::complex<double>(0, r) * a};
  }
  return {};
}

// Lagrange interpolation (6 points) on equal steps from 0.
std::complex<double> on_steps(const std::vector<std::complex<double>>& f, double step, double x) {
  const auto n = static_cast<std::ptrdiff_t>(f.size());
  const double t = x / step;
  std::ptrdiff_t base = static_cast<std::ptrdiff_t>(std::floor(t)) - 2;
  base = std::clamp<std::ptrdiff_t>(base, 0, n - 6);
  std::complex<double> out = 0;
  for (int j = 0; j < 6; ++j) {
    double p = 1;
    for (int m = 0; m < 6; ++m)
      if (m != j) p *= (t - static_cast<double>(base + m)) / static_cast<double>(j - m);
    out += p * f[base + j];
  }
  return out;
}

// Integral of g(theta, phi) sin(theta) over theta in [0, end] and a whole turn: Gauss-Legendre on panels
// of at most `panel` and 72 equal azimuths (exact for harmonics below 72).
template <class G>
double sphere_integral(const G& g, double end, double panel) {
  // Panels are equal, end / ceil(end / panel) wide: end = pi with panel = pi/180 gives 180 panels
  // of 16 nodes, each with 72 azimuths.
  if (!(end > 0)) return 0;
  const UnitRule unit;
  const int panels = std::max(1, static_cast<int>(std::ceil(end / panel)));
  const int n_phi = 72;
  double sum = 0;
  for (int p = 0; p < panels; ++p) {
    const double a = end * p / panels, b = end * (p + 1) / panels;
    for (int i = 0; i < 16; ++i) {
      const double t = a + (b - a) * unit.x[i];
      double ring = 0;
      for (int j = 0; j < n_phi; ++j) ring += g(t, 2 * kPi * j / n_phi);
      sum += (b - a) * unit.w[i] * std::sin(t) * ring * (2 * kPi / n_phi);
    }
  }
  return sum;
}

}  // namespace

// A non-positive or non-finite wavelength leaves k_ at 0, which the gaussian-beam and corrugated
// cases refuse. power_ is set from the feed as given and replaced below for a Gaussian beam.
FeedField::FeedField(const Feed& feed, double Te, double wavelength)
    : feed_(feed),
      Te_(Te),
      k_(wavelength > 0 && std::isfinite(wavelength) ? 2 * kPi / wavelength : 0),
      power_(feed, Te) {
  reach_ = kPi;
  switch (feed.pattern) {
    case FeedPattern::cosq:
    case FeedPattern::gaussian:
      symmetric_ = true;
      break;
    case FeedPattern::gaussian_beam: {
      if (!(feed.waist > 0) || !std::isfinite(feed.waist) || !(k_ > 0)) {
        refused_ = "the Gaussian beam needs a positive waist and wavelength";
        break;
      }
      // theta0_ is the far-field divergence wavelength / (pi w0) and rayleigh_ the Rayleigh range
      // pi w0^2 / wavelength. The far taper T = -20/ln10 Te^2/theta0^2 dB makes FeedPower's g = -2
      // / theta0^2.
      theta0_ = wavelength / (kPi * feed.waist);
      rayleigh_ = kPi * feed.waist * feed.waist / wavelength;
      // Its far field: the gaussian pattern whose taper at Te is exp(-2 Te^2 / theta0^2).
      Feed far = feed;
      far.pattern = FeedPattern::gaussian;
      far.taper_dB = -20 / std::log(10.0) * Te * Te / (theta0_ * theta0_);
      power_ = FeedPower(far, Te);
      break;
    }
    case FeedPattern::corrugated: {
      const double ka = k_ * feed.horn_radius;
      if (!(feed.horn_radius > 0) || !std::isfinite(feed.horn_radius) || !(k_ > 0)) {
        refused_ = "the corrugated horn needs a positive radius and wavelength";
        break;
      }
      if (!(ka > kChi)) {
        refused_ = "the corrugated horn's radius is below its HE11 mode's cutoff (k a below 2.405)";
        break;
      }
      // The factor used by horn() in its E- and H-plane factors; it is real only above the cutoff,
      // so ka > chi must hold first.
      beta_ = std::sqrt(1 - (kChi / ka) * (kChi / ka));
      // A finite slant length selects the flared horn with its quadratic aperture phase alpha;
      // otherwise the closed form below is used.
      if (std::isfinite(feed.horn_slant)) {
        if (!(feed.horn_slant > 0)) {
          refused_ = "the corrugated horn's slant length is not positive";
          break;
        }
        // f(theta) = int_0^1 J0(chi s) exp(-j alpha s^2) J0(k a sin(theta) s) s ds over its value on the
        // axis, alpha = k a^2 / (2 L), on steps fine beside the pattern's 1 / (k a).
        const double alpha = k_ * feed.horn_radius * feed.horn_radius / (2 * feed.horn_slant);
        // The node count grows with ka + alpha: ka = 20 and alpha = 10 give 16 x 6 = 96 nodes.
        // Each g[i] already holds the weight, s, J0(chi s) and the phase, so each pattern sample
        // is one sum against J0(u s).
        const int nodes = 16 * static_cast<int>(std::ceil((ka + alpha) / 8 + 2));
        const QuadratureRule rule = gauss_legendre(nodes, 0, 1);
        std::vector<std::complex<double>> g(rule.x.size());
        for (std::size_t i = 0; i < g.size(); ++i)
          g[i] = rule.w[i] * rule.x[i] * std::cyl_bessel_j(0.0, kChi * rule.x[i]) *
                 std::polar(1.0, -alpha * rule.x[i] * rule.x[i]);
        // There are at least 720 steps, and more so that u advances at most 0.05 per step: ka = 40
        // gives 2514. The table spans theta from 0 to pi, and the absolute sine makes it symmetric
        // about 90 degrees.
        const int steps = std::max(720, static_cast<int>(std::ceil(kPi * ka / 0.05)));
        horn_step_ = kPi / steps;
        horn_f_.resize(steps + 1);
        for (int m = 0; m <= steps; ++m) {
          const double u = ka * std::abs(std::sin(m * horn_step_));
          std::complex<double> sum = 0;
          for (std::size_t i = 0; i < g.size(); ++i) sum += g[i] * std::cyl_bessel_j(0.0, u * rule.x[i]);
          horn_f_[m] = sum;
        }
        // Dividing by the axis value makes the table 1 at theta = 0.
        const std::complex<double> axis = horn_f_[0];
        for (std::complex<double>& f : horn_f_) f /= axis;
        // Its phase centre, placed at the feed point: fitted as a file's is (feed_table.hpp), on the cuts
        // its .cut file holds, so that the file read back finds it there.
        double sxx = 0, sxy = 0;
        int used = 0;
        // For each of four cuts, the phase of x + y is sampled every half degree until the power
        // falls below 0.1 of the axis value. It is unwrapped against the previous sample, and one
        // least-squares slope of phase against k cos theta is pooled over all cuts. horn() then
        // multiplies by exp(-j k d cos theta), which removes that slope.
        for (int az : {0, 45, 90, 135}) {
          std::vector<double> c, ph;
          for (int i = 0; i <= 360; ++i) {
            const double t = 0.5 * i * kPi / 180;
            const std::complex<double> z = horn(t, az * kPi / 180).x + horn(t, az * kPi / 180).y;
            if (!(std::norm(z) >= 0.1)) break;
            double a = std::arg(z);
            if (!ph.empty()) a += 2 * kPi * std::round((ph.back() - a) / (2 * kPi));
            c.push_back(k_ * std::cos(t)), ph.push_back(a);
          }
          if (c.size() < 2) continue;
          double mc = 0, mp = 0;
          for (std::size_t m = 0; m < c.size(); ++m) mc += c[m], mp += ph[m];
          mc /= static_cast<double>(c.size()), mp /= static_cast<double>(c.size());
          for (std::size_t m = 0; m < c.size(); ++m)
            sxx += (c[m] - mc) * (c[m] - mc), sxy += (c[m] - mc) * (ph[m] - mp);
          used += static_cast<int>(c.size());
        }
        // At least three samples with spread in k cos theta are needed; a non-finite result is
        // replaced by 0.
        if (used >= 3 && sxx > 0) phase_centre_ = sxy / sxx;
        if (!std::isfinite(phase_centre_)) phase_centre_ = 0;
      } else {
        // The closed form, J0(u) / (1 - (u/chi)^2) (chi J1(chi) / 2 over chi^2 at u = chi), on the same
        // steps.
        const int steps = std::max(720, static_cast<int>(std::ceil(kPi * ka / 0.05)));
        horn_step_ = kPi / steps;
        horn_f_.resize(steps + 1);
        for (int m = 0; m <= steps; ++m) {
          // At u = chi the denominator vanishes, so the limit of J0(u) / (chi^2 - u^2) is used
          // there, J1(chi) / (2 chi), by differentiating both numerator and denominator.
          const double u = ka * std::abs(std::sin(m * horn_step_)), d = kChi * kChi - u * u;
          horn_f_[m] = std::abs(u - kChi) < 1e-9 ? std::cyl_bessel_j(1.0, kChi) / (2 * kChi)
                                                 : std::cyl_bessel_j(0.0, u) / d;
        }
        const std::complex<double> axis = horn_f_[0];
        for (std::complex<double>& f : horn_f_) f /= axis;
      }
      break;
    }
    case FeedPattern::file: {
      if (!feed.table) {
        refused_ = "the feed's file holds no pattern";
        break;
      }
      reach_ = feed.table->theta_max();
      const double fit = feed.table->phase_centre_wavelengths() * wavelength;
      // An explicit finite phase_centre on the feed wins, then the table's fit in wavelengths
      // scaled by the wavelength, else 0.
      phase_centre_ = std::isfinite(feed.phase_centre) ? feed.phase_centre : std::isfinite(fit) ? fit : 0;
      if (!(Te <= reach_))
        refused_ = "the feed's file reaches theta = " + std::to_string(reach_ * 180 / kPi).substr(0, 7) +
                   " deg, short of the feed cone's edge Te = " + std::to_string(Te * 180 / kPi).substr(0, 7) +
                   " deg";
      break;
    }
  }
  // A refused feed skips the total power and measure().
  if (!refused_.empty()) return;
  // Symmetric patterns and the Gaussian beam integrate FeedPower's one-dimensional pattern; the
  // file uses its table; the corrugated horn integrates over the sphere with panels no wider than
  // 1/(ka) or one degree: ka = 100 gives 0.01 rad.
  if (symmetric_ || feed.pattern == FeedPattern::gaussian_beam) {
    total_ = power_.total_power();
  } else if (feed.pattern == FeedPattern::file) {
    total_ = feed.table->total_power();
  } else {
    const double panel = std::min(
        kPi / 180, feed.pattern == FeedPattern::corrugated ? 1 / (k_ * feed.horn_radius) : kPi / 180);
    total_ = sphere_integral([&](double t, double p) { return power(t, p); }, reach_, panel);
  }
  // A non-positive or non-finite total becomes NaN, so shares computed from it are NaN too.
  if (!(total_ > 0) || !std::isfinite(total_)) total_ = NAN;
  measure();
}

// The field is real and depends only on theta: the square root of the power pattern, with no
// phase.
FeedComponents FeedField::analytic(double theta, double phi) const {
  (void)phi;
  return polarised(feed_.polarisation, std::sqrt(power_.power(theta)));
}

FeedComponents FeedField::horn(double theta, double phi) const {
  const double ct = std::cos(theta);
  std::complex<double> f = on_steps(horn_f_, horn_step_, theta);
  if (phase_centre_ != 0) f *= std::polar(1.0, -k_ * phase_centre_ * std::cos(theta));
  // Both factors equal 1 on the axis. The cross-polar term sin cos (E - H) vanishes in the
  // principal planes and as b approaches 1.
  const double b = beta_, e_plane = (1 + b * ct) / (1 + b), h_plane = (b + ct) / (1 + b);
  // The x-polarised horn at azimuth p.
  const auto x_pol = [&](double p) -> FeedComponents {
    const double cp = std::cos(p), sp = std::sin(p);
    return {f * (cp * cp * e_plane + sp * sp * h_plane), f * (sp * cp * (e_plane - h_plane))};
  };
  // The y-polarised one: the x-polarised turned a quarter turn, (x, y) -> (-y, x) of its field a quarter
  // turn back.
  const auto y_pol = [&]() -> FeedComponents {
    const FeedComponents c = x_pol(phi - kPi / 2);
    return {-c.y, c.x};
  };
  const double r = std::sqrt(0.5);
  switch (feed_.polarisation) {
    case Polarisation::x:
      return x_pol(phi);
    case Polarisation::y:
      return y_pol();
    case Polarisation::rhc:
    case Polarisation::lhc: {
      const std::complex<double> j(0, feed_.polarisation == Polarisation::rhc ? -1.0 : 1.0);
      const FeedComponents a = x_pol(phi), c = y_pol();
      return {r * (a.x + j * c.x), r * (a.y + j * c.y)};
    }
  }
  return {};
}

FeedComponents FeedField::at(double theta, double phi, double r) const {
  switch (feed_.pattern) {
    case FeedPattern::cosq:
    case FeedPattern::gaussian:
      return analytic(theta, phi);
    case FeedPattern::gaussian_beam: {
      // With a finite r, spread2 is (w(r)/r)^2, since theta0 = w0/zr, and the amplitude is
      // w0/w(r). The curvature phase carries zr^2/(r^2 + zr^2) and the second term is -atan(zr/r).
      // Both vanish as r grows, so far away this equals analytic's exp(-theta^2/theta0^2).
      if (!std::isfinite(r) || !(k_ > 0)) return analytic(theta, phi);
      const double w0_r = feed_.waist / r, zr = rayleigh_;
      const double spread2 = theta0_ * theta0_ + w0_r * w0_r;
      const double amplitude = theta0_ / std::sqrt(spread2) * std::exp(-theta * theta / spread2);
      const double phase = k_ * r * theta * theta / 2 * (zr * zr / (r * r + zr * zr)) - std::atan(zr / r);
      return polarised(feed_.polarisation, std::polar(amplitude, phase));
    }
    case FeedPattern::corrugated:
      return horn(theta, phi);
    case FeedPattern::file: {
      FeedComponents c = feed_.table->at(theta, phi);
      if (k_ > 0 && phase_centre_ != 0) {
        const std::complex<double> shift = std::polar(1.0, -k_ * phase_centre_ * std::cos(theta));
        c.x *= shift, c.y *= shift;
      }
      return c;
    }
  }
  return {};
}

// It builds the same Ludwig-3 vectors as feed_polarisation, so x and y components become a field
// vector in the frame of u, v and w.
CVec3 FeedField::vector(Vec3 u, Vec3 v, Vec3 w, double theta, double phi, double r) const {
  const FeedComponents c = at(theta, phi, r);
  const double ct = std::cos(theta), st = std::sin(theta), cp = std::cos(phi), sp = std::sin(phi);
  const Vec3 theta_hat = ct * cp * u + ct * sp * v - st * w;
  const Vec3 phi_hat = -sp * u + cp * v;
  const Vec3 ex = cp * theta_hat - sp * phi_hat, ey = sp * theta_hat + cp * phi_hat;
  return {c.x * ex.x + c.y * ey.x, c.x * ex.y + c.y * ey.y, c.x * ex.z + c.y * ey.z};
}

// Returns NaN for a refused feed. The corrugated horn and the file integrate over the sphere, cut
// at reach_.
double FeedField::power_within(double theta) const {
  if (!refused_.empty()) return NAN;
  if (symmetric_ || feed_.pattern == FeedPattern::gaussian_beam) return power_.power_within(theta);
  const double panel = std::min(
      kPi / 180, feed_.pattern == FeedPattern::corrugated ? 1 / (k_ * feed_.horn_radius) : kPi / 180);
  return sphere_integral([&](double t, double p) { return power(t, p); }, std::min(theta, reach_), panel);
}

// Co- and cross-polar parts are taken against the unit polarisation of the field on the axis.
// Peaks are scanned over every ring, but the cross-polar maximum only within Te. The taper is the
// azimuth-averaged power at Te over the peak, and a cross-polar ratio below 1e-30 is reported as
// -300 dB.
void FeedField::measure() {
  // Over 0.25-degree rings (or finer for a large horn) and 72 azimuths, in the far field.
  const FeedComponents axis = at(0, 0);
  const double axis_norm = std::sqrt(std::norm(axis.x) + std::norm(axis.y));
  if (!(axis_norm > 0)) return;
  const std::complex<double> c1 = axis.x / axis_norm, c2 = axis.y / axis_norm;
  double step = kPi / 720;
  if (feed_.pattern == FeedPattern::corrugated) step = std::min(step, 0.05 / (k_ * feed_.horn_radius));
  // A file's peaks are its samples'; its rings are scanned over the cone only.
  const bool file = feed_.pattern == FeedPattern::file;
  // The step is 0.25 degrees or, for a horn, 0.05/(ka); a reach of pi gives 721 rings of 72
  // azimuths.
  const int rings = static_cast<int>(std::ceil((file ? Te_ : reach_) / step));
  double peak = 0, co_peak = 0, xpol = 0, edge = 0, last = 0;
  for (int i = 0; i <= rings; ++i) {
    const double t = std::min(file ? Te_ : reach_, i * step);
    for (int j = 0; j < 72; ++j) {
      const FeedComponents c = at(t, 2 * kPi * j / 72);
      const double co = std::norm(std::conj(c1) * c.x + std::conj(c2) * c.y),
                   cross = std::norm(-c2 * c.x + c1 * c.y);
      peak = std::max(peak, co + cross);
      co_peak = std::max(co_peak, co);
      if (t <= Te_) xpol = std::max(xpol, cross);
    }
  }
  for (int j = 0; j < 72; ++j) last += power(reach_, 2 * kPi * j / 72) / 72;
  if (file)
    peak = std::max(peak, feed_.table->peak_power()),
    co_peak = std::max(co_peak, feed_.table->co_peak_power());
  for (int j = 0; j < 72; ++j) edge += power(Te_, 2 * kPi * j / 72) / 72;
  if (symmetric_ || feed_.pattern == FeedPattern::gaussian_beam) peak = std::max(peak, power_.power(0));
  taper_dB_ = 10 * std::log10(edge / peak);
  xpol_dB_ = xpol / co_peak > 1e-30 ? 10 * std::log10(xpol / co_peak) : -300;
  // When the pattern stops short of pi, the power beyond it is estimated as the mean power at
  // reach_ times the solid angle past it, 2 pi (1 + cos reach_). At reach_ = 90 degrees that is 2
  // pi, and a cos^q pattern adds nothing because its power there is 0.
  if (reach_ < kPi - 1e-9) {
    const double beyond = last * 2 * kPi * (1 + std::cos(reach_));
    share_beyond_ = beyond / (total_ + beyond);
  }
}

// The disc is centred at the feed, perpendicular to axis. Point p is moved along +z by s into the
// disc's plane, since (p + s z - feed) . axis = 0, and shadows when that point lies within the
// radius. A disc behind p, a zero diameter or an axis with almost no z component never shadows.
// The test holds for an axis of any length.
bool feed_disc_shadows(Vec3 feed, Vec3 axis, double diameter, Vec3 p) {
  if (!(diameter > 0) || !(axis.z > 1e-12 || axis.z < -1e-12)) return false;
  const double s = dot(feed - p, axis) / axis.z;  // along +z from p to the disc's plane
  if (!(s > 0)) return false;
  const Vec3 across = p + Vec3{0, 0, s} - feed;
  return dot(across, across) < 0.25 * diameter * diameter;
}

}  // namespace reflsyn::model
