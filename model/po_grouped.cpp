// The grouped sum of the subreflector's field on the main reflector (po_grouped.hpp).
#include "model/po_grouped.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>

#include "model/parallel.hpp"
#include "model/po_kernel.hpp"

namespace reflsyn::model {

namespace {

constexpr double pi = std::numbers::pi;
// Interpolation points along each axis of a patch's grid: Lagrange's polynomial through six points, the
// sample between the middle two.
constexpr int kQ = 6, kBefore = kQ / 2 - 1;
// The points the grouped sum is checked at against the direct sum.
constexpr std::size_t kCheckPoints = 96;
// The points the costs of the candidate patch sizes are estimated on.
constexpr std::size_t kCostPoints = 192;
// An interpolation's cost in element-point pairs: 36 points of 12 values against one pair's sine, cosine,
// square root and two cross products on eight lanes.
constexpr double kInterpolationCost = 12;

double distance(double dx, double dy, double dz) {
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Lagrange's weights of the nodes -kBefore .. kQ - 1 - kBefore at t in [0, 1): the product of t's
// distances from the other nodes over the node's own, the denominators 1 / prod (m - l) for l != m.
inline void lagrange(double t, double (&w)[kQ]) {
  static_assert(kQ == 6);
  constexpr double inverse[kQ] = {-1.0 / 120, 1.0 / 24, -1.0 / 12, 1.0 / 12, -1.0 / 24, 1.0 / 120};
  double d[kQ];
  for (int l = 0; l < kQ; ++l) d[l] = t - (l - kBefore);
  // Products of the distances before and after each node.
  double before[kQ], after[kQ];
  before[0] = 1, after[kQ - 1] = 1;
  for (int l = 1; l < kQ; ++l) before[l] = before[l - 1] * d[l - 1];
  for (int l = kQ - 2; l >= 0; --l) after[l] = after[l + 1] * d[l + 1];
  for (int m = 0; m < kQ; ++m) w[m] = before[m] * after[m] * inverse[m];
}

// The largest error of the interpolation of exp(j pi x / oversampling) on unit nodes: the worst a
// function sampled `oversampling` times above its limit can do.
double band_edge_error(double oversampling) {
  double worst = 0, w[kQ];
  for (int i = 0; i <= 64; ++i) {
    const double t = i / 64.0;
    lagrange(t, w);
    std::complex<double> sum = 0;
    for (int m = 0; m < kQ; ++m) sum += w[m] * std::polar(1.0, pi * (m - kBefore) / oversampling);
    worst = std::max(worst, std::abs(sum - std::polar(1.0, pi * t / oversampling)));
  }
  return worst;
}

// The elements regrouped by patch, each patch a whole number of eight lanes (the last point repeated
// with no moment).
struct Patch {
  std::size_t begin = 0, end = 0;
  double cx = 0, cy = 0, cz = 0, radius = 0;
};
struct Grouping {
  std::vector<double> x, y, z, mxr, mxi, myr, myi, mzr, mzi;
  std::vector<Patch> patches;
  ElementColumns columns(const Patch& p) const {
    return {x.data() + p.begin,   y.data() + p.begin,   z.data() + p.begin,   mxr.data() + p.begin,
            mxi.data() + p.begin, myr.data() + p.begin, myi.data() + p.begin, mzr.data() + p.begin,
            mzi.data() + p.begin, p.end - p.begin};
  }
};

// The elements with a moment, in cubes of edge `size`, cube by cube in a fixed order.
Grouping group(const ElementColumns& e, double size, bool with_elements) {
  std::vector<std::pair<std::uint64_t, std::size_t>> keyed;
  keyed.reserve(e.n);
  for (std::size_t i = 0; i < e.n; ++i) {
    if (e.mxr[i] == 0 && e.mxi[i] == 0 && e.myr[i] == 0 && e.myi[i] == 0 && e.mzr[i] == 0 && e.mzi[i] == 0)
      continue;
    // The cube's index along one axis, 21 bits (far beyond any reflector's count of cubes).
    const auto cell = [&](double v) {
      const double at = std::clamp(std::floor(v / size), -1048575.0, 1048575.0);
      return static_cast<std::uint64_t>(static_cast<std::int64_t>(at) + (1 << 20)) & 0x1fffff;
    };
    keyed.emplace_back((cell(e.x[i]) << 42) | (cell(e.y[i]) << 21) | cell(e.z[i]), i);
  }
  std::sort(keyed.begin(), keyed.end());
  Grouping g;
  const auto add = [&](std::size_t i, bool moment) {
    g.x.push_back(e.x[i]), g.y.push_back(e.y[i]), g.z.push_back(e.z[i]);
    g.mxr.push_back(moment ? e.mxr[i] : 0), g.mxi.push_back(moment ? e.mxi[i] : 0);
    g.myr.push_back(moment ? e.myr[i] : 0), g.myi.push_back(moment ? e.myi[i] : 0);
    g.mzr.push_back(moment ? e.mzr[i] : 0), g.mzi.push_back(moment ? e.mzi[i] : 0);
  };
  for (std::size_t a = 0; a < keyed.size();) {
    std::size_t b = a;
    Patch p;
    while (b < keyed.size() && keyed[b].first == keyed[a].first) {
      const std::size_t i = keyed[b].second;
      p.cx += e.x[i], p.cy += e.y[i], p.cz += e.z[i];
      ++b;
    }
    const double n = static_cast<double>(b - a);
    p.cx /= n, p.cy /= n, p.cz /= n;
    for (std::size_t m = a; m < b; ++m) {
      const std::size_t i = keyed[m].second;
      p.radius = std::max(p.radius, distance(e.x[i] - p.cx, e.y[i] - p.cy, e.z[i] - p.cz));
    }
    if (with_elements) {
      p.begin = g.x.size();
      for (std::size_t m = a; m < b; ++m) add(keyed[m].second, true);
      while ((g.x.size() - p.begin) % 8 != 0) add(keyed[b - 1].second, false);
      p.end = g.x.size();
    } else {
      p.begin = 0, p.end = b - a;
    }
    g.patches.push_back(p);
    a = b;
  }
  return g;
}

// What one patch needs: the distance below which its points are summed directly, and its grid's spacing.
struct PatchPlan {
  double near = 0, spacing = 0, cost = 0;  // cost: the estimated work in element-point pairs
};

}  // namespace

GroupedSumReport grouped_field_sums(const ElementColumns& elements, const std::vector<double>& x,
                                    const std::vector<double>& y, const GroupedSumOptions& o,
                                    std::vector<std::array<double, 12>>& out) {
  GroupedSumReport report;
  const std::size_t M = std::min(x.size(), y.size());
  const double k = o.k, lambda = 2 * pi / k, F = o.F;
  if (M == 0 || elements.n == 0 || !(k > 0) || !(F > 0)) return report;
  const auto z_at = [F](double px, double py) { return (px * px + py * py) / (4 * F) - F; };
  const double direct = static_cast<double>(M) * static_cast<double>(elements.n);
  // Too little work for a grouping to pay.
  if (direct < o.min_pairs || M < 4 * kCheckPoints) return report;

  // The grid's oversampling for the accuracy asked for: first where the interpolation's error at the band
  // edge is 30 dB above it (a patch's field has little of itself at its band edge: measured, the error
  // falls 30 to 35 dB below the band edge's), then, if the check fails, where it is 12 dB above.
  const double wanted = std::pow(10.0, o.accuracy_dB / 20);
  const auto oversampling_for = [](double error) {
    for (double os : {2.5, 3.0, 3.5, 4.0, 5.0, 6.0, 7.0, 8.0, 10.0, 12.0})
      if (band_edge_error(os) <= error) return os;
    return 0.0;
  };
  const double bold = oversampling_for(31.6 * wanted), safe = oversampling_for(4 * wanted);
  if (bold == 0 || safe == 0) return report;
  double oversampling = bold;

  double x_lo = INFINITY, x_hi = -INFINITY, y_lo = INFINITY, y_hi = -INFINITY, stretch = 1;
  for (std::size_t i = 0; i < M; ++i) {
    x_lo = std::min(x_lo, x[i]), x_hi = std::max(x_hi, x[i]);
    y_lo = std::min(y_lo, y[i]), y_hi = std::max(y_hi, y[i]);
    stretch = std::max(stretch, std::sqrt(1 + (x[i] * x[i] + y[i] * y[i]) / (4 * F * F)));
  }
  // Points or elements that are not finite are left to the direct sum (it carries them through).
  for (std::size_t i = 0; i < M; ++i)
    if (!std::isfinite(x[i]) || !std::isfinite(y[i])) return report;
  for (std::size_t i = 0; i < elements.n; ++i)
    if (!std::isfinite(elements.x[i]) || !std::isfinite(elements.y[i]) || !std::isfinite(elements.z[i]))
      return report;
  if (!std::isfinite(x_hi - x_lo + y_hi - y_lo)) return report;

  // Spread points for the cost estimate and the check.
  const auto spread = [M](std::size_t count) {
    std::vector<std::size_t> at;
    const std::size_t n = std::min(count, M);
    for (std::size_t i = 0; i < n; ++i) at.push_back(i * M / n);
    return at;
  };
  const std::vector<std::size_t> costed = spread(kCostPoints);

  // A patch's plan: the 5% nearest points (no nearer than three of its radii) summed directly, the grid's
  // spacing from the band limit k a / R at that distance, shrunk so that the interpolation's farthest node
  // still lies within it.
  const auto nodes_of = [&](double spacing) {
    return ((x_hi - x_lo) / spacing + kQ + 1) * ((y_hi - y_lo) / spacing + kQ + 1);
  };
  // A patch's plan: the points nearer than a distance summed directly, the grid's spacing from the band
  // limit k a / R at that distance, shrunk so that the interpolation's farthest node still lies within it.
  // The distance is the one of least estimated work among the 5% to 50% nearest points, and no less than
  // three of the patch's radii: a patch that nearly meets the main reflector sums more points directly
  // rather than cover the whole reflector with a grid as fine as its nearest point needs.
  const auto plan_of = [&](const Patch& p) {
    std::vector<double> R;
    R.reserve(costed.size());
    for (std::size_t i : costed) R.push_back(distance(x[i] - p.cx, y[i] - p.cy, z_at(x[i], y[i]) - p.cz));
    std::sort(R.begin(), R.end());
    const double a = std::max(p.radius, lambda / 4);
    const double n = 8 * std::ceil(static_cast<double>(p.end - p.begin) / 8);
    PatchPlan plan;
    plan.cost = INFINITY;
    double least = INFINITY;
    for (const double share : {0.05, 0.1, 0.2, 0.3, 0.5}) {
      const std::size_t at = static_cast<std::size_t>(share * static_cast<double>(R.size()));
      const double near = std::max(3 * p.radius, R[std::min(at, R.size() - 1)]);
      const double spacing = lambda * near / (2 * a * stretch * oversampling + lambda * (kQ / 2) * stretch);
      if (!(spacing > 0) || !((x_hi - x_lo) / spacing < 1000) || !((y_hi - y_lo) / spacing < 1000)) continue;
      const double inside = static_cast<double>(std::lower_bound(R.begin(), R.end(), near) - R.begin()) /
                            static_cast<double>(R.size());
      const double cost =
          nodes_of(spacing) * n + static_cast<double>(M) * (inside * n + (1 - inside) * kInterpolationCost);
      if (cost < least) least = cost, plan.near = near, plan.spacing = spacing, plan.cost = cost;
    }
    return plan;
  };

  // The patch size of least estimated work, against the direct sum.
  double best = direct, best_size = 0;
  for (double size_wl : {2.0, 2.8, 4.0, 5.6, 8.0, 11.0, 16.0, 22.0, 32.0}) {
    const Grouping g = group(elements, size_wl * lambda, false);
    double cost = 0;
    for (const Patch& p : g.patches) cost += plan_of(p).cost;
    if (cost < best) best = cost, best_size = size_wl * lambda;
  }
  if (!(best < 0.8 * direct)) return report;

  const Grouping g = group(elements, best_size, true);
  const bool wide = wide_lanes();
  const std::vector<std::size_t> checked = spread(kCheckPoints);
  std::vector<std::array<double, 12>> exact(checked.size());
  parallel_for(checked.size(), o.threads, [&](std::size_t begin, std::size_t end) {
    const ElementColumns all = elements;
    for (std::size_t c = begin; c < end; ++c) {
      double t[12];
      const std::size_t i = checked[c];
      field_sum(all, x[i], y[i], z_at(x[i], y[i]), k, t);
      std::copy(t, t + 12, exact[c].begin());
    }
  });
  report.pairs += static_cast<double>(checked.size()) * static_cast<double>(elements.n);

  // Once with the plan, once more with the grids finer by half if the check fails.
  for (double os : {bold, safe > bold ? safe : 1.5 * bold}) {
    oversampling = os;
    std::vector<std::array<double, 12>> sums(M, std::array<double, 12>{});
    std::vector<double> R(M), cosR(M), sinR(M);
    std::vector<std::uint8_t> marked;
    std::vector<double> grid;
    report.grid_points = 0;
    for (const Patch& p : g.patches) {
      if (o.stop && o.stop()) return GroupedSumReport{};
      const PatchPlan plan = plan_of(p);
      const ElementColumns cols = g.columns(p);
      const double h = plan.spacing, x0 = x_lo - (kQ / 2) * h, y0 = y_lo - (kQ / 2) * h;
      // A grid past a sensible size (over 1,024 nodes a side, 100 MB) is left to the direct sum.
      if (!(h > 0) || !((x_hi - x0) / h < 1024) || !((y_hi - y0) / h < 1024)) return GroupedSumReport{};
      const std::size_t nx = static_cast<std::size_t>((x_hi - x0) / h) + kQ + 2,
                        ny = static_cast<std::size_t>((y_hi - y0) / h) + kQ + 2;
      // The distances from the patch's centre, and exp(-j k R) two at a time.
      parallel_for((M + 1) / 2, o.threads, [&](std::size_t begin, std::size_t end) {
        for (std::size_t pair = begin; pair < end; ++pair) {
          const std::size_t i = 2 * pair, j = std::min(i + 1, M - 1);
          R[i] = distance(x[i] - p.cx, y[i] - p.cy, z_at(x[i], y[i]) - p.cz);
          R[j] = distance(x[j] - p.cx, y[j] - p.cy, z_at(x[j], y[j]) - p.cz);
          v2d sv, cv;
          lanes_sincos<v2d, v2l>(v2d{k * R[i], k * R[j]}, sv, cv);
          cosR[i] = cv[0], sinR[i] = sv[0], cosR[j] = cv[1], sinR[j] = sv[1];
        }
      });
      // The cells holding points to interpolate, then every node their interpolation reads.
      marked.assign(nx * ny, 0);
      for (std::size_t i = 0; i < M; ++i)
        if (R[i] >= plan.near)
          marked[static_cast<std::size_t>((y[i] - y0) / h) * nx + static_cast<std::size_t>((x[i] - x0) / h)] =
              1;
      // Dilated along x, then along y: a node is read by the cells from three before it to two after.
      const auto dilate = [&](const std::vector<std::uint8_t>& from, std::vector<std::uint8_t>& to,
                              std::size_t step, std::size_t count) {
        std::fill(to.begin(), to.end(), 0);
        for (std::size_t n = 0; n < nx * ny; ++n) {
          if (!from[n]) continue;
          const std::size_t at = (n / step) % count;  // the index along the axis
          for (std::size_t m = at >= kBefore ? at - kBefore : 0;
               m <= std::min(count - 1, at + kQ - 1 - kBefore); ++m)
            to[n - at * step + m * step] = 1;
        }
      };
      std::vector<std::uint8_t> along(nx * ny, 0);
      dilate(marked, along, 1, nx);
      dilate(along, marked, nx, ny);
      std::vector<std::size_t> needed;
      for (std::size_t n = 0; n < nx * ny; ++n)
        if (marked[n]) needed.push_back(n);
      grid.assign(nx * ny * 12, 0);
      parallel_for(needed.size(), o.threads, [&](std::size_t begin, std::size_t end) {
        for (std::size_t n = begin; n < end; ++n) {
          const std::size_t node = needed[n];
          const double gx = x0 + static_cast<double>(node % nx) * h,
                       gy = y0 + static_cast<double>(node / nx) * h, gz = z_at(gx, gy);
          double t[12];
          field_sum(cols, gx, gy, gz, k, t);
          const double r = distance(gx - p.cx, gy - p.cy, gz - p.cz);
          const double fr = r * std::cos(k * r), fi = r * std::sin(k * r);
          double* v = &grid[node * 12];
          for (int c = 0; c < 3; ++c) {
            v[c] = t[c] * fr - t[3 + c] * fi, v[3 + c] = t[c] * fi + t[3 + c] * fr;
            v[6 + c] = t[6 + c] * fr - t[9 + c] * fi, v[9 + c] = t[6 + c] * fi + t[9 + c] * fr;
          }
        }
      });
      report.grid_points += static_cast<double>(needed.size());
      report.pairs += static_cast<double>(needed.size()) * static_cast<double>(cols.n);
      std::size_t near_count = 0;
      for (std::size_t i = 0; i < M; ++i) near_count += R[i] < plan.near;
      report.pairs += static_cast<double>(near_count) * static_cast<double>(cols.n) +
                      static_cast<double>(M - near_count) * kInterpolationCost;
      parallel_for(M, o.threads, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
          double t[12];
          if (R[i] < plan.near) {
            field_sum(cols, x[i], y[i], z_at(x[i], y[i]), k, t);
          } else {
            const double u = (x[i] - x0) / h, v = (y[i] - y0) / h;
            const double fu = std::floor(u), fv = std::floor(v);
            double wx[kQ], wy[kQ];
            lagrange(u - fu, wx), lagrange(v - fv, wy);
            const std::size_t i0 = static_cast<std::size_t>(fu) - kBefore,
                              j0 = static_cast<std::size_t>(fv) - kBefore;
            double s[12];
            const double* first = &grid[(j0 * nx + i0) * 12];
            if (wide)
              interpolate_avx512(first, nx * 12, wx, wy, s);
            else
              lanes_interpolate<v2d>(first, nx * 12, wx, wy, s);
            const double ir = 1 / R[i], fr = ir * cosR[i], fi = -ir * sinR[i];
            for (int c = 0; c < 3; ++c) {
              t[c] = s[c] * fr - s[3 + c] * fi, t[3 + c] = s[c] * fi + s[3 + c] * fr;
              t[6 + c] = s[6 + c] * fr - s[9 + c] * fi, t[9 + c] = s[6 + c] * fi + s[9 + c] * fr;
            }
          }
          for (int c = 0; c < 12; ++c) sums[i][c] += t[c];
        }
      });
    }
    // The check: the largest difference from the direct sum at the spread points, E and H each relative
    // to their largest value at any point.
    double peak_e = 0, peak_h = 0, error = 0;
    const auto magnitude = [](const std::array<double, 12>& v, int at) {
      double m = 0;
      for (int c = 0; c < 6; ++c) m += v[at + c] * v[at + c];
      return std::sqrt(m);
    };
    for (const std::array<double, 12>& v : sums)
      peak_e = std::max(peak_e, magnitude(v, 0)), peak_h = std::max(peak_h, magnitude(v, 6));
    for (std::size_t c = 0; c < checked.size(); ++c) {
      std::array<double, 12> d;
      for (int m = 0; m < 12; ++m) d[m] = sums[checked[c]][m] - exact[c][m];
      error = std::max({error, magnitude(d, 0) / peak_e, magnitude(d, 6) / peak_h});
    }
    report.error_dB = error > 0 ? 20 * std::log10(error) : -300;
    report.patches = static_cast<int>(g.patches.size());
    if (report.error_dB <= o.accuracy_dB) {
      report.grouped = true;
      out = std::move(sums);
      return report;
    }
    if (!(report.error_dB == report.error_dB)) break;
  }
  report.grouped = false;
  return report;
}

}  // namespace reflsyn::model
