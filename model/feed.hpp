// The feed: a rotationally symmetric power pattern about the feed axis and its polarisation.
//
// The pattern is fixed by its edge taper T (dB, negative) at the edge angle Te of the feed cone:
//   cosq      P(theta) = cos^q theta with q = T / (10 log10 cos Te), zero beyond 90 degrees
//   gaussian  P(theta) = 10^((T/10) (theta/Te)^2)
// both 1 on the axis. The field is sqrt(P) times a unit polarisation vector in Ludwig's third definition
// about the feed axis: for a feed polarised along the frame's u (in the plane of symmetry, "x") the
// co-polar vector is cos(phi) theta^ - sin(phi) phi^, across it ("y") sin(phi) theta^ + cos(phi) phi^, and a
// circular feed is (x -+ j y)/sqrt(2) (right hand with the minus sign, for exp(+j omega t) and the wave
// leaving the feed). Such a feed radiates no cross-polar field of its own.
//
// Angles in radians. Pure functions of their arguments; nothing here allocates.
#pragma once

#include <complex>
#include <optional>
#include <string_view>

#include "model/model.hpp"

namespace model {

enum class FeedPattern { cosq, gaussian };
enum class Polarisation { x, y, rhc, lhc };

struct Feed {
  FeedPattern pattern = FeedPattern::cosq;
  double taper_dB = -12;  // power at the cone's edge angle relative to the axis; negative
  Polarisation polarisation = Polarisation::x;
};

// "cosq" / "gaussian";  "x" / "y" / "rhc" / "lhc".  Unknown words give nullopt.
std::string_view pattern_text(FeedPattern);
std::string_view polarisation_text(Polarisation);
std::optional<FeedPattern> pattern_of(std::string_view);
std::optional<Polarisation> polarisation_of(std::string_view);

// A complex vector: the field of one ray.
struct CVec3 {
  std::complex<double> x, y, z;
};
inline CVec3 operator*(std::complex<double> s, const CVec3& a) {
  return {s * a.x, s * a.y, s * a.z};
}
inline std::complex<double> dot(Vec3 n, const CVec3& e) {
  return n.x * e.x + n.y * e.y + n.z * e.z;
}
// The field reflected by a perfect conductor of unit normal n: the tangential part reverses,
// the normal part stays, E_r = 2 (n.E) n - E.
CVec3 reflect_field(const CVec3& e, Vec3 n);

// The feed's power pattern over its cone.
class FeedPower {
 public:
  FeedPower(const Feed& feed, double Te);
  double power(double theta) const;  // relative power, 1 on the axis
  double q() const { return q_; }    // the cos^q exponent (NaN for a gaussian feed)
  // Power radiated within the polar angle theta of the axis, 2 pi \int_0^theta P sin, and in all. The
  // integral runs on panels over each of which the power falls by a fixed factor (no wider than a
  // sixteenth of a right angle, and for cos^q halving towards 90 degrees), with Te among their ends: it
  // resolves the pattern however narrow the cone (down to the last angle whose square is a normal number),
  // and stops where the power left is below 1e-30 of the axis's. The panels below Te are the first ones of
  // the whole, so the spillover efficiency never exceeds 1. NaN when the pattern is not a finite function (a
  // cone too narrow for its square to be represented).
  double power_within(double theta) const;
  double total_power() const;
  // The fraction of the feed's power inside its cone of half angle Te.
  double spillover_efficiency() const { return power_within(Te_) / total_power(); }

 private:
  double log_power(double theta) const;     // ln P(theta), -infinity where the pattern is zero
  double angle_at(double log_level) const;  // the polar angle where ln P falls to log_level (< 0)
  Feed feed_;
  double Te_, q_, g_;  // g: the gaussian's exponent factor ln(10) T / (10 Te^2)
  double reach_;       // the pattern's end: 90 degrees (cosq) or 180 degrees (gaussian)
};

// The feed's unit polarisation vector (Ludwig 3) for the direction at polar angle theta and azimuth phi
// about the axis w, with u the frame vector in the plane of symmetry and v = w x u.
CVec3 feed_polarisation(Polarisation, Vec3 u, Vec3 v, Vec3 w, double theta, double phi);

// The feed's own shadow: an opaque disc centred at the feed point, perpendicular to the feed axis.
//
// The diameter of the corrugated horn whose fundamental Gaussian mode gives the feed's taper at Te: the
// mode's far field falls as exp(-2 (theta / theta0)^2) in power with theta0 = lambda / (pi w0), and its waist
// is w0 = 0.644 times the horn's aperture radius. NaN when the taper or the angle make no such horn.
double horn_diameter(const Feed& feed, double Te, double wavelength);
// Whether the beam line from the point p along +z (main-reflector frame) crosses the disc of the given
// diameter centred at `feed` and perpendicular to the unit vector `axis`. A disc seen edge-on shadows no
// area; a diameter of zero shadows nothing.
bool feed_disc_shadows(Vec3 feed, Vec3 axis, double diameter, Vec3 p);

}  // namespace model
