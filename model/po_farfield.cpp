// Physical optics' far field: Ludwig-3 probes, the antenna's radiation, its beam peak and each plane's
// figures.
#include "model/po_parts.hpp"

namespace reflsyn::model::po_parts {

// Ludwig-3 unit vectors about +z for the direction d, polarised along x and along y.
void ludwig3(Vec3 d, Vec3& ex, Vec3& ey) {
  const double f = 1 / (1 + d.z);
  ex = {1 - d.x * d.x * f, -d.x * d.y * f, -d.x};
  ey = {-d.x * d.y * f, 1 - d.y * d.y * f, -d.y};
}

Vec3 direction_of(double u, double v) {
  return {u, v, std::sqrt(std::max(0.0, 1 - u * u - v * v))};
}

double level_dB(double power, double peak) {
  const double ratio = power / peak;
  return ratio > 1e-30 ? 10 * std::log10(ratio) : -300;
}

Probe probe_toward(Vec3 d) {
  Probe p{d, {}, {}};
  ludwig3(d, p.ex, p.ey);
  return p;
}

// At the spherical angles from the axis +z, to the back pole included: there the Ludwig-3 vectors are those
// of the azimuth phi (cos phi theta^ - sin phi phi^ and sin phi theta^ + cos phi phi^).
Probe probe_at(double theta, double phi) {
  const double ct = std::cos(theta), st = std::sin(theta), cp = std::cos(phi), sp = std::sin(phi);
  return {{st * cp, st * sp, ct},
          {ct * cp * cp + sp * sp, (ct - 1) * sp * cp, -st * cp},
          {(ct - 1) * sp * cp, ct * sp * sp + cp * cp, -st * sp}};
}

// In the plane phi, at the signed u = sin theta.
Probe probe_in_plane(double phi, double u) {
  return probe_toward(direction_of(u * std::cos(phi), u * std::sin(phi)));
}

// The beam's peak near the axis, by a compass search in (u, v) = the direction's x and y.
Vec3 peak_direction(const Radiation& rad, double beamwidth) {
  double u = 0, v = 0, best = std::norm(rad.at(direction_of(0, 0)).co);
  for (double step = 0.05 * beamwidth; step > 1e-6 * beamwidth;) {
    bool moved = false;
    for (const auto& [du, dv] : {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}}) {
      const double nu = u + du * step, nv = v + dv * step;
      if (nu * nu + nv * nv > 4 * beamwidth * beamwidth) continue;
      const double p = std::norm(rad.at(direction_of(nu, nv)).co);
      if (p > best) best = p, u = nu, v = nv, moved = true;
    }
    if (!moved) step /= 2;
  }
  return direction_of(u, v);
}

PlaneFigures plane_figures(const Radiation& rad, double phi, double peak, double beamwidth) {
  PlaneFigures out;
  const double reach = std::min(1.0, 8 * beamwidth), du = 0.04 * beamwidth;
  const auto co_power = [&](double u) { return std::norm(rad.in_plane(phi, u).co); };
  double half_width[2] = {NAN, NAN};
  const int steps = static_cast<int>(std::min(200.0, std::floor(reach / du * (1 + 1e-12))));
  const double start = co_power(0);
  for (int side = 0; side < 2; ++side) {
    const double sign = side == 0 ? 1 : -1;
    const SideWalk w = walk_side(co_power, sign, peak, start, du, steps);
    half_width[side] = w.half_width;
    if (w.sidelobe > out.sidelobe) out.sidelobe = w.sidelobe, out.sidelobe_u = sign * w.sidelobe_u;
  }
  out.hpbw = half_width[0] + half_width[1];
  for (int step = 0; step <= steps; step += 2)
    for (double s : {step * du, -step * du})
      out.xpol = std::max(out.xpol, std::norm(rad.in_plane(phi, s).cross));
  return out;
}

}  // namespace reflsyn::model::po_parts
