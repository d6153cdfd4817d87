// Physical optics' samples: the counts a design starts from and its work estimate, the subreflector's
// currents on the feed's grid, and the main reflector's polar grid split at its shadows' edges.
#include <cstdio>
#include <optional>

#include "model/po_parts.hpp"
#include "model/quadrature.hpp"

namespace reflsyn::model::po_parts {

// The feed's ray to p has passed through the rimmed subreflector: p lies in the feed cone, beyond the
// subreflector's point on that ray.
bool behind_sub(const Antenna& a, Vec3 p) {
  if (!a.in_feed_cone(p)) return false;
  const Vec3 d = p - a.feed();
  const double r = norm(d);
  const std::optional<Vec3> at = a.sub_point((1 / r) * d);
  return at && norm(*at - a.feed()) < r;
}

// The far-field reach (largest sin theta) the options ask for, the cuts' half width and the grid's.
void reach_of(const PoOptions& o, double Dm, double& reach, double& half_width, double& grid_width) {
  const double lambda = o.wavelength;
  reach = 2 * lambda / Dm;  // the beam's peak and its neighbourhood
  if (o.patterns) reach = std::max(reach, 8 * lambda / Dm);
  half_width = o.cut_half_width > 0 ? o.cut_half_width : std::asin(std::min(1.0, 15 * lambda / Dm));
  half_width = std::min(half_width, pi);
  if (o.cuts) reach = std::max(reach, half_width < pi / 2 ? std::sin(half_width) : 1.0);
  grid_width = std::min(o.grid_half_width > 0 ? o.grid_half_width : half_width, pi);
  if (o.grid_theta > 0 && o.grid_phi > 0)
    reach = std::max(reach, grid_width < pi / 2 ? std::sin(grid_width) : 1.0);
  if (o.visit && o.visit_half_width > 0)
    reach = std::max(reach, o.visit_half_width < pi / 2 ? std::sin(o.visit_half_width) : 1.0);
  reach = std::min(reach, 1.0);
}

double round_up(double n, int multiple) {
  return std::ceil(n / multiple) * multiple;
}

// The subreflector's extent from the axis ray's point: the largest and smallest distance to the rim, and
// the rim's length; false when the feed's rays miss it.
bool sub_extent(const Antenna& a, double& radial, double& narrow, double& around) {
  const std::optional<Vec3> centre = a.sub_point(a.feed_axis());
  const std::vector<Vec3> rim = a.sub_rim(64);
  if (!centre || rim.size() < 8) return false;
  radial = 0, around = 0, narrow = INFINITY;
  for (std::size_t i = 0; i < rim.size(); ++i) {
    radial = std::max(radial, norm(rim[i] - *centre));
    around += norm(rim[i] - rim[(i + 1) % rim.size()]);
  }
  for (std::size_t i = 0; i < rim.size() / 2; ++i)
    narrow = std::min(narrow, norm(rim[i] - rim[i + rim.size() / 2]));
  return true;
}

// The azimuths of the subreflector's ring at feed angle theta of the cone Te: in proportion to the ring's
// length, n_phi on the rim, at least 16.
int ring_azimuths(int n_phi, double theta, double Te) {
  return std::min(n_phi, std::max(16, static_cast<int>(std::ceil(n_phi * std::sin(theta) / std::sin(Te)))));
}

PoSampling sampling_of(const System& s, const PoOptions& o) {
  PoSampling out;
  out.automatic = o.automatic;
  const double lambda = o.wavelength, density = o.sampling;
  if (!(lambda > 0) || !std::isfinite(lambda))
    return (out.refused = "the wavelength is not a positive number", out);
  if (!(density > 0) || !std::isfinite(density))
    return (out.refused = "the sampling factor is not a positive number", out);
  if (o.automatic && !(o.accuracy_dB < 0 && o.accuracy_dB >= -200))
    return (out.refused = "the accuracy is not a negative number of decibels", out);
  if (!(s.Te > 0) || !(s.Te < pi / 2) || !(s.Dm > 0) || !std::isfinite(s.Dm) || !std::isfinite(s.centre) ||
      !(s.F > 0) || !std::isfinite(s.F))
    return (out.refused = "the antenna's values make no reflector to sample", out);
  char size[64];
  if (s.Dm < kMinMainWavelengths * lambda) {
    std::snprintf(size, sizeof size, "%.3g", s.Dm / lambda);
    return (out.refused = std::string("the main reflector is ") + size +
                          " wavelengths across; physical optics needs at least 4",
            out);
  }
  double reach = 0, half_width = 0, grid_width = 0;
  reach_of(o, s.Dm, reach, half_width, grid_width);
  double sub_theta = 0, sub_phi = 0;
  if (s.antenna) {
    double radial = 0, narrow = 0, around = 0;
    if (!sub_extent(*s.antenna, radial, narrow, around))
      return (out.refused = "the feed's rays miss the subreflector", out);
    if (narrow < kMinSubWavelengths * lambda) {
      std::snprintf(size, sizeof size, "%.3g", narrow / lambda);
      return (out.refused = std::string("the subreflector is ") + size +
                            " wavelengths across; physical optics needs at least 2",
              out);
    }
    // Fixed: about 2 samples a wavelength along and across the surface (the integrand of step 3 turns by
    // up to about 1.3 k per unit length away from the specular point). Automatic: start from half that.
    const double d = o.automatic ? 0.5 : density;
    sub_theta = round_up(std::ceil(d * 2.2 * radial / lambda) + 8, kPanelNodes);
    sub_phi = std::ceil(d * 2 * around / lambda) + 16;
  }
  const double radius = s.Dm / 2, turn = 2 * pi / lambda * radius * reach;
  double main_radius = 0, main_azimuth = 0;
  if (o.automatic) {
    // The far field's own variation over the window: about k a s radians across the radius, k a s
    // azimuthal harmonics.
    main_radius = round_up(std::ceil(0.5 * turn) + 16, kPanelNodes);
    main_azimuth = round_up(std::ceil(1.5 * turn) + 32, 2);
  } else {
    // The main reflector's incident field's ripple (the subreflector's diffraction) and the far field's
    // reach; a single reflector lit straight from the feed has no ripple to resolve.
    const double per_wavelength = s.antenna ? 0.8 : 0.25;
    main_radius = round_up(
        std::max(std::ceil(density * per_wavelength * radius / lambda), std::ceil(density * turn / 2)) + 8,
        kPanelNodes);
    main_azimuth = std::max(std::ceil(density * per_wavelength * 2 * pi * radius / lambda),
                            std::ceil(density * 1.5 * turn)) +
                   16;
  }
  out.sub_samples = sub_theta * sub_phi;
  if (s.antenna && sub_theta > 0) {
    // The rings' azimuths in proportion to their length (sub_elements).
    const QuadratureRule rule = composite_gauss_legendre(
        kPanelNodes, std::max(1, static_cast<int>(sub_theta) / kPanelNodes), 0, s.antenna->Te());
    double n = 0;
    for (double theta : rule.x) n += ring_azimuths(static_cast<int>(sub_phi), theta, s.antenna->Te());
    out.sub_samples = n;
  }
  out.main_samples = main_radius * main_azimuth;
  out.pairs = out.sub_samples * out.main_samples;
  if (o.automatic) {
    // The convergence passes: the subreflector's on the test points (its three grids, and each one once
    // doubled), the main reflector's base grid and the new samples of its two doublings, with one
    // refinement allowed for.
    const double tests = std::min<double>(kSubTestPoints, out.main_samples);
    out.pairs = out.sub_samples * tests * 9 + out.sub_samples * out.main_samples * 5;
  }
  const double directions =
      (o.grid_theta > 0 && o.grid_phi > 0 ? static_cast<double>(o.grid_theta) * o.grid_phi : 0) +
      (o.cuts ? static_cast<double>(o.cut_points) * o.cut_phi.size() : 0);
  const double reflector_pairs = out.pairs;
  // The far-field sums: the directions asked for, and with the automatic sampling each subreflector
  // measure of its convergence and each main-reflector pass summed at them too.
  out.pairs += directions * (o.automatic ? 9 * out.sub_samples + 5 * out.main_samples
                                         : out.sub_samples + out.main_samples);
  out.bytes = 80 * (out.sub_samples + out.main_samples);
  if (!(out.sub_samples <= o.max_samples) || !(out.main_samples <= o.max_samples) ||
      !(out.pairs <= o.max_pairs)) {
    if (out.sub_samples <= o.max_samples && out.main_samples <= o.max_samples &&
        reflector_pairs <= o.max_pairs)
      return (out.refused = "PO's far field in " + std::to_string(static_cast<long long>(directions)) +
                            " directions from " +
                            std::to_string(static_cast<long long>(out.sub_samples + out.main_samples)) +
                            " samples is beyond the bounds of one analysis",
              out);
    out.refused = "PO needs " + std::to_string(static_cast<long long>(out.sub_samples)) +
                  " subreflector and " + std::to_string(static_cast<long long>(out.main_samples)) +
                  " main-reflector samples, beyond the bounds of one analysis";
    return out;
  }
  out.sub_theta = static_cast<int>(sub_theta), out.sub_phi = static_cast<int>(sub_phi);
  out.main_radius = static_cast<int>(main_radius), out.main_azimuth = static_cast<int>(main_azimuth);
  return out;
}

// The subreflector's currents on the feed's grid; `intercepted` gets the feed power they stop, over 4 pi.
Elements sub_elements(const Antenna& antenna, const Source& src, int n_theta, int n_phi, double k,
                      double& intercepted) {
  Elements e;
  intercepted = 0;
  if (n_theta < 1 || n_phi < 1) return e;
  const QuadratureRule rule =
      composite_gauss_legendre(kPanelNodes, std::max(1, n_theta / kPanelNodes), 0, antenna.Te());
  e.reserve(rule.x.size() * n_phi);
  double sum = 0;
  for (std::size_t i = 0; i < rule.x.size(); ++i) {
    // Each ring of the cone takes azimuths in proportion to its length on the subreflector (n_phi on the
    // rim), so the surface is sampled about evenly rather than densely near the axis.
    const double theta = rule.x[i];
    const int ring = ring_azimuths(n_phi, theta, antenna.Te());
    const double dphi = 2 * pi / ring, dOmega = rule.w[i] * std::sin(theta) * dphi;
    for (int j = 0; j < ring; ++j) {
      const double phi = j * dphi;
      const Vec3 d = src.direction(theta, phi);
      const std::optional<Vec3> p = antenna.sub_point(d);
      if (!p) continue;
      const Vec3 n = antenna.sub_normal(*p);
      // The surface element the design's feed cone gives this sample: its solid angle seen from the design's
      // feed point, where the ray d starts, whatever point lights it.
      const double r0 = norm(*p - antenna.feed());
      double cos_incidence = -dot(n, d), r = r0;
      if (!(cos_incidence > 1e-9) || !(r > 0)) continue;
      const double dS = r0 * r0 * dOmega / cos_incidence;
      CVec3 F;
      Vec3 towards = d;
      if (src.at().x == antenna.feed().x && src.at().y == antenna.feed().y &&
          src.at().z == antenna.feed().z) {
        F = src.pattern(theta, phi, r);
        sum += (std::norm(F.x) + std::norm(F.y) + std::norm(F.z)) * dOmega;
      } else {
        // A moved feed lights the same element from where it stands: its own direction, distance, incidence.
        const Vec3 from = *p - src.at();
        r = norm(from), towards = (1 / r) * from, cos_incidence = -dot(n, towards);
        if (!(cos_incidence > 1e-9)) continue;
        F = src.pattern(towards, r);
        sum += (std::norm(F.x) + std::norm(F.y) + std::norm(F.z)) * dS * cos_incidence / (r * r);
      }
      const CVec3 E = std::polar(1 / r, -k * r) * F;
      const CVec3 H = cross(towards, E);
      const CVec3 J = cross(2 * n, H);
      CVec3 moment = dS * J;
      // A rough surface: the normal displacement delta lengthens the reflected path by 2 delta
      // cos(incidence), and the element radiates with the phase of that path, exp(-j k 2 delta cos).
      if (const RandomSurface* rough = src.sub_surface())
        moment = std::polar(1.0, -2 * k * rough->displacement(*p) * cos_incidence) * moment;
      e.add(*p, moment);
    }
  }
  intercepted = sum / (4 * pi);
  e.pad();
  return e;
}

// The panels of the azimuth line psi of the aperture circle: the edges of the subreflector's and the
// feed's shadows (along +z), and of the part of the main reflector that stands behind the subreflector as
// seen from the feed, found by bisection between the radial nodes `at` of different status; every
// stretch between edges is split into panels about radius / across long.
std::vector<MainPanel> line_panels(const System& s, double psi, const std::vector<double>& at, double disc,
                                   int across) {
  const double radius = s.Dm / 2, cp = std::cos(psi), sp = std::sin(psi);
  const Vec3 axis = unit(s.axis);
  const auto by_sub = [&](double rho) {
    return s.antenna && s.antenna->shadowed(s.centre + rho * cp, rho * sp);
  };
  const auto by_feed = [&](double rho) {
    return feed_disc_shadows(s.feed, axis, disc, s.main_point(s.centre + rho * cp, rho * sp));
  };
  const auto by_behind = [&](double rho) {
    return s.antenna && behind_sub(*s.antenna, s.main_point(s.centre + rho * cp, rho * sp));
  };
  std::vector<double> points, edges{0.0, radius};
  std::vector<char> status;
  for (int which = 0; which < 3; ++which) {
    const auto shadowed = [&](double rho) {
      return which == 0 ? by_sub(rho) : which == 1 ? by_feed(rho) : by_behind(rho);
    };
    if (which == 1 ? !(disc > 0) : !s.antenna) continue;
    points = at;
    if (which == 1) {
      // The disc seen along +z is an ellipse about the feed, its semi-axes r |w_z| along x and r along y:
      // the middle of its chord on this line is the point nearest its centre in the ellipse's own
      // measure, so a shadow narrower than the radial nodes' spacing is found all the same.
      const double rx = 0.5 * disc * std::max(std::abs(axis.z), 1e-9), ry = 0.5 * disc;
      const double dx = s.centre - s.feed.x, dy = -s.feed.y;
      const double along = dx * cp / (rx * rx) + dy * sp / (ry * ry);
      const double metric = cp * cp / (rx * rx) + sp * sp / (ry * ry);
      const double nearest = -along / metric;
      if (nearest > 0 && nearest < radius)
        points.insert(std::upper_bound(points.begin(), points.end(), nearest), nearest);
    }
    status.resize(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) status[i] = shadowed(points[i]);
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
      if (status[i] == status[i + 1]) continue;
      double lo = points[i], hi = points[i + 1];
      for (int it = 0; it < 60 && hi - lo > 1e-12 * radius; ++it) {
        const double mid = 0.5 * (lo + hi);
        (shadowed(mid) == static_cast<bool>(status[i]) ? lo : hi) = mid;
      }
      edges.push_back(0.5 * (lo + hi));
    }
  }
  std::sort(edges.begin(), edges.end());
  std::vector<MainPanel> out;
  for (std::size_t e = 0; e + 1 < edges.size(); ++e) {
    const double a = edges[e], b = edges[e + 1];
    if (!(b - a > 1e-12 * radius)) continue;
    const double mid = 0.5 * (a + b);
    const bool sub_shadow = by_sub(mid), feed_shadow = by_feed(mid), behind = by_behind(mid);
    const int panels = std::max(1, static_cast<int>(std::lround((b - a) / radius * across)));
    const double h = (b - a) / panels;
    for (int pnl = 0; pnl < panels; ++pnl)
      out.push_back(
          {a + h * pnl, pnl + 1 == panels ? b : a + h * (pnl + 1), sub_shadow, feed_shadow, behind});
  }
  return out;
}

