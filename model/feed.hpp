// The feed: its complex vector far field about the feed axis, its polarisation and its shadow.
//
// Five feeds. Two are rotationally symmetric power patterns fixed by their edge taper T (dB, negative) at
// the edge angle Te of the feed cone:
//   cosq           P(theta) = cos^q theta with q = T / (10 log10 cos Te), zero beyond 90 degrees
//   gaussian       P(theta) = 10^((T/10) (theta/Te)^2)
// both 1 on the axis, their field sqrt(P) times a unit polarisation vector in Ludwig's third definition
// about the feed axis: for a feed polarised along the frame's u (in the plane of symmetry, "x") the
// co-polar vector is cos(phi) theta^ - sin(phi) phi^, across it ("y") sin(phi) theta^ + cos(phi) phi^, and a
// circular feed is (x -+ j y)/sqrt(2) (right hand with the minus sign, for exp(+j omega t) and the wave
// leaving the feed). Such a feed radiates no cross-polar field of its own. Three more have a shape of their
// own, the taper at Te following from it:
//   gaussian_beam  the fundamental Gaussian beam with its waist w0 at the feed point, evaluated at the
//                  actual distance r: on the sphere of radius r about the waist its field is
//                  (theta0/theta_r) exp(-(theta/theta_r)^2) exp(j (k r theta^2 / 2) zR^2 / (r^2 + zR^2))
//                  exp(-j atan(zR / r)) times the spherical wave e^{-j k r}/r, with theta0 = lambda/(pi w0),
//                  zR = pi w0^2 / lambda (the Rayleigh length) and theta_r^2 = theta0^2 + (w0/r)^2: the
//                  paraxial beam's radius w(r)/r, its phase-front curvature 1/R(r) and its Gouy phase, the
//                  transverse distance taken along the sphere. Far away (r >> zR) it is the gaussian
//                  pattern with theta0 = Te sqrt(-20 / (T ln 10)); its power on each sphere is the same to
//                  the paraxial order.
//   corrugated     the far field of a corrugated horn of aperture radius a lit by the balanced hybrid
//                  mode HE11, E = J0(chi rho / a) x^ with chi = 2.405 (J0's first zero) and, given the
//                  horn's slant length L, the aperture's quadratic phase exp(-j k rho^2 / (2 L)):
//                  E_theta = cos(phi) (1 + beta/k cos theta) f(theta), E_phi = -sin(phi) (beta/k + cos theta)
//                  f(theta) (the aperture's magnetic current and its electric current beta/k as strong, the
//                  mode's wave impedance), f the aperture's Hankel transform (J0(u) / (1 - (u/chi)^2) without
//                  the phase error, u = k a sin theta) and beta/k = sqrt(1 - (chi / k a)^2) the mode's
//                  propagation: the E- and H-planes differ slightly and the 45-degree planes carry a weak
//                  cross-polar lobe. Its phase centre (with a phase error, behind the aperture: the
//                  least-squares fit of the phase over the -10 dB beam by a constant plus k z cos theta) is
//                  placed at the feed point; without one, the aperture's centre.
//   file           a tabulated far field (feed_table.hpp), used as it is: its co- and cross-polar parts,
//                  its phase referred to its phase centre on the axis (fitted from the file's phase, or
//                  given), placed at the feed point; zero beyond the file's reach.
// FeedField gives each of them as complex Ludwig-3 components about the frame's x and y; FeedPower the
// first two's power integrals, exactly as they have always been computed.
//
// Angles in radians, lengths in the antenna's unit. Pure functions of their arguments; FeedField holds
// only what its constructor computed, and is safe on any number of threads.
#pragma once

#include <complex>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/feed_table.hpp"
#include "model/model.hpp"

