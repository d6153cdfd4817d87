// The aperture field by geometric optics: rays over the feed cone, ray tubes, the shadow cut out.
#include "model/aperture.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <optional>
#include <string>

#include "model/quadrature.hpp"

namespace reflsyn::model {

namespace {

constexpr double two_pi = 2 * std::numbers::pi;

// Where a ray along `out` from p crosses the plane z = 0, and how far it goes to get there.
bool to_aperture_plane(Vec3 p, Vec3 out, OpticalRay& ray) {
  if (!(out.z > 0) && !(out.z < 0)) return false;
  const double s = -p.z / out.z;
  ray.aperture = p + s * out;
  ray.out = out;
  ray.path += s;
  return ray.aperture.finite() && std::isfinite(ray.path);
}

}  // namespace

bool DualReflector::trace(Vec3 dir, OpticalRay& ray) const {
  RayPath p;
  if (!moved_) {
    p = antenna_.trace(dir);
  } else if (!moved_ray(dir, p) || !antenna_.in_feed_cone(p.sub_hit)) {
    return false;  // the moved feed's ray to M misses the rimmed subreflector
  }
  if (!p.at_sub || !p.at_main) return false;
  ray.reflections = 2;
  ray.normals[0] = p.sub_normal;
  ray.normals[1] = p.main_normal;
  if (!to_aperture_plane(p.main_hit, p.main_out, ray)) return false;
  ray.path = p.path;  // the model's path already runs on to the plane z = 0
  ray.first = norm(p.sub_hit - p.feed);
  ray.leaves = p.dir;
  if (moved_) {
    // Carried from the main reflector to the aperture plane along +z.
    ray.aperture = {p.main_hit.x, p.main_hit.y, 0};
    ray.path = ray.first + norm(p.main_hit - p.sub_hit) - p.main_hit.z;
    if (!std::isfinite(ray.path)) return false;
  }
  return true;
}

bool DualReflector::moved_ray(Vec3 dir, RayPath& p) const {
  // The main reflector's point of the design's ray along dir.
  const RayPath design = antenna_.trace(dir);
  if (!design.at_sub || !design.at_main) return false;
  const Vec3 from = antenna_.feed() + offset_, target = design.main_hit;
  const auto land = [&](Vec3 d, RayPath& out) {
    out = antenna_.trace_from(from, unit(d));
    return out.at_sub && out.at_main;
  };
  // From the direction towards the design's subreflector point, turned by (a, b) about two directions
  // across it: the chord method on the landing point's (x, y), which fix the paraboloid's point, with the
  // Jacobian of the first guess (the map is within the offset of the design's, so each step gains some
  // six digits).
  const Vec3 s = unit(design.sub_hit - from);
  const Vec3 e1 = unit(cross(s, std::abs(s.y) < 0.9 ? Vec3{0, 1, 0} : Vec3{1, 0, 0})), e2 = cross(s, e1);
  RayPath da, db;
  const double h = 1e-6;
  if (!land(s, p) || !land(s + h * e1, da) || !land(s + h * e2, db)) return false;
  const double j11 = (da.main_hit.x - p.main_hit.x) / h, j21 = (da.main_hit.y - p.main_hit.y) / h;
  const double j12 = (db.main_hit.x - p.main_hit.x) / h, j22 = (db.main_hit.y - p.main_hit.y) / h;
  const double det = j11 * j22 - j12 * j21;
  if (!(std::abs(det) > 0) || !std::isfinite(det)) return false;
  const double close = 1e-13 * (antenna_.Dm() + norm(target));
  double a = 0, b = 0;
  for (int it = 0; it < 40; ++it) {
    const double rx = p.main_hit.x - target.x, ry = p.main_hit.y - target.y;
    if (std::hypot(rx, ry) <= close) return true;
    a -= (j22 * rx - j12 * ry) / det;
    b -= (j11 * ry - j21 * rx) / det;
    if (!land(s + a * e1 + b * e2, p)) return false;
  }
  return std::hypot(p.main_hit.x - target.x, p.main_hit.y - target.y) <= 1e3 * close;
}

bool DualReflector::shadowed(double x, double y) const {
  if (subreflector_shadows_ && antenna_.shadowed(x, y)) return true;
  return feed_disc_shadows(antenna_.feed() + offset_, antenna_.feed_axis(), feed_diameter_,
                           antenna_.main_point(x, y));
}

std::string feed_offset_refused(const Antenna& antenna, Vec3 offset) {
  if (!offset.finite()) return "the feed's offset is not finite";
  const double length = norm(offset);
  if (!(length > 0)) return {};
  const std::optional<Vec3> hit = antenna.sub_point((1 / length) * offset);
  if (hit && norm(*hit - antenna.feed()) <= length)
    return "the feed's offset puts it on or behind the subreflector";
  return {};
}

OffsetParaboloid::OffsetParaboloid(double F, double To, double Te) : F_(F), Te_(Te) {
  // A feed ray at main-reflector angle t meets the paraboloid at the height -2F tan(t/2).
  const double top = -2 * F * std::tan((To - Te) / 2), bottom = -2 * F * std::tan((To + Te) / 2);
  Dm_ = top - bottom;
  centre_ = (top + bottom) / 2;
  axis_ = {-std::sin(To), 0, -std::cos(To)};
}

bool OffsetParaboloid::trace(Vec3 dir, OpticalRay& ray) const {
  // The paraboloid seen from its focus: r = 2F / (1 - cos of the angle from +z).
  const double r = 2 * F_ / (1 - dir.z);
  if (!(r > 0) || !std::isfinite(r)) return false;
  const Vec3 p = r * dir;
  const Vec3 n = unit(Vec3{-2 * p.x, -2 * p.y, 4 * F_});  // towards the focus side
  const Vec3 out = dir - 2 * dot(dir, n) * n;
  ray.reflections = 1;
  ray.normals[0] = n;
  ray.path = r;
  ray.first = r;
  return to_aperture_plane(p, out, ray);
}

namespace {

// One traced grid ray with its tube and field.
struct Traced {
  bool ok = false;
  double x = 0, y = 0;  // absolute aperture point
  double J = 0;         // dA / dOmega
  double path = 0;
  double first = 0;  // the distance to the first reflection
  CVec3 pol;  // unit polarisation at the aperture (a rotationally symmetric power pattern), else the field
  // The feed's power per unit solid angle of the grid along the ray: of a rotationally symmetric pattern,
  // relative to its axis (else 1, the field `pol` holding it); `intercepted` that of any pattern at the
  // first reflection (a moved feed's, for the spillover; NaN when the feed is not moved).
  double power = 1, intercepted = NAN;
};

class Tracer {
 public:
  Tracer(const Optics& optics, const FeedField& field)
      : optics_(optics), field_(field), pol_(field.feed().polarisation), w_(unit(optics.feed_axis())) {
    u_ = unit(cross(v_, w_));
  }

