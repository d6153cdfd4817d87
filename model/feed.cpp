// The feed's power pattern, its integrals and its Ludwig-3 polarisation.
#include "model/feed.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "model/quadrature.hpp"

namespace model {

namespace {

constexpr std::string_view pattern_names[] = {"cosq", "gaussian"};
constexpr std::string_view polarisation_names[] = {"x", "y", "rhc", "lhc"};

}  // namespace

std::string_view pattern_text(FeedPattern p) {
  return pattern_names[static_cast<int>(p)];
}
std::string_view polarisation_text(Polarisation p) {
  return polarisation_names[static_cast<int>(p)];
}
std::optional<FeedPattern> pattern_of(std::string_view s) {
  for (int i = 0; i < 2; ++i)
    if (s == pattern_names[i]) return static_cast<FeedPattern>(i);
  return std::nullopt;
}
std::optional<Polarisation> polarisation_of(std::string_view s) {
  for (int i = 0; i < 4; ++i)
    if (s == polarisation_names[i]) return static_cast<Polarisation>(i);
  return std::nullopt;
}

CVec3 reflect_field(const CVec3& e, Vec3 n) {
  const std::complex<double> twice_normal = 2.0 * dot(n, e);
  return {twice_normal * n.x - e.x, twice_normal * n.y - e.y, twice_normal * n.z - e.z};
}

namespace {

// ln cos theta without the cancellation of cos near 1: ln(1 - 2 sin^2(theta/2)).
double log_cos(double theta) {
  const double s = std::sin(theta / 2);
  return std::log1p(-2 * s * s);
}

// The 16-point Gauss-Legendre rule on [0, 1], the rule of every panel of the feed's integrals.
struct UnitRule {
  double x[16], w[16];
  UnitRule() {
    const QuadratureRule r = gauss_legendre(16, 0, 1);
    for (int i = 0; i < 16; ++i) x[i] = r.x[i], w[i] = r.w[i];
  }
};

}  // namespace

FeedPower::FeedPower(const Feed& feed, double Te) : feed_(feed), Te_(Te), q_(NAN), g_(NAN), reach_(0) {
  if (feed.pattern == FeedPattern::cosq) {
    q_ = feed.taper_dB * std::log(10.0) / 10 / log_cos(Te);
    reach_ = std::numbers::pi / 2;
  } else {
    g_ = std::log(10.0) * feed.taper_dB / (10 * Te * Te);
    reach_ = std::numbers::pi;
  }
}

double FeedPower::log_power(double theta) const {
  if (feed_.pattern == FeedPattern::cosq) return theta < reach_ ? q_ * log_cos(theta) : -INFINITY;
  return g_ * theta * theta;
}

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
    double b = std::min({end, a + widest, angle_at(std::min(log_power(a), 0.0) - drop)});
    // cos^q falls to zero at 90 degrees like a power of the distance: panels halve towards it.
    if (feed_.pattern == FeedPattern::cosq) b = std::min(b, a + (reach_ - a) / 2);
    if (a < Te_) b = std::min(b, Te_);
    if (!(b > a)) b = std::min(end, a + widest);  // an angle that rounds back to a
    for (int i = 0; i < 16; ++i) {
      const double t = a + (b - a) * unit.x[i];
      sum += (b - a) * unit.w[i] * power(t) * std::sin(t);
    }
    a = b;
  }
  return 2 * std::numbers::pi * sum;
}

double FeedPower::total_power() const {
  return power_within(reach_);
}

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

double horn_diameter(const Feed& feed, double Te, double wavelength) {
  // 10 log10 exp(-2 Te^2 / theta0^2) = T.
  const double T = feed.taper_dB;
  if (!(T < 0) || !(Te > 0) || !(wavelength > 0)) return NAN;
  const double theta0 = Te * std::sqrt(-20 / (T * std::log(10.0)));
  const double waist = wavelength / (std::numbers::pi * theta0);
  return 2 * waist / 0.644;
}

bool feed_disc_shadows(Vec3 feed, Vec3 axis, double diameter, Vec3 p) {
  if (!(diameter > 0) || !(axis.z > 1e-12 || axis.z < -1e-12)) return false;
  const double s = dot(feed - p, axis) / axis.z;  // along +z from p to the disc's plane
  if (!(s > 0)) return false;
  const Vec3 across = p + Vec3{0, 0, s} - feed;
  return dot(across, across) < 0.25 * diameter * diameter;
}

}  // namespace model
