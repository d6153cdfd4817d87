// The exact antenna: surfaces, trace, rims, clearances and findings.
//
// The subreflector is handled through the focal relation of its conic rather than its implicit equation
// wherever a ray starts at the feed. For a point P of the conic at distance r from the feed, with
// X = P - feed in the subreflector frame, |P - Fo|^2 = r^2 - 4C X_z + 4C^2, and the branch's constant
// difference (hyperboloid) or sum (ellipsoid) of focal distances makes that equal to (±r + 2A)^2. Expanding
// leaves a relation linear in X:
//     g r = k - C X_z,   k = C^2 - a^2,
// with g = a sign(C - a) for the branch z' = -C - a sqrt(1 + x'^2/k) (signed a and C as recorded). The
// triangle inequality rules out the other root of the square, so this is exactly the branch. A feed ray
// along d then meets it at r = k / (g + C d_z), and the feed cone (X . f = r cos Te) cuts it in a plane,
// which is why the rim is a plane curve.
#include "model/model.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <iterator>
#include <numbers>

namespace reflsyn::model {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kDegree = kPi / 180;

// Real roots of A s^2 + B s + C = 0 in increasing order, computed without cancellation. A quadratic term
// negligible beside the others (a ray along an asymptote or the paraboloid's axis) leaves the linear
// equation. Returns the number of roots written.
int roots(double A, double B, double C, double (&r)[2]) {
  const double scale = std::max({std::abs(A), std::abs(B), std::abs(C)});
  if (!(scale > 0) || !std::isfinite(scale)) return 0;
  if (std::abs(A) <= 1e-14 * scale) {
    if (B == 0) return 0;
    r[0] = -C / B;
    return 1;
  }
  const double disc = B * B - 4 * A * C;
  if (disc < 0) return 0;
  const double q = -0.5 * (B + std::copysign(std::sqrt(disc), B));
  if (q == 0) {
    r[0] = 0;
    return 1;
  }
  r[0] = q / A, r[1] = C / q;
  if (r[0] > r[1]) std::swap(r[0], r[1]);
  return 2;
}

// A number with a fixed count of decimals, independent of the locale.
std::string fixed(double v, int decimals) {
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  if (res.ec != std::errc()) return "?";
  return std::string(buf, res.ptr);
}

// A fraction as a percentage with one decimal, or two significant digits below 0.1%.
std::string percent(double fraction) {
  const double p = 100 * fraction;
  if (p >= 0.095) return fixed(p, 1) + "%";
  int decimals = 2;
  while (decimals < 12 && p < 0.1 * std::pow(10.0, 1 - decimals)) ++decimals;
  return fixed(p, decimals) + "%";
}

std::string degrees(double radians) {
  return fixed(radians / kDegree, 2) + " deg";
}

// Extremes over phi of (a0 + a1 cos phi + a2 sin phi) / (b0 + b1 cos phi), the denominator keeping its sign.
// The derivative vanishes where A sin phi + B cos phi = -D with the coefficients below.
std::array<double, 2> ratio_extremes(double a0, double a1, double a2, double b0, double b1) {
  auto h = [&](double phi) {
    return (a0 + a1 * std::cos(phi) + a2 * std::sin(phi)) / (b0 + b1 * std::cos(phi));
  };
  double lo = std::min(h(0), h(kPi)), hi = std::max(h(0), h(kPi));
  const double A = a0 * b1 - a1 * b0, B = a2 * b0, D = a2 * b1;
  const double R = std::hypot(A, B);
  if (R > 0) {
    const double psi = std::atan2(A, B), w = std::acos(std::clamp(-D / R, -1.0, 1.0));
    for (double phi : {psi + w, psi - w}) {
      const double v = h(phi);
      lo = std::min(lo, v), hi = std::max(hi, v);
    }
  }
  return {lo, hi};
}

// Integral of sqrt(s (W^2 - t^2)) over t in [t0, t1] (|t| <= W), the area under half an ellipse.
double half_ellipse_area(double s, double W, double t0, double t1) {
  auto G = [&](double t) {
    const double u = std::clamp(t / W, -1.0, 1.0);
    return 0.5 * W * W * (u * std::sqrt(std::max(0.0, 1 - u * u)) + std::asin(u));
  };
  return std::sqrt(s) * (G(t1) - G(t0));
}

// Gauss-Legendre nodes and weights on [-1, 1], 16 points.
constexpr std::array<double, 8> kGaussX = {0.0950125098376374, 0.2816035507792589, 0.4580167776572274,
                                           0.6178762444026438, 0.7554044083550030, 0.8656312023878318,
                                           0.9445750230732326, 0.9894009349916499};
constexpr std::array<double, 8> kGaussW = {0.1894506104550685, 0.1826034150449236, 0.1691565193950025,
                                           0.1495959888165767, 0.1246289712555339, 0.0951585116824928,
                                           0.0622535239386479, 0.0271524594117541};

// Positions in kFindingCodes.
enum Code {
  kBlocked,
  kFeedInBeam,
  kOffset,
  kNoHyperboloid,
  kNegativeLength,
  kRimFormula,
  kRayMisses,
  kNotFinite,
  kCodes
};
static_assert(kCodes == std::size(kFindingCodes));

// Findings collected once per code, reported in the order of the codes.
class Findings {
 public:
  void add(Code c, std::string message) {
    if (!message_[c].empty()) return;
    message_[c] = std::move(message);
  }
  bool has(Code c) const { return !message_[c].empty(); }
  std::vector<Finding> list() const {
    std::vector<Finding> out;
    for (int c = 0; c < kCodes; ++c)
      if (!message_[c].empty()) out.push_back({std::string(kFindingCodes[c]), message_[c]});
    return out;
  }
  void take(const std::vector<Finding>& fs) {
    for (const Finding& f : fs)
      for (int c = 0; c < kCodes; ++c)
        if (f.code == kFindingCodes[c]) add(Code(c), f.message);
  }

