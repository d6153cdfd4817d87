// The aperture field of a reflector antenna by geometric optics.
//
// Rays leave the feed over its cone (half angle Te about the feed axis) on a polar grid: Gauss-Legendre
// nodes in the polar angle theta, equal steps in the azimuth phi. Each ray is traced through the reflectors
// to the aperture plane z = 0 of the main-reflector frame, and there it gives
//  - its point (x, y), taken relative to the aperture's centre (height H on the plane of symmetry);
//  - its amplitude from the conservation of power in a ray tube: the feed's power P(theta, phi) dOmega in a
//    solid angle equals |E|^2 dA in the area it maps to, so |E|^2 = P / J with J = dA/dOmega, the tube's
//    spreading, found by central differences of neighbouring rays (the Gaussian beam's P at the distance of
//    the ray's first reflection);
//  - its phase exp(-j k (path - path on the axis)) from the optical path (constant for an exact design),
//    and the feed's own phase where it has one (a file's, a horn's, the Gaussian beam's);
//  - its polarisation, the feed's Ludwig-3 field (feed.hpp) carried through every reflection by E_r = 2 (n.E)
//  n - E
//    (a perfect conductor reverses the tangential field), split into co- and cross-polar parts against the
//    polarisation the feed axis's own ray arrives with.
// The samples integrate over the aperture: sum of w f approximates the integral of f dA. The shadow of the
// subreflector is cut out exactly along each azimuth: its edges are found by bisection and the shadowed
// stretch is integrated again with its own nodes, entered with negated weights, so sums over all samples
// are integrals over the lit aperture and sums over the first `unblocked` samples over the whole of it.
//
// Lengths in the antenna's unit, angles in radians. Pure: nothing is cached between calls.
#pragma once

#include <complex>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "model/feed.hpp"
#include "model/model.hpp"

namespace reflsyn::model {

// One ray from the feed through the reflectors to the aperture plane z = 0.
struct OpticalRay {
  int reflections = 0;
  Vec3 normals[2];   // unit normals of the surfaces met, in order
  Vec3 aperture;     // the point where the ray crosses z = 0 after its last reflection
  Vec3 out;          // unit direction after the last reflection
  double path = 0;   // optical path from the feed to the aperture point
  double first = 0;  // distance from the feed to the first reflection
  Vec3 leaves;       // the unit direction the ray leaves the feed in (a moved feed's: not the one asked)
};

// What the aperture field needs of a reflector system, seen from its feed.
class Optics {
 public:
  virtual ~Optics() = default;
  virtual Vec3 feed_axis() const = 0;
  virtual double Te() const = 0;        // half angle of the feed cone that the reflectors are rimmed by
  virtual double Dm() const = 0;        // diameter of the projected aperture
  virtual double centre_x() const = 0;  // height of its centre, on the plane of symmetry
  // The ray along the unit direction dir; false when it misses a reflector.
  virtual bool trace(Vec3 dir, OpticalRay& ray) const = 0;
  // Whether the beam line through (x, y) along +z is stopped before it leaves the antenna.
  virtual bool shadowed(double x, double y) const = 0;
  // Whether the feed stands off the point the directions are taken from: each traced ray then says the
  // direction it leaves the feed in (OpticalRay::leaves), which gives it the feed's field, and the ray
  // tube's turn of those directions the feed's solid angle it carries.
  virtual bool feed_moved() const { return false; }
};

// The Dragonian (or any dual-reflector) antenna of the model. The beam is shadowed by the rimmed
// subreflector (unless subreflector_shadows is false) and by the feed's disc of the given diameter
// (feed.hpp; 0: the feed is a point and shadows nothing).
//
// A feed_offset (main-reflector frame) moves the feed off its design point, its pointing kept. The
// directions asked are still those of the design's feed cone: each names the point M where the design
// point's ray along it meets the main reflector, so the aperture is the design's, its rim the main
// reflector's own. The ray traced is the moved feed's ray to M: it leaves the moved phase centre and is
// reflected by the conic and by the paraboloid at M, each by the law of reflection on the exact surface
// (found by Newton's chord method on the point it lands at, to 1e-13 of the size). From M its field is
// carried to the aperture plane along +z, as the aperture-field method projects the reflector's field
// (Rusch and Potter, Analysis of Reflector Antennas, 1970): its phase is the true path from the moved feed
// to M plus M's depth below the plane, the phase the main reflector's currents give the far field near the
// axis, holding the scan's linear phase, the coma and the defocus. (Carried on along its own tilted
// direction, over the hundreds of wavelengths between the reflector and the plane, a defocused ray tube
// would spread its aperture by a share of the offset, a change of the axial field that ray optics gets
// wrong at first order.) The feed lights each ray with its pattern in the ray's own direction, over the
// solid angle the ray tube takes of it. A ray that passes the subreflector's rim (outside the design's
// feed cone) is lost, so both rims are the design's own and the spillover is the moved feed's power that
// meets both reflectors. The rim's cut falls between the grid's nodes: on a 100-wavelength design with its
// feed moved a few wavelengths the efficiencies err by some 0.01 dB for it, a tenth of that on a grid of
// twice the nodes. The feed's disc moves with the feed. A zero offset is the design's feed, traced exactly as
// without one.
class DualReflector final : public Optics {
 public:
  explicit DualReflector(const Antenna& antenna, double feed_diameter = 0, bool subreflector_shadows = true,
                         Vec3 feed_offset = {})
      : antenna_(antenna),
        feed_diameter_(feed_diameter),
        subreflector_shadows_(subreflector_shadows),
        offset_(feed_offset),
        moved_(feed_offset.x != 0 || feed_offset.y != 0 || feed_offset.z != 0) {}
  Vec3 feed_axis() const override { return antenna_.feed_axis(); }
  double Te() const override { return antenna_.Te(); }
  double Dm() const override { return antenna_.Dm(); }
  double centre_x() const override { return antenna_.H(); }
  bool trace(Vec3 dir, OpticalRay& ray) const override;
  bool shadowed(double x, double y) const override;
  bool feed_moved() const override { return moved_; }

