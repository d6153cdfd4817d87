// The feed's power pattern, its integrals and its Ludwig-3 polarisation.
#include "model/feed.hpp"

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

FeedPower::FeedPower(const Feed& feed, double Te) : feed_(feed), Te_(Te), q_(NAN), g_(NAN) {
  if (feed.pattern == FeedPattern::cosq)
    q_ = feed.taper_dB / (10 * std::log10(std::cos(Te)));
  else
    g_ = std::log(10.0) * feed.taper_dB / (10 * Te * Te);
}

double FeedPower::power(double theta) const {
  if (feed_.pattern == FeedPattern::cosq) {
    const double c = std::cos(theta);
    return c > 0 ? std::pow(c, q_) : 0;
  }
  return std::exp(g_ * theta * theta);
}

double FeedPower::power_within(double theta) const {
  // The pattern falls by T dB over Te, so panels a fraction of Te wide resolve it however narrow it is.
  const int panels = std::max(8, static_cast<int>(std::ceil(8 * theta / Te_)));
  const QuadratureRule rule = composite_gauss_legendre(16, std::min(panels, 256), 0, theta);
  double sum = 0;
  for (std::size_t i = 0; i < rule.x.size(); ++i) sum += rule.w[i] * power(rule.x[i]) * std::sin(rule.x[i]);
  return 2 * std::numbers::pi * sum;
}

double FeedPower::total_power() const {
  return power_within(feed_.pattern == FeedPattern::cosq ? std::numbers::pi / 2 : std::numbers::pi);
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