 private:
  std::array<std::string, kCodes> message_;
};

std::string not_finite_message(const Record& r) {
  const std::pair<const char*, double> fields[] = {
      {"Dm", r.Dm}, {"F", r.F}, {"Lm", r.Lm}, {"Ls", r.Ls}, {"Te", r.Te}, {"To", r.To},
      {"Tp", r.Tp}, {"H", r.H}, {"e", r.e},   {"a", r.a},   {"C", r.C},   {"Beta", r.Beta}};
  std::string list;
  for (const auto& [name, v] : fields) {
    if (std::isfinite(v)) continue;
    if (!list.empty()) list += ", ";
    list += name;
  }
  return "the design has no finite value of " + list + ", so there is no antenna to trace";
}

// The record as the antenna it describes. A negative C puts the feed at 2|C| along Beta + 180 degrees: the
// formulas that write such records (options 2 and 3 with Tp > 0, the classical Cassegrain) turn the
// subreflector axis with it and keep a, so the conic is the one of C' = -C, e' = -e, a' = a along
// Beta' = Beta + 180 degrees, where the branch formula holds with C' positive.
Record as_built(Record r) {
  if (!(r.C < 0)) return r;
  r.C = -r.C;
  r.e = -r.e;
  r.Beta = r.Beta > 0 ? r.Beta - kPi : r.Beta + kPi;
  return r;
}

Kind kind_of(const Record& r) {
  if (std::abs(r.e) < 1) return Kind::ellipsoid;
  // With C = e a the branch z' = -C - a sqrt(...) lies on the feed's side of the conic's centre when a and C
  // have the same sign, a positive e.
  return r.e > 0 ? Kind::hyperboloid_near_feed : Kind::hyperboloid_near_Fo;
}

}  // namespace

Vec3 reflect(Vec3 d, Vec3 n) {
  const Vec3 u = unit(n);
  return d - (2 * dot(d, u)) * u;
}

Record record_of(const reflsyn::geometry::Design& d) {
  return {d.Dm, d.F, d.Lm, d.Ls, d.Te, d.To, d.Tp, d.H, d.e, d.a, d.C, d.Beta};
}

bool finite(const Record& r) {
  for (double v : {r.Dm, r.F, r.Lm, r.Ls, r.Te, r.To, r.Tp, r.H, r.e, r.a, r.C, r.Beta})
    if (!std::isfinite(v)) return false;
  return true;
}

std::string_view kind_text(Kind k) {
  switch (k) {
    case Kind::hyperboloid_near_feed:
      return "hyperboloid, branch nearer the feed";
    case Kind::hyperboloid_near_Fo:
      return "hyperboloid, branch nearer Fo";
    case Kind::ellipsoid:
      return "ellipsoid";
  }
  return "";
}

