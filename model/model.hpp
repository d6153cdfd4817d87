// The exact antenna of a design record, in three dimensions and double precision.
//
// Main-reflector frame: origin at the paraboloid's focus Fo, plane of symmetry y = 0, x the height above the
// paraboloid's axis, z along the axis; the direction at main-reflector angle t is (-sin t, 0, -cos t). The
// paraboloid of focal length F is x^2 + y^2 = 4F(z + F) (vertex at z = -F); rays from Fo leave it along +z.
// Qo lies at the offset angle To (negative), height H = 2F tan(-To/2). The subreflector is a conic with foci
// Fo and the feed point, the feed at 2C from Fo along the angle Beta. Subreflector frame: x' = (cos Beta, 0,
// -sin Beta), y' = y, z' = (sin Beta, 0, cos Beta); the feed at z' = -2C. The feed axis at rotation Tp points
// along (sin Tp, 0, cos Tp) (Tp measured from +z, opposite sense to main-reflector angles).
//
// Lengths are in the user's unit, angles in radians. Nothing here throws, the trace never allocates, and
// there is no global or static mutable state: every result is a pure function of the record.
//
// Nothing assumes the focal properties of the surfaces: each ray is intersected with each surface and
// reflected by the law of reflection on its normal; the tests check the focal properties on the traced rays.
#pragma once

#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "geometry/geometry.hpp"