 private:
  bool moved_ray(Vec3 dir, RayPath& p) const;
  const Antenna& antenna_;
  double feed_diameter_;
  bool subreflector_shadows_;
  Vec3 offset_;
  bool moved_;
};

// Why the feed cannot be moved by `offset` (main-reflector frame), or empty: an offset not finite, or one
// that puts the feed on or behind the subreflector (the conic met along the move within its length).
std::string feed_offset_refused(const Antenna&, Vec3 offset);

// A single offset paraboloid of focal length F fed from its focus Fo, the feed axis along the main-reflector
// angle To, rimmed by the feed cone of half angle Te: the reference that shows what the second reflector of
// a Dragonian antenna cancels. Its aperture is the circle between the heights -2F tan((To +- Te)/2).
class OffsetParaboloid final : public Optics {
 public:
  OffsetParaboloid(double F, double To, double Te);
  Vec3 feed_axis() const override { return axis_; }
  double Te() const override { return Te_; }
  double Dm() const override { return Dm_; }
  double centre_x() const override { return centre_; }
  bool trace(Vec3 dir, OpticalRay& ray) const override;
  bool shadowed(double, double) const override { return false; }

 private:
  double F_, Te_, Dm_, centre_;
  Vec3 axis_;
};

struct ApertureSample {
  double x = 0, y = 0;  // point in the aperture plane, relative to the aperture's centre
  double w = 0;         // area weight (negated for the shadow's samples)
  std::complex<double> co, cross;
};

struct ApertureField {
  std::vector<ApertureSample> samples;
  std::size_t unblocked = 0;  // samples[0, unblocked) cover the aperture as if nothing shadowed it
  double area = 0;         // the traced aperture's area, sum of the unblocked weights: pi Dm^2 / 4 when the
                           // rays fill the circle of diameter Dm, as they do in every consistent design
  double Dm = NAN;         // the design's aperture diameter (Optics::Dm): the efficiencies are referred to
                           // pi Dm^2 / 4, as physical optics refers them, or to the traced area if larger
  double spillover = 0;    // fraction of the feed's power inside its cone that reaches the aperture
  double total_power = 0;  // the feed's whole power, in the units of sum w |E|^2
  double path_error = 0;   // largest |path - path on the axis| over the traced rays
  int missed = 0;          // rays of the grid that missed a reflector (they carry no field)
  bool valid = false;      // the axis ray reached the aperture and the totals are finite
};

struct ApertureGrid {
  int n_theta = 24;  // Gauss-Legendre nodes in the polar angle over [0, Te]
  int n_phi = 48;    // equal steps in azimuth
};

// Asked by the long loops of an analysis, once per azimuth of an aperture grid or of a far-field grid (a few
// milliseconds apart at the most): true stops the work, which then gives no result. Once it has answered
// true it answers true again. Empty: never asked.
using Interrupted = std::function<bool()>;

// The aperture field of `optics` lit by `feed` at the wavelength (infinite: the phase is not kept). An
// interrupted field is not valid.
ApertureField aperture_field(const Optics& optics, const Feed& feed, double wavelength,
                             ApertureGrid grid = {}, const Interrupted& interrupted = {});

// A circular aperture of diameter D lit by the real amplitude profile(r / (D/2)), co-polar only: the
// textbook apertures the far-field sums are checked on. Gauss-Legendre in the radius, equal steps in azimuth.
ApertureField circular_aperture(double D, const std::function<double(double)>& profile, int n_r, int n_psi);

}  // namespace reflsyn::model