std::optional<Antenna> Antenna::build(const Record& record, std::vector<Finding>* why) {
  const Record r = as_built(record);
  auto fail = [&](Code c, std::string message) -> std::optional<Antenna> {
    if (why) why->push_back({std::string(kFindingCodes[c]), std::move(message)});
    return std::nullopt;
  };
  if (!finite(r)) return fail(kNotFinite, not_finite_message(r));
  if (!(r.F > 0)) return fail(kNegativeLength, "the focal length F = " + fixed(r.F, 3) + " is not positive");
  if (!(r.Dm > 0)) return fail(kNegativeLength, "the diameter Dm = " + fixed(r.Dm, 3) + " is not positive");
  if (!(r.Te > 0 && r.Te < kPi / 2))
    return fail(kNoHyperboloid, "the feed half angle Te = " + degrees(r.Te) + " is not between 0 and 90 deg");
  const double k = r.C * r.C - r.a * r.a;
  if (r.a == 0 || r.C == 0 || !(std::abs(k) > 1e-12 * r.C * r.C) || !std::isfinite(k))
    return fail(kNoHyperboloid, "e = " + fixed(r.e, 3) + " and a = " + fixed(r.a, 3) + " describe no conic");

  Antenna m;
  m.kind_ = kind_of(r);
  m.Dm_ = r.Dm, m.F_ = r.F, m.Te_ = r.Te, m.Tp_ = r.Tp, m.H_ = r.H, m.beta_ = r.Beta;
  m.e_ = std::abs(r.e), m.a_ = std::abs(r.a), m.C_ = std::abs(r.C);
  m.as_ = r.a, m.Cs_ = r.C, m.k_ = k;
  m.g_ = r.a * (r.C - r.a > 0 ? 1 : -1);
  m.cb_ = std::cos(r.Beta), m.sb_ = std::sin(r.Beta);
  m.feed_ = m.to_main({0, 0, -2 * r.C});
  m.axis_ = {std::sin(r.Tp), 0, std::cos(r.Tp)};
  m.u_ = {std::cos(r.Tp), 0, -std::sin(r.Tp)};
  m.v_ = {0, 1, 0};
  const double Ts = r.Tp - r.Beta;
  m.cts_ = std::cos(Ts), m.sts_ = std::sin(Ts);
  m.cte_ = std::cos(r.Te);
  const RayPath central = m.trace(m.axis_);
  m.Po_ = central.at_sub ? central.sub_hit : Vec3{NAN, NAN, NAN};
  m.Qo_ = m.main_point(r.H, 0);
  if (!m.feed_.finite() || !m.axis_.finite()) return fail(kNotFinite, "the feed point is not finite");
  return m;
}

Vec3 Antenna::to_main(Vec3 s) const {
  return {s.x * cb_ + s.z * sb_, s.y, -s.x * sb_ + s.z * cb_};
}

Vec3 Antenna::to_sub(Vec3 p) const {
  return {p.x * cb_ - p.z * sb_, p.y, p.x * sb_ + p.z * cb_};
}

Vec3 Antenna::feed_ray(double theta, double phi) const {
  const double s = std::sin(theta);
  return std::cos(theta) * axis_ + (s * std::cos(phi)) * u_ + (s * std::sin(phi)) * v_;
}

Vec3 Antenna::main_point(double x, double y) const {
  return {x, y, (x * x + y * y) / (4 * F_) - F_};
}

Vec3 Antenna::main_normal(Vec3 p) const {
  // Minus the gradient of x^2 + y^2 - 4F(z + F): towards the inside, where the focus is.
  return unit(Vec3{-2 * p.x, -2 * p.y, 4 * F_});
}

Vec3 Antenna::sub_gradient(Vec3 p) const {
  // Gradient of (z' + C)^2 / a^2 - (x'^2 + y'^2) / k in the main frame.
  const Vec3 s = to_sub(p);
  return to_main({-2 * s.x / k_, -2 * s.y / k_, 2 * (s.z + Cs_) / (as_ * as_)});
}

Vec3 Antenna::sub_normal(Vec3 p) const {
  const Vec3 n = unit(sub_gradient(p));
  return dot(n, feed_ - p) < 0 ? -n : n;
}

double Antenna::feed_distance(Vec3 dir) const {
  // The focal relation along the feed ray: g r = k - C r d_z'.
  const double dz = dir.x * sb_ + dir.z * cb_;
  const double r = k_ / (g_ + Cs_ * dz);
  return std::isfinite(r) && r > 0 ? r : NAN;
}