namespace reflsyn::model {

struct Vec3 {
  double x = 0, y = 0, z = 0;
  bool finite() const { return std::isfinite(x) && std::isfinite(y) && std::isfinite(z); }
};
inline Vec3 operator+(Vec3 a, Vec3 b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline Vec3 operator-(Vec3 a, Vec3 b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline Vec3 operator-(Vec3 a) {
  return {-a.x, -a.y, -a.z};
}
inline Vec3 operator*(double s, Vec3 a) {
  return {s * a.x, s * a.y, s * a.z};
}
inline Vec3 operator*(Vec3 a, double s) {
  return s * a;
}
inline double dot(Vec3 a, Vec3 b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline Vec3 cross(Vec3 a, Vec3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double norm(Vec3 a) {
  return std::sqrt(dot(a, a));
}
inline Vec3 unit(Vec3 a) {
  return (1 / norm(a)) * a;
}

// Mirror reflection of the direction d on a surface of normal n (any length, either sense).
Vec3 reflect(Vec3 d, Vec3 n);

// The design record as the design formulas (reflsyn::geometry::solve) leave it (signed e, a, C exactly as
// computed): feed point = -2C (sin Beta, 0, cos Beta). The subreflector surface is the conic with foci Fo and
// the feed:
//  - hyperboloid (|e| > 1): the branch z' = -C - a sqrt(1 + x'^2/(C^2 - a^2)) (with C > 0: a > 0 the branch
//    nearer the feed, a < 0 the branch nearer Fo, the classical offset Cassegrain). A record with C < 0,
//    as the formulas of options 2 and 3 write a classical Cassegrain, is the same antenna written from the
//    far side: it is read as C' = -C, e' = -e, a' = a and Beta' = Beta + 180 degrees (the feed point does
//    not move), so every option's record of one antenna traces that antenna;
//  - ellipsoid (|e| < 1): the whole ellipsoid with foci Fo and the feed and semi-major axis |a| (the feed is
//    inside it, so every feed ray meets it once); the rimmed reflector is the part inside the feed cone.
struct Record {
  double Dm = 0, F = 0, Lm = 0, Ls = 0, Te = 0, To = 0, Tp = 0, H = 0, e = 0, a = 0, C = 0, Beta = 0;
};
Record record_of(const reflsyn::geometry::Design&);  // float record -> double, nothing else changed
bool finite(const Record&);                          // every value of the record is a finite number

enum class Kind { hyperboloid_near_feed, hyperboloid_near_Fo, ellipsoid };
// "hyperboloid, branch nearer the feed" / "hyperboloid, branch nearer Fo" / "ellipsoid"
std::string_view kind_text(Kind);

// A finding about a design: a stable code and one sentence with its figures.
struct Finding {
  std::string code;
  std::string message;
};
// Every code a finding can have, in the order a design's findings are listed.
inline constexpr std::string_view kFindingCodes[] = {
    "blocked",         "feed-in-beam", "offset-not-negative", "no-hyperboloid",
    "negative-length", "rim-formula",  "ray-misses",          "not-finite"};

// One ray from the feed, as far as it went. Normals are unit, pointing to the side the ray comes from.
struct RayPath {
  bool at_sub = false, at_main = false;
  Vec3 feed, dir;  // start and unit direction
  Vec3 sub_hit, sub_normal, sub_out;
  Vec3 main_hit, main_normal, main_out;
  double path = 0;  // optical path feed -> sub -> main -> the plane z = 0 (the aperture plane through Fo)
};

struct Measures;

class Antenna {
 public:
  // Builds the surfaces of a record; nullopt (and findings saying why) when it cannot be built: a value not
  // finite, F or Dm not positive, Te not between 0 and 90 degrees, or e and a that make no conic (a or C
  // zero, |e| = 1). The paraboloid, the feed and its axis, Qo (above H) and Po (where the central ray meets
  // the subreflector, NaN if it misses) are those of the record, whatever relations between them fail.
  static std::optional<Antenna> build(const Record&, std::vector<Finding>* why = nullptr);

  Kind kind() const { return kind_; }
  double e() const { return e_; }  // e, a and C: the positive numbers of the geometry
  double a() const { return a_; }
  double C() const { return C_; }
  Vec3 feed() const { return feed_; }
  Vec3 feed_axis() const { return axis_; }
  Vec3 Po() const { return Po_; }
  Vec3 Qo() const { return Qo_; }
  double F() const { return F_; }
  double Te() const { return Te_; }
  double Dm() const { return Dm_; }
  double H() const { return H_; }
  double Beta() const { return beta_; }
  double Tp() const { return Tp_; }

  RayPath trace(Vec3 dir) const;  // any unit direction from the feed
  // The ray from any point `from` (a feed moved off its focus) along the unit direction dir: the conic's
  // branch met first, then the paraboloid, each by the law of reflection, the path running on to z = 0.
  // The surfaces are the whole conic branch and paraboloid, not cut at their rims.
  RayPath trace_from(Vec3 from, Vec3 dir) const;
  RayPath trace(double theta, double phi) const;  // polar angle theta from the feed axis, azimuth phi about
                                                  // it: phi = 0 is the ray at feed rotation Tp + theta in the
                                                  // plane of symmetry, phi = pi the ray at Tp - theta, and
                                                  // phi = pi/2 leans towards +y
  Vec3 feed_ray(double theta, double phi) const;  // the unit direction trace(theta, phi) follows
  Vec3 main_point(double x, double y) const;      // the paraboloid point above (x, y)
  Vec3 main_normal(Vec3 p) const;                 // unit, towards the focus side (+z at the vertex)
  Vec3 sub_normal(Vec3 p) const;                  // unit, towards the side the feed's rays come from
  std::optional<Vec3> sub_point(Vec3 dir) const;  // where the feed ray along dir meets the subreflector
  bool in_feed_cone(Vec3 p) const;                // inside the cone of half angle Te about the feed axis
  bool shadowed(double x, double y) const;        // the beam line through (x, y, .) along +z from the
                                                  // paraboloid meets the rimmed subreflector (the feed is a
                                                  // point: it shadows no area)
  std::vector<Vec3> sub_rim(int n) const;         // rim of the rimmed subreflector: feed cone ∩ conic, at n
                                                  // azimuths phi = 2 pi i / n (rays that miss are left out)
  std::vector<Vec3> main_rim(int n) const;  // paraboloid points above the circle of diameter Dm around H
  bool rim_closed() const;                  // every ray of the feed cone meets the subreflector
  // Least and greatest of l . P over the rimmed subreflector (main frame, P from Fo), l any main-frame
  // vector: from the rim and from the conic's points inside it where its normal is along l, in closed
  // form. NaN when the rim is not closed (some ray of the feed cone misses the subreflector).
  std::array<double, 2> sub_extent(Vec3 l) const;

  // Subreflector frame (origin at Fo) to the main frame and back; a rotation, so it turns directions alike.
  Vec3 to_main(Vec3 s) const;
  Vec3 to_sub(Vec3 p) const;

 private:
  friend Measures measure(const Record&, bool);
  Antenna() = default;
  Vec3 sub_gradient(Vec3 p) const;
  double feed_distance(Vec3 dir) const;  // feed to subreflector along dir; NaN if it misses
  int sub_crossings(Vec3 p, Vec3 d, double (&s)[2]) const;  // the line p + s d meets the branch, s increasing
  std::optional<double> main_distance(Vec3 p, Vec3 d) const;
  // The ray from `from` along dir, r along it to the subreflector, reflected on to the main reflector.
  RayPath trace_on(Vec3 from, Vec3 dir, double r) const;
  bool on_branch(Vec3 sub_frame_point) const;
  std::array<double, 2> rim_range(
      Vec3 l) const;  // extremes of l . P over the rim (l in the subreflector frame)
  std::array<double, 2> patch_range(Vec3 l) const;  // the same over the rimmed subreflector
  double blocked_fraction(double centre, double diameter) const;

  Kind kind_ = Kind::hyperboloid_near_feed;
  double Dm_ = 0, F_ = 0, Te_ = 0, Tp_ = 0, H_ = 0, beta_ = 0;
  double e_ = 0, a_ = 0, C_ = 0;            // positive geometry numbers
  double as_ = 0, Cs_ = 0, k_ = 0, g_ = 0;  // signed a and C of the branch formula, C^2 - a^2, the focal g
  double cb_ = 1, sb_ = 0;                  // cos and sin of Beta
  double cts_ = 1, sts_ = 0;                // cos and sin of Ts = Tp - Beta
  double cte_ = 1;                          // cos Te
  Vec3 feed_, axis_, Po_, Qo_;
  Vec3 u_, v_;  // unit vectors across the feed axis: u in the plane of symmetry (towards Tp + theta), v = +y
};

// Everything the check reports, at the true edges: those of the rays at Tp +- Te in the plane of symmetry.
struct Measures {
  Kind kind = Kind::hyperboloid_near_feed;  // from the record's e (meaningless when e is not finite)
  double e = NAN, a = NAN;                  // positive geometry numbers
  double Tu = NAN, Tl = NAN;  // angles (radians) under which Fo sees the upper and the lower edge ray's
                              // paraboloid point
  double aperture = NAN, aperture_centre = NAN;  // traced aperture diameter and the height of its centre
  // The rim seen along the subreflector axis, an ellipse: the subreflector point above its centre (height x,
  // then z along the paraboloid's axis, main frame), its extent along x' and across the plane of symmetry.
  double Csr_x = NAN, Csr_z = NAN, DSX = NAN, DSY = NAN;
  // Df_mr: the feed's distance from the beam's near edge, |x_feed - centre| - aperture/2 (negative: the feed
  // is in the beam). Dsr_mr: the beam's lower edge less the rimmed subreflector's highest point (negative: it
  // reaches into the beam).
  double Df_mr = NAN, Dsr_mr = NAN;
  double blocked_fraction = NAN;  // fraction of the aperture circle's area the rimmed subreflector shadows
  std::vector<Finding> findings;  // in the order of the codes listed with Finding, one per code at most
};
// NaN where not known; never throws; a record with a non-finite value gets the single finding not-finite.
// feed-in-beam needs the feed in front of the main reflector as well as Df_mr < 0 (a feed behind it, as a
// Cassegrain's behind its vertex, shadows nothing). A design engine's on-axis antenna (To = Tp = Beta = 0,
// from_design_formulas false) raises no offset-not-negative: its aperture is centred on the axis by design.
// from_design_formulas: the record comes from reflsyn::geometry::solve, whose formulas make hyperboloids
// only, so an ellipsoid, a focal length that is not positive, or a traced relation of the record that fails
// (the central ray meeting Po at Ls, Qo at Lm beyond and at height H; the edge rays Dm apart) raises
// no-hyperboloid. A design engine that makes ellipsoids on purpose passes false.
Measures measure(const Record&, bool from_design_formulas = true);

}  // namespace reflsyn::model
