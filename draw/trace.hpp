// The traced geometry of a design in its plane of symmetry.
//
// Main-reflector frame: origin at the paraboloid's focus Fo, x the height above the paraboloid's axis, z
// along the axis; the direction at angle t is (x, z) = (-sin t, -cos t). The paraboloid of focal length
// F has its vertex at z = -F: x^2 = 4 F (z + F); a ray from Fo leaves it along +z. The feed point lies at
// 2 C from Fo along the direction Beta. The feed axis at rotation angle p points along (sin p, cos p)
// (p is measured from the +z axis, the opposite sense of the main-reflector angles), so that the
// central ray at Tp meets the subreflector at Ls from the feed.
//
// The subreflector is the branch z' = -C - a sqrt(1 + x'^2 / (C^2 - a^2)) of the conic with foci Fo and the
// feed point, in the subreflector frame x' = (cos Beta, -sin Beta), z' = (sin Beta, cos Beta) (as (x, z)
// components). For a hyperboloid (C^2 > a^2) only that branch reflects; an ellipsoid (C^2 < a^2) is one
// closed surface around the feed, met once by every feed ray, so all of it counts (the central point Po
// of some designs lies on its other half). A feed ray is intersected with that branch, reflected by the law
// of reflection on the conic's normal, intersected with the paraboloid and reflected again. Nothing assumes
// the focal properties: the tests check them on the traced rays.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "geometry/geometry.hpp"

namespace draw {

struct Vec2 {
  double x = 0, z = 0;
};
inline Vec2 operator+(Vec2 a, Vec2 b) {
  return {a.x + b.x, a.z + b.z};
}
inline Vec2 operator-(Vec2 a, Vec2 b) {
  return {a.x - b.x, a.z - b.z};
}
inline Vec2 operator*(double s, Vec2 a) {
  return {s * a.x, s * a.z};
}
inline double dot(Vec2 a, Vec2 b) {
  return a.x * b.x + a.z * b.z;
}
inline double cross(Vec2 a, Vec2 b) {
  return a.x * b.z - a.z * b.x;
}
double norm(Vec2 a);
bool finite(Vec2 a);

// The main-reflector direction at angle t, and the feed pointing direction at rotation p.
Vec2 direction(double t);
Vec2 feed_direction(double p);
// The angle t under which a point is seen from Fo.
double angle_of(Vec2 p);

// Mirror reflection of direction d on a surface of normal n (any length, either sense).
Vec2 reflect(Vec2 d, Vec2 n);

// The quantities the drawing needs, lengths as typed, angles in radians; NaN where not known.
struct Antenna {
  double Dm, F, Lm, Ls, Te, To, Tp, H, Tu, Tl, e, a, C, Xc, Zc, DSX, DSY, Beta, Df_mr, Dsr_mr;
};
Antenna antenna(const geometry::Design& d);

class Paraboloid {
 public:
  explicit Paraboloid(double F) : F_(F) {}
  Vec2 at_height(double x) const;  // the point at height x
  Vec2 at_angle(double t) const;   // the point seen from Fo at angle t
  Vec2 normal(Vec2 p) const;
  // Distance s > 0 along the unit direction d from p to the first point of the paraboloid.
  std::optional<double> intersect(Vec2 p, Vec2 d) const;

 private:
  double F_;
};

class Subreflector {
 public:
  Subreflector(double C, double a, double beta) : C_(C), a_(a), k_(C * C - a * a), beta_(beta) {}
  Vec2 to_main(Vec2 sub) const;  // subreflector-frame (x', z') to main frame
  Vec2 to_sub(Vec2 p) const;
  Vec2 feed() const { return to_main({0, -2 * C_}); }
  bool ellipse() const { return k_ < 0; }
  // The branch point at subreflector-frame abscissa x', when there is one.
  std::optional<Vec2> at(double xs) const;
  // A parameter along the outline for drawing it: x' for a hyperbola, the eccentric angle for an
  // ellipse, and the point at a parameter.
  double parameter(Vec2 p) const;
  Vec2 at_parameter(double u) const;
  Vec2 normal(Vec2 p) const;
  bool on_branch(Vec2 p) const;
  // Distance s > 0 along the unit direction d from p to the first point of the branch.
  std::optional<double> intersect(Vec2 p, Vec2 d) const;

 private:
  double C_, a_, k_, beta_;
};

// One ray from the feed, as far as it could be traced.
struct Ray {
  double angle = 0;  // feed rotation of the ray, radians
  Vec2 start, dir;   // feed point, unit pointing direction
  bool at_sub = false;
  Vec2 sub_hit, sub_out;  // subreflector point and unit reflected direction
  bool at_main = false;
  Vec2 main_hit, main_out;  // paraboloid point and unit reflected direction
};

struct Trace {
  std::optional<Vec2> feed;
  std::optional<Subreflector> sub;
  std::optional<Paraboloid> main;
  std::array<Ray, 3> rays;             // along the feed axis Tp, then Tp + Te, then Tp - Te
  bool rays_known = false;             // the feed and the angles are known, so the rays start
  std::vector<std::string> not_drawn;  // what could not be traced and why, one phrase each
};

Trace trace(const Antenna& a);

}  // namespace draw