std::optional<Vec3> Antenna::sub_point(Vec3 dir) const {
  const double r = feed_distance(dir);
  if (std::isnan(r)) return std::nullopt;
  return feed_ + r * dir;
}

bool Antenna::on_branch(Vec3 s) const {
  if (k_ < 0) return true;
  // The branch z' + C = -a sqrt(...): on the side of the conic's centre opposite to the sign of a.
  return (s.z + Cs_) * as_ <= 1e-12 * (Cs_ * Cs_ + as_ * as_);
}

int Antenna::sub_crossings(Vec3 p, Vec3 d, double (&s)[2]) const {
  const Vec3 ps = to_sub(p), ds = to_sub(d);
  const double w = ps.z + Cs_, a2 = as_ * as_;
  const double A = ds.z * ds.z / a2 - (ds.x * ds.x + ds.y * ds.y) / k_;
  const double B = 2 * (w * ds.z / a2 - (ps.x * ds.x + ps.y * ds.y) / k_);
  const double C = w * w / a2 - (ps.x * ps.x + ps.y * ps.y) / k_ - 1;
  double r[2];
  const int n = roots(A, B, C, r);
  int kept = 0;
  for (int i = 0; i < n; ++i)
    if (on_branch(ps + r[i] * ds)) s[kept++] = r[i];
  return kept;
}

std::optional<double> Antenna::main_distance(Vec3 p, Vec3 d) const {
  // (px + s dx)^2 + (py + s dy)^2 = 4F(pz + s dz + F)
  const double size = F_ + norm(p);
  double r[2];
  const int n = roots(d.x * d.x + d.y * d.y, 2 * (p.x * d.x + p.y * d.y) - 4 * F_ * d.z,
                      p.x * p.x + p.y * p.y - 4 * F_ * (p.z + F_), r);
  for (int i = 0; i < n; ++i)
    if (r[i] > 1e-12 * size) return r[i];
  return std::nullopt;
}

RayPath Antenna::trace_on(Vec3 from, Vec3 dir, double r) const {
  RayPath t;
  t.feed = from;
  t.dir = dir;
  if (std::isnan(r)) return t;
  t.at_sub = true;
  t.sub_hit = from + r * dir;
  t.sub_normal = unit(sub_gradient(t.sub_hit));
  if (dot(t.sub_normal, dir) > 0) t.sub_normal = -t.sub_normal;
  t.sub_out = reflect(dir, t.sub_normal);
  const auto m = main_distance(t.sub_hit, t.sub_out);
  if (!m) return t;
  t.at_main = true;
  t.main_hit = t.sub_hit + *m * t.sub_out;
  t.main_normal = main_normal(t.main_hit);
  if (dot(t.main_normal, t.sub_out) > 0) t.main_normal = -t.main_normal;
  t.main_out = reflect(t.sub_out, t.main_normal);
  t.path = r + *m - t.main_hit.z / t.main_out.z;
  return t;
}

RayPath Antenna::trace(Vec3 dir) const {
  return trace_on(feed_, dir, feed_distance(dir));
}

RayPath Antenna::trace_from(Vec3 from, Vec3 dir) const {
  double s[2];
  const int n = sub_crossings(from, dir, s);
  const double size = norm(from) + norm(feed_) + F_;
  double r = NAN;
  for (int i = 0; i < n && std::isnan(r); ++i)
    if (s[i] > 1e-12 * size) r = s[i];
  return trace_on(from, dir, r > 0 && std::isfinite(r) ? r : NAN);
}

RayPath Antenna::trace(double theta, double phi) const {
  return trace(feed_ray(theta, phi));
}

bool Antenna::in_feed_cone(Vec3 p) const {
  const Vec3 d = p - feed_;
  return dot(d, axis_) >= norm(d) * cte_ * (1 - 1e-12);
}

bool Antenna::rim_closed() const {
  // Every feed ray of the cone meets the branch when g + C d_z' keeps the sign of k over the cone; d_z' is
  // cos of the ray's angle from the subreflector axis, between cos(|Ts| + Te) and cos(max(|Ts| - Te, 0)).
  const double Ts = std::abs(std::atan2(sts_, cts_));
  const double lo = std::cos(std::min(Ts + Te_, kPi)), hi = std::cos(std::max(Ts - Te_, 0.0));
  const double s = k_ > 0 ? 1 : -1;
  return s * (g_ + Cs_ * lo) > 0 && s * (g_ + Cs_ * hi) > 0;
}