  Vec3 direction(double theta, double phi) const {
    return std::sin(theta) * std::cos(phi) * u_ + std::sin(theta) * std::sin(phi) * v_ + std::cos(theta) * w_;
  }

  bool aperture_point(Vec3 dir, OpticalRay& ray) const { return optics_.trace(dir, ray); }

  Traced ray(double theta, double phi, bool with_tube) const {
    Traced t;
    const Vec3 d = direction(theta, phi);
    OpticalRay r;
    if (!optics_.trace(d, r)) return t;
    t.x = r.aperture.x;
    t.y = r.aperture.y;
    t.path = r.path;
    t.first = r.first;
    const FeedPower* symmetric = field_.symmetric();
    CVec3 e;
    double theta_s = theta, phi_s = phi;
    if (!optics_.feed_moved()) {
      e = symmetric ? feed_polarisation(pol_, u_, v_, w_, theta, phi)
                    : field_.vector(u_, v_, w_, theta, phi, r.first);
      t.power = symmetric ? symmetric->power(theta) : 1.0;
    } else {
      // The moved feed's own angles to the ray, about its kept axis.
      const Vec3 s = r.leaves;
      const double along = dot(s, w_), across = norm(cross(s, w_));
      theta_s = std::atan2(across, along), phi_s = std::atan2(dot(s, v_), dot(s, u_));
      e = symmetric ? feed_polarisation(pol_, u_, v_, w_, theta_s, phi_s)
                    : field_.vector(u_, v_, w_, theta_s, phi_s, r.first);
    }
    for (int i = 0; i < r.reflections; ++i) e = reflect_field(e, r.normals[i]);
    t.pol = e;
    if (with_tube) {
      // The tube: neighbouring rays turned by +-atan(h) along theta^ and phi^; its cross-section in the
      // aperture plane per unit solid angle is the Jacobian of the map.
      const double ct = std::cos(theta), st = std::sin(theta), cp = std::cos(phi), sp = std::sin(phi);
      const Vec3 theta_hat = ct * cp * u_ + ct * sp * v_ - st * w_;
      const Vec3 phi_hat = -sp * u_ + cp * v_;
      const double h = 1e-5, step = 2 * std::atan(h);
      OpticalRay a, b, c, e2;
      if (!optics_.trace(unit(d + h * theta_hat), a) || !optics_.trace(unit(d - h * theta_hat), b) ||
          !optics_.trace(unit(d + h * phi_hat), c) || !optics_.trace(unit(d - h * phi_hat), e2))
        return t;
      const double x1 = (a.aperture.x - b.aperture.x) / step, y1 = (a.aperture.y - b.aperture.y) / step;
      const double x2 = (c.aperture.x - e2.aperture.x) / step, y2 = (c.aperture.y - e2.aperture.y) / step;
      t.J = std::abs(x1 * y2 - x2 * y1);
      if (!(t.J > 0) || !std::isfinite(t.J)) return t;
      if (optics_.feed_moved()) {
        // The moved feed's solid angle per solid angle of the grid, from the same tube: the rays leave
        // it in the directions `leaves`.
        const double moved = std::abs(dot(cross(a.leaves - b.leaves, c.leaves - e2.leaves), r.leaves));
        const double asked = std::abs(dot(cross(unit(d + h * theta_hat) - unit(d - h * theta_hat),
                                                unit(d + h * phi_hat) - unit(d - h * phi_hat)),
                                          d));
        const double lit = moved / asked;
        if (!(lit > 0) || !std::isfinite(lit)) return t;
        const double power = symmetric ? symmetric->power(theta_s) : field_.power(theta_s, phi_s, r.first);
        t.intercepted = power * lit;
        if (symmetric) {
          t.power = t.intercepted;
        } else {
          t.pol = std::sqrt(lit) * t.pol;
        }
      }
    }
    t.ok = true;
    return t;
  }