namespace reflsyn::model {

enum class FeedPattern { cosq, gaussian, gaussian_beam, corrugated, file };
enum class Polarisation { x, y, rhc, lhc };

struct Feed {
  FeedPattern pattern = FeedPattern::cosq;
  double taper_dB = -12;  // cosq, gaussian: power at the cone's edge angle relative to the axis; negative
  Polarisation polarisation = Polarisation::x;  // all but the file's, which carries its own
  double waist = NAN;                           // gaussian_beam: the waist radius w0
  double horn_radius = NAN;                     // corrugated: the aperture radius a
  double horn_slant = INFINITY;                 // corrugated: the slant length L (infinite: no phase error)
  std::shared_ptr<const FeedTable> table = nullptr;  // file
  double phase_centre = NAN;  // file: its phase centre along the axis, from its origin (NaN: the fit)
};

// "cosq" / "gaussian" / "gaussian-beam" / "corrugated" / "file";  "x" / "y" / "rhc" / "lhc".  Unknown
// words give nullopt ("file" among them: a file feed is made from its file).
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

// A feed's field, any of the five: complex Ludwig-3 components about the frame's x and y in the direction
// (theta, phi) of the feed's frame (z its axis, x in the plane of symmetry), at the distance r from the feed
// point (infinite: the far field; only the Gaussian beam depends on it), e^{-j k r}/r taken out. Their
// scale: 1 on the axis for the analytic feeds (power P(theta)), the file's own otherwise; every use
// divides by total_power().
class FeedField {
 public:
  // The feed for the cone of half angle Te (which fixes the taper of cosq and gaussian) at the wavelength.
  FeedField(const Feed& feed, double Te, double wavelength);
  const Feed& feed() const { return feed_; }
  // cosq and gaussian: the power pattern their analyses have always used (null for the others).
  const FeedPower* symmetric() const { return symmetric_ ? &power_ : nullptr; }
  FeedComponents at(double theta, double phi, double r = INFINITY) const;
  double power(double theta, double phi, double r = INFINITY) const {
    const FeedComponents c = at(theta, phi, r);
    return std::norm(c.x) + std::norm(c.y);
  }
  // The field as a vector of the main-reflector frame, the feed's frame given by its unit vectors.
  CVec3 vector(Vec3 u, Vec3 v, Vec3 w, double theta, double phi, double r = INFINITY) const;
  // The far field's power over the whole sphere, and within the cone of half angle theta of the axis
  // (a file's beyond its reach counted zero). NaN when not a positive finite number.
  double total_power() const { return total_; }
  double power_within(double theta) const;
  double spillover_efficiency() const { return power_within(Te_) / total_; }
  // The far field's mean power at Te over the azimuths relative to its peak, in dB; its own cross-polar
  // peak within Te (orthogonal to its polarisation on the axis) relative to its co-polar peak, in dB
  // (-300 for a purely polarised feed).
  double taper_dB() const { return taper_dB_; }
  double xpol_dB() const { return xpol_dB_; }
  // The phase centre along the axis, length unit: a file's from its origin, a corrugated horn's from its
  // aperture's centre (0 for the other feeds); the analyses place it at the feed point.
  double phase_centre() const { return phase_centre_; }
  // A file's reach (180 degrees for the other feeds) and the share of the power inside it at the least
  // if the field beyond stayed at the level of the file's last angles (1 when it reaches 180 degrees).
  double reach() const { return reach_; }
  double share_inside() const { return 1 - share_beyond_; }
  double share_beyond() const { return share_beyond_; }  // 1 - share_inside(), without the cancellation
  // Why the feed cannot be used with this cone and wavelength (empty: it can).
  const std::string& refused() const { return refused_; }

 private:
  FeedComponents analytic(double theta, double phi) const;  // cosq, gaussian, the beam's far field
  FeedComponents horn(double theta, double phi) const;
  void measure();

  Feed feed_;
  double Te_, k_;
  bool symmetric_ = false;
  FeedPower power_;
  double theta0_ = NAN, rayleigh_ = NAN;      // gaussian_beam
  double beta_ = NAN, horn_step_ = 0;         // corrugated: beta/k and the table's step
  std::vector<std::complex<double>> horn_f_;  // corrugated: f(theta) on equal steps over [0, pi], f(0) = 1
  double total_ = NAN, taper_dB_ = NAN, xpol_dB_ = NAN, phase_centre_ = 0, reach_ = NAN, share_beyond_ = 0;
  std::string refused_;
};

// The feed's unit polarisation vector (Ludwig 3) for the direction at polar angle theta and azimuth phi
// about the axis w, with u the frame vector in the plane of symmetry and v = w x u.
CVec3 feed_polarisation(Polarisation, Vec3 u, Vec3 v, Vec3 w, double theta, double phi);

// The feed's own shadow: an opaque disc centred at the feed point, perpendicular to the feed axis.
//
// The diameter of the corrugated horn whose fundamental Gaussian mode gives the feed's taper at Te: the
// mode's far field falls as exp(-2 (theta / theta0)^2) in power with theta0 = lambda / (pi w0), and its waist
// is w0 = 0.644 times the horn's aperture radius. NaN when the taper or the angle make no such horn. The
// corrugated feed's disc is its own aperture, 2a; the Gaussian beam's the horn of its waist; a file's the
// horn of its measured taper at Te.
double horn_diameter(const Feed& feed, double Te, double wavelength);
// Whether the beam line from the point p along +z (main-reflector frame) crosses the disc of the given
// diameter centred at `feed` and perpendicular to the unit vector `axis`. A disc seen edge-on shadows no
// area; a diameter of zero shadows nothing.
bool feed_disc_shadows(Vec3 feed, Vec3 axis, double diameter, Vec3 p);

}  // namespace reflsyn::model