std::array<double, 2> Antenna::rim_range(Vec3 l) const {
  // Rim point (subreflector frame, from the feed) r d with d = cos Te f + sin Te (cos phi u + sin phi v),
  // f = (sin Ts, 0, cos Ts), u = (cos Ts, 0, -sin Ts), v = (0, 1, 0), r = k / (g + C d_z'). Then l . P is
  // l . feed + k (a0 + a1 cos phi + a2 sin phi) / (b0 + b1 cos phi).
  const double ct = std::cos(Te_), st = std::sin(Te_);
  const double a0 = ct * (l.x * sts_ + l.z * cts_), a1 = st * (l.x * cts_ - l.z * sts_), a2 = st * l.y;
  const double b0 = g_ + Cs_ * ct * cts_, b1 = -Cs_ * st * sts_;
  const auto [lo, hi] = ratio_extremes(a0, a1, a2, b0, b1);
  const double base = -2 * Cs_ * l.z;
  const double v0 = base + k_ * lo, v1 = base + k_ * hi;
  return {std::min(v0, v1), std::max(v0, v1)};
}

std::array<double, 2> Antenna::patch_range(Vec3 l) const {
  auto range = rim_range(l);
  // Inside the rim the extremes sit where the conic's gradient is along l: (x', y') = -lambda k (l_x, l_y),
  // z' + C = lambda a^2 l_z, with lambda from the conic's equation.
  const double den = as_ * as_ * l.z * l.z - k_ * (l.x * l.x + l.y * l.y);
  if (den > 0) {
    const double lam = 1 / std::sqrt(den);
    for (double sgn : {-1.0, 1.0}) {
      const Vec3 s = {-sgn * lam * k_ * l.x, -sgn * lam * k_ * l.y, sgn * lam * as_ * as_ * l.z - Cs_};
      if (!on_branch(s) || !in_feed_cone(to_main(s))) continue;
      const double v = dot(l, s);
      range[0] = std::min(range[0], v), range[1] = std::max(range[1], v);
    }
  }
  return range;
}

std::array<double, 2> Antenna::sub_extent(Vec3 l) const {
  if (!rim_closed()) return {NAN, NAN};
  // A rotation keeps dot products: l . to_main(s) = to_sub(l) . s.
  return patch_range(to_sub(l));
}

bool Antenna::shadowed(double x, double y) const {
  const Vec3 m = main_point(x, y);
  double s[2];
  const int n = sub_crossings(m, {0, 0, 1}, s);
  for (int i = 0; i < n; ++i)
    if (s[i] > 0 && in_feed_cone(m + Vec3{0, 0, s[i]})) return true;
  return false;
}

std::vector<Vec3> Antenna::sub_rim(int n) const {
  std::vector<Vec3> out;
  if (n <= 0) return out;
  out.reserve(n);
  for (int i = 0; i < n; ++i)
    if (const auto p = sub_point(feed_ray(Te_, 2 * kPi * i / n))) out.push_back(*p);
  return out;
}

std::vector<Vec3> Antenna::main_rim(int n) const {
  std::vector<Vec3> out;
  if (n <= 0) return out;
  out.reserve(n);
  for (int i = 0; i < n; ++i) {
    const double phi = 2 * kPi * i / n;
    out.push_back(main_point(H_ + 0.5 * Dm_ * std::cos(phi), 0.5 * Dm_ * std::sin(phi)));
  }
  return out;
}