  bool shadowed(double theta, double phi) const {
    OpticalRay r;
    if (!optics_.trace(direction(theta, phi), r)) return false;
    return optics_.shadowed(r.aperture.x, r.aperture.y);
  }

 private:
  const Optics& optics_;
  const FeedField& field_;
  Polarisation pol_;
  Vec3 w_, v_{0, 1, 0}, u_;
};

}  // namespace

ApertureField aperture_field(const Optics& optics, const Feed& feed, double wavelength, ApertureGrid grid,
                             const Interrupted& interrupted) {
  ApertureField field;
  const double Te = optics.Te(), Dm = optics.Dm(), centre = optics.centre_x();
  if (!(Te > 0) || !(Te < std::numbers::pi / 2) || !(Dm > 0) || !std::isfinite(centre) || grid.n_theta < 1 ||
      grid.n_phi < 1)
    return field;
  const FeedField feed_field(feed, Te, wavelength);
  if (!feed_field.refused().empty()) return field;
  const FeedPower* symmetric = feed_field.symmetric();
  // The feed's power in a direction of its cone, far away (a rotationally symmetric pattern: as it has
  // always been computed).
  const auto far_power = [&](double theta, double phi) {
    return symmetric ? symmetric->power(theta) : feed_field.power(theta, phi);
  };
  field.total_power = feed_field.total_power();
  // A moved feed's spillover is the power its rays bring through both reflectors, summed on the grid.
  const bool moved = optics.feed_moved();
  field.spillover =
      symmetric && !moved ? symmetric->spillover_efficiency() : NAN;  // else below, from the grid
  const double k = wavelength > 0 && std::isfinite(wavelength) ? two_pi / wavelength : 0;
  const Tracer tracer(optics, feed_field);

  // The polarisation the axis ray arrives with is the co-polar reference; cross-polar is orthogonal to it.
  const Traced axis = tracer.ray(0, 0, false);
  if (!axis.ok) return field;
  const double axis_norm = std::sqrt(std::norm(axis.pol.x) + std::norm(axis.pol.y));
  if (!(axis_norm > 0)) return field;
  const std::complex<double> c1 = axis.pol.x / axis_norm, c2 = axis.pol.y / axis_norm;
  const std::complex<double> x1 = -std::conj(c2), x2 = std::conj(c1);

  const auto sample = [&](const Traced& t, double weight_per_J, std::vector<ApertureSample>& out) {
    const double amplitude = std::sqrt(t.power / t.J);
    const std::complex<double> phase = std::polar(amplitude, -k * (t.path - axis.path));
    const std::complex<double> ex = phase * t.pol.x, ey = phase * t.pol.y;
    out.push_back({t.x - centre, t.y, weight_per_J * t.J, std::conj(c1) * ex + std::conj(c2) * ey,
                   std::conj(x1) * ex + std::conj(x2) * ey});
  };

  const QuadratureRule rule = gauss_legendre(grid.n_theta, 0, Te);
  const double dphi = two_pi / grid.n_phi;
  const bool axis_shadowed = optics.shadowed(axis.x, axis.y);
  std::vector<char> line_shadowed(grid.n_phi, axis_shadowed), line_missed(grid.n_phi, 0);
  field.samples.reserve(static_cast<std::size_t>(grid.n_theta) * grid.n_phi);
  double cone_power = 0;  // a feed of no rotational symmetry: its power on the grid, at the first reflector
  for (int j = 0; j < grid.n_phi; ++j) {
    if (interrupted && interrupted()) return ApertureField();
    const double phi = j * dphi;
    for (int i = 0; i < grid.n_theta; ++i) {
      const double theta = rule.x[i];
      const Traced t = tracer.ray(theta, phi, true);
      if (moved) {
        if (t.ok) cone_power += rule.w[i] * std::sin(theta) * dphi * t.intercepted;
      } else if (!symmetric) {
        cone_power += rule.w[i] * std::sin(theta) * dphi *
                      feed_field.power(theta, phi, t.first > 0 ? t.first : INFINITY);
      }
      if (!t.ok) {
        ++field.missed;
        line_missed[j] = 1;
        continue;
      }
      field.path_error = std::max(field.path_error, std::abs(t.path - axis.path));
      if (optics.shadowed(t.x, t.y)) line_shadowed[j] = true;
      sample(t, rule.w[i] * std::sin(theta) * dphi, field.samples);
    }
    if (tracer.shadowed(Te, phi)) line_shadowed[j] = true;
    OpticalRay rim;
    if (!tracer.aperture_point(tracer.direction(Te, phi), rim)) line_missed[j] = 1;
  }
  if (!symmetric || moved) field.spillover = cone_power / field.total_power;
  field.unblocked = field.samples.size();
  field.Dm = Dm;
  for (const ApertureSample& s : field.samples) field.area += s.w;
  // A ray that misses a reflector is spilled too. Along each azimuth, 32 times the grid's near every grid
  // azimuth that loses a ray, the stretches of the cone whose rays arrive are found (their ends bisected
  // to 1e-11 of Te) and the feed's power over the lost ones integrated on their own nodes. (A moved feed's
  // lost rays are already left out of its sum.)
  if (!moved && std::find(line_missed.begin(), line_missed.end(), 1) != line_missed.end()) {
    constexpr int refine_missed = 32;
    const double step = dphi / refine_missed;
    const QuadratureRule unit = gauss_legendre(20, 0, 1);
    const auto arrives = [&](double theta, double phi) {
      OpticalRay r;
      return tracer.aperture_point(tracer.direction(theta, phi), r);
    };
    std::vector<double> nodes(rule.x.begin(), rule.x.end());
    nodes.insert(nodes.begin(), 0.0);
    nodes.push_back(Te);
    double lost = 0;
    for (int m = 0; m < refine_missed * grid.n_phi; ++m) {
      const int j = (m + refine_missed / 2) / refine_missed % grid.n_phi;
      bool near = false;
      for (int dj = -1; dj <= 1; ++dj) near = near || line_missed[(j + dj + 2 * grid.n_phi) % grid.n_phi];
      if (!near) continue;
      const double phi = m * step;
      bool prev = arrives(nodes[0], phi);
      double begin = 0;
      const auto lose = [&](double a, double b) {
        for (int i = 0; i < 20; ++i) {
          const double theta = a + (b - a) * unit.x[i];
          lost += (b - a) * unit.w[i] * far_power(theta, phi) * std::sin(theta) * step;
        }
      };
      for (std::size_t i = 1; i < nodes.size(); ++i) {
        const bool now = arrives(nodes[i], phi);
        if (now == prev) continue;
        double lo = nodes[i - 1], hi = nodes[i];
        for (int it = 0; it < 48 && hi - lo > 1e-11 * Te; ++it) {
          const double mid = 0.5 * (lo + hi);
          (arrives(mid, phi) == prev ? lo : hi) = mid;
        }
        if (!prev) lose(begin, 0.5 * (lo + hi));
        begin = 0.5 * (lo + hi);
        prev = now;
      }
      if (!prev) lose(begin, Te);
    }
    const double cone = symmetric ? symmetric->power_within(Te) : cone_power;
    field.spillover *= std::max(0.0, cone - lost) / cone;
  }

  // The shadow, integrated again. Its integral over azimuth has square-root ends where the shadow begins
  // and ends, and corners where it meets the cone's rim, so the azimuths are chosen adaptively: on each grid
  // panel near a grid azimuth that sees the shadow, Simpson's rule on halves is compared with the whole on
  // the feed's power over the shadow (the shadowed stretches at an azimuth, their edges bisected to 1e-11 of
  // Te, integrated on 16 nodes), and a panel is halved until the two agree to 1e-8 of the cone's power over
  // the panel's share of the circle, six halvings at the most. The field is then sampled on the azimuths
  // chosen, with Simpson's weights, each shadowed stretch on its own Gauss-Legendre nodes.
  std::vector<char> status(grid.n_theta + 2);
  std::vector<double> at(grid.n_theta + 2);
  at.front() = 0;
  std::copy(rule.x.begin(), rule.x.end(), at.begin() + 1);
  at.back() = Te;
  using Runs = std::vector<std::pair<double, double>>;
  const auto shadow_runs = [&](double phi) {
    status.front() = axis_shadowed;
    for (std::size_t i = 1; i < at.size(); ++i) status[i] = tracer.shadowed(at[i], phi);
    Runs runs;
    bool in_shadow = status.front();
    double begin = 0;
    for (std::size_t i = 0; i + 1 < at.size(); ++i) {
      if (status[i] == status[i + 1]) continue;
      double lo = at[i], hi = at[i + 1];
      for (int it = 0; it < 48 && hi - lo > 1e-11 * Te; ++it) {
        const double mid = 0.5 * (lo + hi);
        (tracer.shadowed(mid, phi) == static_cast<bool>(status[i]) ? lo : hi) = mid;
      }
      // Runs of shadow: from an edge where the shadow starts (or the axis) to where it ends (or the rim).
      const double edge = 0.5 * (lo + hi);
      if (in_shadow) runs.emplace_back(begin, edge);
      begin = edge;
      in_shadow = !in_shadow;
    }
    if (in_shadow) runs.emplace_back(begin, Te);
    return runs;
  };
  const QuadratureRule unit16 = gauss_legendre(16, 0, 1);
  const auto shadow_power = [&](const Runs& runs, double phi) {
    double sum = 0;
    for (const auto& [a, b] : runs)
      for (int i = 0; i < 16; ++i) {
        const double theta = a + (b - a) * unit16.x[i];
        sum += (b - a) * unit16.w[i] * far_power(theta, phi) * std::sin(theta);
      }
    return sum;
  };
  struct Azimuth {
    Runs runs;
    double value = 0, weight = 0;
  };
  std::map<double, Azimuth> azimuths;
  const auto at_phi = [&](double phi) -> Azimuth& {
    auto [it, fresh] = azimuths.try_emplace(phi);
    if (fresh) {
      it->second.runs = shadow_runs(phi);
      it->second.value = shadow_power(it->second.runs, phi);
    }
    return it->second;
  };
  const double cone = symmetric ? symmetric->power_within(Te) : cone_power;
  const double tolerance = 1e-8 * cone / (2 * std::numbers::pi);  // per radian of azimuth
  constexpr int max_halvings = 6;
  // Simpson on [a, b] (midpoint c): accepted when the halves agree with the whole, else each half again.
  const auto simpson = [&](auto&& self, double a, double b, double whole, int depth) -> void {
    const double c = 0.5 * (a + b), d = 0.5 * (a + c), e = 0.5 * (c + b), h = b - a;
    const double fa = at_phi(a).value, fb = at_phi(b).value, fc = at_phi(c).value;
    const double fd = at_phi(d).value, fe = at_phi(e).value;
    const double left = h / 12 * (fa + 4 * fd + fc), right = h / 12 * (fc + 4 * fe + fb);
    if (depth >= max_halvings || std::abs(left + right - whole) <= 15 * tolerance * h) {
      at_phi(a).weight += h / 12, at_phi(d).weight += 4 * h / 12, at_phi(c).weight += 2 * h / 12;
      at_phi(e).weight += 4 * h / 12, at_phi(b).weight += h / 12;
      return;
    }
    self(self, a, c, left, depth + 1);
    self(self, c, b, right, depth + 1);
  };
  for (int j = 0; j < grid.n_phi; ++j) {
    bool near = false;
    for (int dj = -1; dj <= 1; ++dj) near = near || line_shadowed[(j + dj + 2 * grid.n_phi) % grid.n_phi];
    if (!near) continue;
    const double a = (j - 0.5) * dphi, b = (j + 0.5) * dphi;
    const double whole = (b - a) / 6 * (at_phi(a).value + 4 * at_phi(j * dphi).value + at_phi(b).value);
    simpson(simpson, a, b, whole, 0);
  }
  std::vector<QuadratureRule> unit_rules;  // Gauss-Legendre rules on [0, 1] by their number of nodes
  for (const auto& [phi, azimuth] : azimuths) {
    if (azimuth.weight == 0) continue;
    for (const auto& [a, b] : azimuth.runs) {
      const int n = std::max(8, static_cast<int>(std::ceil(grid.n_theta * (b - a) / Te)) + 6);
      if (static_cast<std::size_t>(n) >= unit_rules.size()) unit_rules.resize(n + 1);
      if (unit_rules[n].x.empty()) unit_rules[n] = gauss_legendre(n, 0, 1);
      const QuadratureRule& unit = unit_rules[n];
      for (int i = 0; i < n; ++i) {
        const double theta = a + (b - a) * unit.x[i];
        const Traced t = tracer.ray(theta, phi, true);
        if (t.ok) sample(t, -(b - a) * unit.w[i] * std::sin(theta) * azimuth.weight, field.samples);
      }
    }
  }
  field.valid = std::isfinite(field.spillover) && std::isfinite(field.total_power) && field.total_power > 0 &&
                field.area > 0 && std::isfinite(field.area);
  return field;
}

ApertureField circular_aperture(double D, const std::function<double(double)>& profile, int n_r, int n_psi) {
  ApertureField field;
  const double a = D / 2;
  const QuadratureRule rule = gauss_legendre(n_r, 0, a);
  const double dpsi = two_pi / n_psi;
  for (int i = 0; i < n_r; ++i) {
    const double r = rule.x[i], amplitude = profile(r / a);
    for (int j = 0; j < n_psi; ++j) {
      const double psi = j * dpsi;
      field.samples.push_back({r * std::cos(psi), r * std::sin(psi), rule.w[i] * r * dpsi, amplitude, 0.0});
      field.total_power += field.samples.back().w * amplitude * amplitude;
    }
  }
  field.unblocked = field.samples.size();
  field.area = std::numbers::pi * a * a;
  field.Dm = D;
  field.spillover = 1;
  field.valid = true;
  return field;
}

}  // namespace reflsyn::model
