// Ray tracing through the subreflector and the paraboloid in the plane of symmetry.
#include "draw/trace.hpp"

#include <algorithm>
#include <cmath>

namespace draw {
namespace {

// Real roots of A s^2 + B s + C = 0 in increasing order, computed without cancellation. A quadratic
// term negligible beside the others (a ray along an asymptote or the paraboloid's axis) leaves the
// linear equation.
std::vector<double> roots(double A, double B, double C) {
  // If every coefficient is zero the equation fixes no s, and no root is returned.
  const double scale = std::max({std::abs(A), std::abs(B), std::abs(C)});
  if (scale == 0) return {};
  // A direction along the paraboloid's axis has d.x = 0, so A is 0 and the single root -C/B is
  // used.
  if (std::abs(A) <= 1e-14 * scale) {
    if (B == 0) return {};
    return {-C / B};
  }
  const double disc = B * B - 4 * A * C;
  if (disc < 0) return {};
  // Adding B and the square root with the same sign avoids cancellation. The second root comes
  // from the product of the roots, C/A. With A=1, B=-3, C=2: the discriminant is 1, q=2, the roots
  // 2/1 and 2/2 sort to {1, 2}.
  const double q = -0.5 * (B + std::copysign(std::sqrt(disc), B));
  std::vector<double> r = {q / A};
  // q is 0 only when B and the discriminant are both 0, which means C = 0. That double root at s =
  // 0 is returned once.
  if (q != 0) r.push_back(C / q);
  std::sort(r.begin(), r.end());
  return r;
}

// Zero distance counts as no hit: a ray does not meet the surface it starts on.
bool ahead(double s, double size) {
  // The threshold scales with the geometry, so that a root left near zero by rounding at the
  // starting point is not taken as a hit.
  return s > 1e-9 * size;
}

// Builds a phrase for Trace::not_drawn that names only the non-finite inputs. For example, "feed
// point" with C NaN and Beta finite gives "feed point (C not finite)".
std::string missing(const char* what, std::initializer_list<std::pair<const char*, double>> needs) {
  std::string s = what;
  std::string list;
  for (const auto& [name, v] : needs) {
    if (std::isfinite(v)) continue;
    if (!list.empty()) list += ", ";
    list += name;
  }
  if (!list.empty()) s += " (" + list + " not finite)";
  return s;
}

}  // namespace

double norm(Vec2 a) {
  return std::hypot(a.x, a.z);
}
bool finite(Vec2 a) {
  return std::isfinite(a.x) && std::isfinite(a.z);
}
Vec2 direction(double t) {
  return {-std::sin(t), -std::cos(t)};
}
Vec2 feed_direction(double p) {
  return {std::sin(p), std::cos(p)};
}
double angle_of(Vec2 p) {
  return std::atan2(-p.x, -p.z);
}

// n is normalised, so its length does not matter, and flipping its sign leaves d·u u unchanged.
Vec2 reflect(Vec2 d, Vec2 n) {
  const double len = norm(n);
  const Vec2 u = (1 / len) * n;
  return d - (2 * dot(d, u)) * u;
}

// Brace order must follow Antenna's field order; Csr[0] and Csr[2] fill Xc and Zc.
Antenna antenna(const geometry::Design& d) {
  return {d.Dm, d.F, d.Lm, d.Ls,     d.Te,     d.To,  d.Tp,  d.H,    d.Tu,    d.Tl,
          d.e,  d.a, d.C,  d.Csr[0], d.Csr[2], d.DSX, d.DSY, d.Beta, d.Df_mr, d.Dsr_mr};
}

Vec2 Paraboloid::at_height(double x) const {
  return {x, x * x / (4 * F_) - F_};
}

Vec2 Paraboloid::at_angle(double t) const {
  // Polar form about the focus: at t = 0, r = F along (0,-1), which is the vertex (0,-F).
  return (2 * F_ / (1 + std::cos(t))) * direction(t);
}

Vec2 Paraboloid::normal(Vec2 p) const {
  // Unnormalised gradient of x^2 - 4 F z; reflect normalises it.
  return {2 * p.x, -4 * F_};
}

std::optional<double> Paraboloid::intersect(Vec2 p, Vec2 d) const {
  // (px + s dx)^2 = 4 F (pz + s dz + F)
  const double size = std::abs(F_) + norm(p);
  // The roots come back sorted, so the first one ahead is the nearest hit in front of p.
  for (double s : roots(d.x * d.x, 2 * p.x * d.x - 4 * F_ * d.z, p.x * p.x - 4 * F_ * p.z - 4 * F_ * F_))
    if (ahead(s, size)) return s;
  return std::nullopt;
}

Vec2 Subreflector::to_main(Vec2 s) const {
  const double c = std::cos(beta_), n = std::sin(beta_);
  return {s.x * c + s.z * n, -s.x * n + s.z * c};
}

Vec2 Subreflector::to_sub(Vec2 p) const {
  const double c = std::cos(beta_), n = std::sin(beta_);
  return {p.x * c - p.z * n, p.x * n + p.z * c};
}

std::optional<Vec2> Subreflector::at(double xs) const {
  // For an ellipse k_ is negative and arg goes below 0 beyond the outline's ends. A NaN also fails
  // this test.
  const double arg = 1 + xs * xs / k_;
  if (!(arg >= 0)) return std::nullopt;
  return to_main({xs, -C_ - a_ * std::sqrt(arg)});
}

Vec2 Subreflector::normal(Vec2 p) const {
  // Gradient of (z' + C)^2 / a^2 - x'^2 / (C^2 - a^2), turned into the main frame.
  const Vec2 s = to_sub(p);
  const Vec2 g = {-2 * s.x / k_, 2 * (s.z + C_) / (a_ * a_)};
  const double c = std::cos(beta_), n = std::sin(beta_);
  return {g.x * c + g.z * n, -g.x * n + g.z * c};
}

double Subreflector::parameter(Vec2 p) const {
  const Vec2 s = to_sub(p);
  if (!ellipse()) return s.x;
  // Inverse of at_parameter: x' = sqrt(-k) sin u, z' + C = -a cos u.
  return std::atan2(s.x / std::sqrt(-k_), -(s.z + C_) / a_);
}

Vec2 Subreflector::at_parameter(double u) const {
  // With k_ > 0, as trace builds a hyperbola, arg is at least 1, so at always yields a point.
  if (!ellipse()) return *at(u);
  return to_main({std::sqrt(-k_) * std::sin(u), -C_ - a_ * std::cos(u)});
}

bool Subreflector::on_branch(Vec2 p) const {
  if (ellipse()) return true;
  // z' + C = -a sqrt(...): on the side of the conic's centre opposite to the sign of a.
  return (to_sub(p).z + C_) * a_ <= 1e-9 * (C_ * C_ + a_ * a_);
}

std::optional<double> Subreflector::intersect(Vec2 p, Vec2 d) const {
  const Vec2 ps = to_sub(p);
  const Vec2 ds = to_sub(d);  // a rotation turns directions like points
  const double w = ps.z + C_, a2 = a_ * a_;
  // These are the coefficients of (w + s dz')^2/a^2 - (x' + s dx')^2/k = 1, in powers of s.
  const double A = ds.z * ds.z / a2 - ds.x * ds.x / k_;
  const double B = 2 * (w * ds.z / a2 - ps.x * ds.x / k_);
  const double C = w * w / a2 - ps.x * ps.x / k_ - 1;
  const double size = std::abs(C_) + std::abs(a_) + norm(p);
  for (double s : roots(A, B, C))
    if (ahead(s, size) && on_branch(p + s * d)) return s;
  return std::nullopt;
}

Trace trace(const Antenna& a) {
  Trace t;
  // A missing paraboloid is only recorded; the feed, the subreflector and the subreflector hits
  // are still traced.
  if (std::isfinite(a.F) && a.F != 0) {
    t.main.emplace(a.F);
  } else {
    t.not_drawn.push_back(a.F == 0 ? "paraboloid (F = 0)" : missing("paraboloid", {{"F", a.F}}));
  }
  if (std::isfinite(a.C) && std::isfinite(a.Beta)) {
    // This is 2C times direction(Beta), the same point as Subreflector::feed().
    t.feed = Vec2{-2 * a.C * std::sin(a.Beta), -2 * a.C * std::cos(a.Beta)};
  } else {
    t.not_drawn.push_back(missing("feed point", {{"C", a.C}, {"Beta", a.Beta}}));
  }
  // a = 0 would divide by zero in the conic, and C² = a² makes k_ zero, so neither builds a
  // subreflector.
  if (t.feed && std::isfinite(a.a) && a.a != 0 && a.C * a.C != a.a * a.a) {
    t.sub.emplace(a.C, a.a, a.Beta);
  } else if (t.feed) {
    t.not_drawn.push_back(std::isfinite(a.a) ? "subreflector (a = 0 or e = 1: no conic branch)"
                                             : missing("subreflector", {{"a", a.a}}));
  } else {
    t.not_drawn.push_back(missing("subreflector", {{"a", a.a}, {"C", a.C}, {"Beta", a.Beta}}));
  }
  // Without a feed point or finite angles, rays_known stays false and the rays are left at their
  // defaults.
  if (!t.feed || !std::isfinite(a.Tp) || !std::isfinite(a.Te)) {
    t.not_drawn.push_back(t.feed ? missing("rays", {{"Tp", a.Tp}, {"Te", a.Te}}) : "rays (no feed point)");
    return t;
  }
  t.rays_known = true;
  // The order must match names and Trace::rays: the central ray first, then the two edge rays that
  // the tests measure the aperture with.
  const double angles[3] = {a.Tp, a.Tp + a.Te, a.Tp - a.Te};
  const char* names[3] = {"Tp", "Tp+Te", "Tp-Te"};
  for (int i = 0; i < 3; ++i) {
    Ray& r = t.rays[i];
    r.angle = angles[i];
    r.start = *t.feed;
    r.dir = feed_direction(angles[i]);
    // No phrase is added here, because the missing subreflector was already recorded above. The
    // ray keeps only its start and direction.
    if (!t.sub) continue;
    const auto s = t.sub->intersect(r.start, r.dir);
    if (!s) {
      t.not_drawn.push_back(std::string("ray at ") + names[i] + " misses the subreflector");
      continue;
    }
    r.at_sub = true;
    r.sub_hit = r.start + *s * r.dir;
    r.sub_out = reflect(r.dir, t.sub->normal(r.sub_hit));
    if (!t.main) continue;
    const auto m = t.main->intersect(r.sub_hit, r.sub_out);
    if (!m) {
      t.not_drawn.push_back(std::string("ray at ") + names[i] + " misses the paraboloid");
      continue;
    }
    r.at_main = true;
    r.main_hit = r.sub_hit + *m * r.sub_out;
    r.main_out = reflect(r.sub_out, t.main->normal(r.main_hit));
  }
  return t;
}

}  // namespace draw