double Antenna::blocked_fraction(double centre, double diameter) const {
  const double R = 0.5 * diameter;
  if (!(R > 0) || !rim_closed()) return NAN;
  // Main-frame heights in the subreflector frame: x = cos Beta x' + sin Beta z'.
  const Vec3 height = {cb_, 0, sb_};
  const auto [x0, x1] = patch_range(height);
  const double lo = std::max(x0, centre - R), hi = std::min(x1, centre + R);
  if (!(lo < hi)) return 0;

  // Where the beam direction is tangent to the conic, (x' sin Beta / k + (z' + C) cos Beta / a^2) = 0, the
  // patch folds over in the shadow. Without such a fold inside the rim, the shadow is the projection of the
  // rim: a plane ellipse, symmetric about y = 0, so y^2 = Y^2 (1 - ((x - xm) / X)^2).
  const Vec3 fold = {sb_ / k_, 0, cb_ / (as_ * as_)};
  const auto [f0, f1] = patch_range(fold);
  const double at_centre = -Cs_ * fold.z;
  const double disc_area = kPi * R * R;
  if (!(f0 < at_centre && at_centre < f1)) {
    const auto [ry0, ry1] = rim_range({0, 1, 0});
    const double Y = 0.5 * (ry1 - ry0), X = 0.5 * (x1 - x0), xm = 0.5 * (x0 + x1);
    if (!(X > 0) || !(Y > 0)) return 0;
    // Chords: disc 2 sqrt(R^2 - (x - c)^2), shadow 2 sqrt((Y/X)^2 (X^2 - (x - xm)^2)); they cross where
    // R^2 - (x - c)^2 = q (X^2 - (x - xm)^2), a quadratic in x.
    const double q = (Y / X) * (Y / X);
    double cut[4] = {lo, hi, 0, 0};
    int n = 2;
    double r[2];
    const int nr = roots(q - 1, 2 * (centre - q * xm), R * R - centre * centre - q * (X * X - xm * xm), r);
    for (int i = 0; i < nr; ++i)
      if (r[i] > lo && r[i] < hi) cut[n++] = r[i];
    for (int i = 1; i < n; ++i)  // insertion sort of at most four cuts
      for (int j = i; j > 0 && cut[j] < cut[j - 1]; --j) std::swap(cut[j], cut[j - 1]);
    double area = 0;
    for (int i = 0; i + 1 < n; ++i) {
      const double a = cut[i], b = cut[i + 1], m = 0.5 * (a + b);
      const bool disc_narrower = R * R - (m - centre) * (m - centre) < q * (X * X - (m - xm) * (m - xm));
      area += disc_narrower ? half_ellipse_area(1, R, a - centre, b - centre)
                            : half_ellipse_area(q, X, a - xm, b - xm);
    }
    return std::clamp(2 * area / disc_area, 0.0, 1.0);
  }

  // A fold inside the rim. On a line x = const the rimmed subreflector's section is an arc symmetric about
  // y = 0; its widest point is an end on the rim, or the point where the beam grazes the conic (the outline
  // of its projection). Both are closed forms: the rim's projection is the ellipse above, and along the beam
  // line through (x, y) the conic reads A z^2 + B(x) z + C0(x) - y^2 / k = 0, grazing where the discriminant
  // vanishes. The half chord, the lesser of that width and the aperture circle's, is integrated over x with
  // Gauss-Legendre points on panels graded towards the ends.
  const auto [rx0, rx1] = rim_range(height);
  const auto [ry0, ry1] = rim_range({0, 1, 0});
  const double Y = 0.5 * (ry1 - ry0), X = 0.5 * (rx1 - rx0), xm = 0.5 * (rx0 + rx1);
  const double a2 = as_ * as_;
  const double A = cb_ * cb_ / a2 - sb_ * sb_ / k_;
  auto half_chord = [&](double x) {
    double w = 0;
    const double u = (x - xm) / X;
    if (std::abs(u) < 1) w = Y * std::sqrt(1 - u * u);
    if (A != 0) {
      const double c = x * sb_ + Cs_;
      const double B = 2 * cb_ * c / a2 + 2 * sb_ * cb_ * x / k_;
      const double C0 = c * c / a2 - x * x * cb_ * cb_ / k_ - 1;
      const double y2 = k_ * (C0 - B * B / (4 * A));
      if (y2 > w * w) {
        const Vec3 graze = {x, std::sqrt(y2), -B / (2 * A)};
        if (on_branch(to_sub(graze)) && in_feed_cone(graze)) w = graze.y;
      }
    }
    return std::min(w, std::sqrt(std::max(0.0, R * R - (x - centre) * (x - centre))));
  };
  constexpr int kPanels = 24;
  double area = 0;
  for (int p = 0; p < kPanels; ++p) {
    // x = lo + (hi - lo) (1 - cos t) / 2 over t in [0, pi]: panels crowd where the chord starts and ends.
    const double t0 = kPi * p / kPanels, t1 = kPi * (p + 1) / kPanels;
    const double tm = 0.5 * (t0 + t1), th = 0.5 * (t1 - t0);
    for (int i = 0; i < 8; ++i)
      for (double sgn : {-1.0, 1.0}) {
        const double t = tm + sgn * th * kGaussX[i];
        const double x = lo + 0.5 * (hi - lo) * (1 - std::cos(t));
        area += kGaussW[i] * th * 0.5 * (hi - lo) * std::sin(t) * 2 * half_chord(x);
      }
  }
  return std::clamp(area / disc_area, 0.0, 1.0);
}