// The radial nodes the shadow edges are searched between, the ends of the radius included.
std::vector<double> edge_search_nodes(double radius, int n_radius) {
  const QuadratureRule radial =
      composite_gauss_legendre(kPanelNodes, std::max(1, n_radius / kPanelNodes), 0, radius);
  std::vector<double> at(radial.x.size() + 2);
  at.front() = 0, at.back() = radius;
  std::copy(radial.x.begin(), radial.x.end(), at.begin() + 1);
  return at;
}

// The main reflector's samples over the aperture circle: n_radius radial Gauss-Legendre nodes at the
// azimuths j 2 pi / n_azimuth, every panel of each line (line_panels)
// with its own Gauss-Legendre nodes, so that sums over the lit samples integrate over the lit aperture and
// sums over all of them over the whole circle.
std::vector<MainSample> main_grid(const System& s, int n_radius, int n_azimuth, double disc) {
  const double radius = s.Dm / 2, dpsi = 2 * pi / n_azimuth;
  const int across = std::max(1, n_radius / kPanelNodes);
  const QuadratureRule unit_panel = gauss_legendre(kPanelNodes, 0, 1);
  const std::vector<double> at = edge_search_nodes(radius, n_radius);
  std::vector<MainSample> main;
  main.reserve(static_cast<std::size_t>(across * kPanelNodes + kPanelNodes) * n_azimuth);
  for (int j = 0; j < n_azimuth; ++j) {
    const double psi = j * dpsi, cp = std::cos(psi), sp = std::sin(psi);
    for (const MainPanel& pnl : line_panels(s, psi, at, disc, across)) {
      const double h = pnl.b - pnl.a;
      for (int i = 0; i < kPanelNodes; ++i) {
        const double rho = pnl.a + h * unit_panel.x[i];
        MainSample ms;
        ms.p = s.main_point(s.centre + rho * cp, rho * sp);
        ms.dA = h * unit_panel.w[i] * rho * dpsi;
        ms.sub_shadow = pnl.sub_shadow, ms.feed_shadow = pnl.feed_shadow, ms.behind = pnl.behind;
        main.push_back(ms);
      }
    }
  }
  return main;
}

}  // namespace reflsyn::model::po_parts