Measures measure(const Record& r, bool from_design_formulas) {
  Measures m;
  Findings found;
  if (!finite(r)) {
    found.add(kNotFinite, not_finite_message(r));
    m.findings = found.list();
    return m;
  }
  m.kind = kind_of(as_built(r));
  m.e = std::abs(r.e), m.a = std::abs(r.a);

  // What the record says before anything is traced. A design engine's on-axis antenna (To = Tp = Beta = 0)
  // has its centre on the axis by design.
  const bool on_axis = !from_design_formulas && r.To == 0 && std::sin(r.Tp) == 0 && std::cos(r.Tp) > 0 &&
                       std::sin(r.Beta) == 0;
  if (!(r.To < 0) && !on_axis)
    found.add(kOffset, "the offset angle To = " + degrees(r.To) +
                           " is not negative, so the main reflector's centre is not below its axis");
  {
    std::string list;
    for (const auto& [name, v] : {std::pair{"F", r.F}, std::pair{"Ls", r.Ls}, std::pair{"Lm", r.Lm}}) {
      if (v > 0) continue;
      if (!list.empty()) list += ", ";
      list += std::string(name) + " = " + fixed(v, 3);
    }
    if (!list.empty()) found.add(kNegativeLength, "lengths that must be positive are not: " + list);
  }
  if (from_design_formulas) {
    if (std::abs(r.e) < 1)
      found.add(kNoHyperboloid,
                "e = " + fixed(r.e, 3) +
                    " makes the subreflector an ellipsoid, which the design formulas do not produce");
    else if (!(r.F > 0))
      found.add(kNoHyperboloid,
                "F = " + fixed(r.F, 3) +
                    " is not positive: the values need an ellipsoidal subreflector, which the "
                    "design formulas do not produce");
  }
  const double Ts = r.Tp - r.Beta;
  if (std::abs(Ts) < r.Te)
    found.add(kRimFormula, "|Ts| = " + degrees(std::abs(Ts)) + " is less than Te = " + degrees(r.Te) +
                               ": the report's DSX and Csr come from a formula that does not hold there");

  std::vector<Finding> why;
  const auto ant = Antenna::build(r, &why);
  if (!ant) {
    found.take(why);
    m.findings = found.list();
    return m;
  }

  // The true edges: the rays at Tp +- Te in the plane of symmetry.
  const RayPath e1 = ant->trace(r.Te, 0), e2 = ant->trace(r.Te, kPi), central = ant->trace(0, 0);
  const double size = r.Dm + r.F + ant->C();
  if (!ant->rim_closed()) {
    found.add(kRayMisses, "rays of the feed cone miss the subreflector");
  } else {
    // Around the cone's edge and along its axis every ray must reach the paraboloid.
    for (int i = 0; i <= 16; ++i) {
      const RayPath t = i == 16 ? central : ant->trace(r.Te, 2 * kPi * i / 16);
      if (!t.at_main) {
        found.add(kRayMisses, "the feed ray at " + degrees(i == 16 ? 0 : r.Te) +
                                  " from the feed axis, azimuth " + degrees(i == 16 ? 0 : 2 * kPi * i / 16) +
                                  ", misses the main reflector" +
                                  (t.at_sub && ant->main_point(t.sub_hit.x, t.sub_hit.y).z > t.sub_hit.z
                                       ? " (the subreflector reaches behind it)"
                                       : ""));
        break;
      }
    }
  }
  if (e1.at_main && e2.at_main) {
    const RayPath& top = e1.main_hit.x >= e2.main_hit.x ? e1 : e2;
    const RayPath& bottom = e1.main_hit.x >= e2.main_hit.x ? e2 : e1;
    m.Tu = std::atan2(-top.main_hit.x, -top.main_hit.z);
    m.Tl = std::atan2(-bottom.main_hit.x, -bottom.main_hit.z);
    m.aperture = top.main_hit.x - bottom.main_hit.x;
    m.aperture_centre = 0.5 * (top.main_hit.x + bottom.main_hit.x);
    m.Df_mr = std::abs(ant->feed().x - m.aperture_centre) - 0.5 * m.aperture;
  }

  if (ant->rim_closed()) {
    // The rim ellipse seen along the subreflector axis.
    const auto [sx0, sx1] = ant->rim_range({1, 0, 0});
    const auto [sy0, sy1] = ant->rim_range({0, 1, 0});
    m.DSX = sx1 - sx0;
    m.DSY = sy1 - sy0;
    const double xc = 0.5 * (sx0 + sx1);
    // The surface point above the centre: on the branch, and for an ellipsoid the one inside the feed cone.
    const double k = ant->k_, as = ant->as_, Cs = ant->Cs_;
    const double root = std::sqrt(std::max(0.0, 1 + xc * xc / k));
    Vec3 centre = ant->to_main({xc, 0, -Cs - as * root});
    if (k < 0 && !ant->in_feed_cone(centre)) centre = ant->to_main({xc, 0, -Cs + as * root});
    m.Csr_x = centre.x, m.Csr_z = centre.z;
    if (e1.at_main && e2.at_main) {
      const auto [h0, h1] = ant->patch_range({ant->cb_, 0, ant->sb_});
      (void)h0;
      m.Dsr_mr = m.aperture_centre - 0.5 * m.aperture - h1;
      m.blocked_fraction = ant->blocked_fraction(m.aperture_centre, m.aperture);
    }
  }

  // The traced relations the record's values claim: the central ray meets Po at Ls from the feed and Qo at Lm
  // beyond, at height H, and the edge rays meet the paraboloid Dm apart.
  if (from_design_formulas && !found.has(kNoHyperboloid)) {
    const double tol = 1e-4 * size;
    std::string failed;
    if (!central.at_sub) {
      failed =
          "the central ray does not meet the subreflector, which should be Ls = " + fixed(r.Ls, 3) + " away";
    } else if (std::abs(norm(central.sub_hit - central.feed) - r.Ls) > tol) {
      failed = "the central ray meets the subreflector at " + fixed(norm(central.sub_hit - central.feed), 3) +
               " from the feed, not Ls = " + fixed(r.Ls, 3);
    } else if (!central.at_main || !e1.at_main || !e2.at_main) {
      // Nothing more to compare: ray-misses says why.
    } else if (std::abs(norm(central.main_hit - central.sub_hit) - r.Lm) > tol) {
      failed = "the central ray goes " + fixed(norm(central.main_hit - central.sub_hit), 3) +
               " from the subreflector to the main reflector, not Lm = " + fixed(r.Lm, 3);
    } else if (std::abs(central.main_hit.x - r.H) > tol) {
      failed = "the central ray meets the main reflector at height " + fixed(central.main_hit.x, 3) +
               ", not H = " + fixed(r.H, 3);
    } else if (std::abs(m.aperture - r.Dm) > tol) {
      failed = "the edge rays meet the main reflector " + fixed(m.aperture, 3) +
               " apart, not Dm = " + fixed(r.Dm, 3);
    }
    if (!failed.empty())
      found.add(kNoHyperboloid, failed +
                                    ": the values need an ellipsoidal subreflector, which the design "
                                    "formulas do not produce");
  }

  if (m.blocked_fraction > 0)
    found.add(kBlocked, "the subreflector shadows " + percent(m.blocked_fraction) + " of the aperture area");
  if (e1.at_main && e2.at_main && !(m.aperture > 0) && ant->rim_closed()) {
    // The edge directions cos Te f + sin Te u round to the axis when Te is below the doubles' spacing.
    char te[32];
    std::snprintf(te, sizeof te, "%.3g", r.Te / kDegree);
    found.add(kNotFinite, std::string("the feed cone's edge rays (Te = ") + te +
                              " deg) trace the same line as its axis ray, a cone narrower than double "
                              "precision resolves: the traced aperture is " +
                              fixed(m.aperture, 3) + " and its blocked fraction unknown");
  }
  // A feed behind the main reflector (as a Cassegrain's behind its vertex) is outside the beam whatever
  // its height.
  const Vec3 f = ant->feed();
  const bool behind_main = f.x * f.x + f.y * f.y > 4 * r.F * (f.z + r.F);
  if (m.Df_mr < 0 && !behind_main)
    found.add(kFeedInBeam, "the feed point lies " + fixed(-m.Df_mr, 3) + " inside the beam's edge (Df-mr " +
                               fixed(m.Df_mr, 3) + ")");
  m.findings = found.list();
  return m;
}

}  // namespace reflsyn::model
