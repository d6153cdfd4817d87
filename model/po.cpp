// Physical optics on both reflectors: the subreflector's currents, their near field on the main reflector,
// the main reflector's currents, and the far field of all of them with the feed's own. Here the analysis
// itself: both samplings converged to the accuracy asked for, the efficiencies, the far field's figures,
// cuts and grid; the parts it is made of are in po_parts.hpp.
#include "model/po.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>
#include <optional>
#include <thread>

#include "model/parallel.hpp"
#include "model/po_grouped.hpp"
#include "model/po_parts.hpp"
#include "model/ptd.hpp"
#include "model/quadrature.hpp"

namespace reflsyn::model {

using namespace po_parts;

namespace {

// One sampling of the main reflector: its samples lit, the radiating ones as elements, the output at the
// probes and the power into the main reflector.
struct MainPass {
  int n_radius = 0, n_azimuth = 0;
  std::vector<MainSample> samples;
  Elements radiating;
  std::vector<Radiation::Value> values;
  double flux = 0;
};

// The largest change between two sets of far-field values relative to the largest co-polar field of the
// second, in dB (-300 for none).
double change_dB(const std::vector<Radiation::Value>& a, const std::vector<Radiation::Value>& b) {
  double change = 0, peak = 0;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    change = std::max({change, std::abs(a[i].co - b[i].co), std::abs(a[i].cross - b[i].cross)});
    peak = std::max(peak, std::abs(b[i].co));
  }
  if (!(peak > 0)) return std::isnan(change) ? NAN : 0;
  return change > 0 ? 20 * std::log10(change / peak) : -300;
}

double amplitude_dB(double change) {
  return change > 0 ? 20 * std::log10(change) : std::isnan(change) ? NAN : -300;
}

PoAnalysis run(const System& s, const Feed& feed, const PoOptions& o) {
  PoAnalysis out;
  out.sampling = sampling_of(s, o);
  if (!out.sampling.refused.empty()) return (out.refused = out.sampling.refused, out);
  PoSampling& g = out.sampling;
  const double lambda = o.wavelength, k = 2 * pi / lambda, acc = o.accuracy_dB;
  const int threads = thread_count(o);
  double disc = std::isnan(o.feed_diameter) ? horn_diameter(feed, s.Te, lambda) : o.feed_diameter;
  if (!(disc > 0) || !std::isfinite(disc)) disc = 0;
  out.feed_diameter = disc;
  const Source src(feed, s.feed, s.axis, s.Te, lambda, s.sub_surface);
  if (!src.refused().empty()) return (out.refused = src.refused(), out);
  double reach = 0, half_width = 0, grid_width = 0;
  reach_of(o, s.Dm, reach, half_width, grid_width);
  const double beamwidth = lambda / s.Dm;
  const auto beyond = [&](double samples, double pairs) {
    return !(samples <= o.max_samples) || !(pairs <= o.max_pairs);
  };
  const auto not_converged = [&](const char* what, double last) {
    char text[200];
    std::snprintf(
        text, sizeof text,
        "the %s did not converge to %.0f dB within the bounds of one analysis (last change %.1f dB)", what,
        acc, last);
    return std::string(text);
  };
  double pairs = 0;  // the work done
  // The caller's interruption, asked on the calling thread (at most once a block of samples there) and
  // seen by every thread; the analysis then ends with kInterrupted.
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<bool> stopped{false};
  const std::function<bool()> stop = [&] {
    if (stopped.load(std::memory_order_relaxed)) return true;
    if (o.interrupted && std::this_thread::get_id() == caller && o.interrupted()) stopped = true;
    return stopped.load(std::memory_order_relaxed);
  };

  // The co-polar reference: the feed axis ray's polarisation at the aperture.
  CVec3 reference = src.axis_polarisation();
  if (s.antenna) {
    const RayPath p = s.antenna->trace(s.antenna->feed_axis());
    if (!p.at_sub || !p.at_main) return (out.refused = "the feed's axis ray misses the reflectors", out);
    reference = reflect_field(reflect_field(reference, p.sub_normal), p.main_normal);
  } else {
    const Vec3 w = unit(s.axis);
    if (!(w.z < 1 - 1e-12)) return (out.refused = "the feed's axis ray misses the reflector", out);
    reference = reflect_field(reference, s.main_normal((2 * s.F / (1 - w.z)) * w));
  }
  const double ref_norm = std::sqrt(std::norm(reference.x) + std::norm(reference.y));
  if (!(ref_norm > 0)) return (out.refused = "the feed's axis ray leaves no aperture field", out);
  const cd c1 = reference.x / ref_norm, c2 = reference.y / ref_norm;

  // The probes of the main reflector's convergence: the cuts' and the pattern figures' planes, the beam
  // axis, and a spread subset of the grid's directions. The subreflector's and the feed's share of their
  // field is summed once.
  std::vector<Probe> probes;
  std::vector<double> cut_phi;
  if (o.cuts && o.cut_points >= 2) {
    for (double phi : o.cut_phi) {
      cut_phi.push_back(phi);
      for (int i = 0; i < o.cut_points; ++i) {
        const double theta = -half_width + 2 * half_width * static_cast<double>(i) / (o.cut_points - 1);
        probes.push_back(theta < 0 ? probe_at(-theta, phi + pi) : probe_at(theta, phi));
      }
    }
  }
  probes.push_back(probe_toward({0, 0, 1}));
  if (o.patterns)
    for (double phi : {0.0, pi / 4, pi / 2})
      for (int i = -32; i <= 32; ++i)
        if (i != 0) probes.push_back(probe_in_plane(phi, std::min(1.0, 8 * beamwidth) * i / 32));
  const bool with_grid = o.grid_theta > 0 && o.grid_phi > 0;
  if (with_grid) {
    const std::size_t n = static_cast<std::size_t>(o.grid_theta) * o.grid_phi;
    const std::size_t stride = std::max<std::size_t>(1, n / kGridProbes);
    for (std::size_t m = 0; m < n; m += stride) {
      const int i = static_cast<int>(m / o.grid_phi), j = static_cast<int>(m % o.grid_phi);
      probes.push_back(
          probe_at(o.grid_theta == 1 ? 0 : grid_width * i / (o.grid_theta - 1), 2 * pi * j / o.grid_phi));
    }
  }
  if (o.visit && o.visit_half_width > 0)
    for (int i = 1; i <= 64; ++i)
      for (int j = 0; j < 8; ++j) probes.push_back(probe_at(o.visit_half_width * i / 64, pi * j / 4));
  const Elements no_elements;
  // The probes' field of the subreflector's currents and the feed's own radiation, on a set of elements.
  const auto fixed_at_probes = [&](const Elements& e, const Fringe* rims,
                                   const std::vector<std::size_t>* subset = nullptr) {
    const Radiation part(no_elements, e, src, k, c1, c2, rims);
    const std::size_t n = subset ? subset->size() : probes.size();
    std::vector<CVec3> f(n);
    parallel_for(n, threads, [&](std::size_t begin, std::size_t end) {
      for (std::size_t i = begin; i < end; ++i) f[i] = part.fixed_field(probes[subset ? (*subset)[i] : i].d);
    });
    pairs += static_cast<double>(n) * e.size();
    return f;
  };
  // The probes the subreflector's far-field sampling converges on: along each cut one a quarter of a
  // beamwidth apart at most (what a change of the sampling does to the far field varies over no less
  // than a beamwidth of the subreflector, itself wider than the main reflector's), every other probe.
  std::vector<std::size_t> far_probes;
  {
    const std::size_t cut_probes = cut_phi.size() * static_cast<std::size_t>(std::max(0, o.cut_points));
    const double spacing = o.cut_points > 1 ? 2 * half_width / (o.cut_points - 1) : 0;
    const std::size_t stride =
        spacing > 0 ? std::max<std::size_t>(1, static_cast<std::size_t>(0.25 * beamwidth / spacing)) : 1;
    for (std::size_t i = 0; i < probes.size(); ++i) {
      const std::size_t along = o.cut_points > 0 ? i % static_cast<std::size_t>(o.cut_points) : 0;
      if (i >= cut_probes || along % stride == 0 || along + 1 == static_cast<std::size_t>(o.cut_points))
        far_probes.push_back(i);
    }
  }

  // Step 2: the subreflector's currents. Automatic sampling: the feed grid's theta and phi counts doubled
  // separately until what the subreflector gives holds, then each last doubling bisected back to the
  // fewest counts that hold too. Twice, on samplings of their own: for the field on the main reflector (on
  // a spread subset of its samples, relative to the largest value there), the sampling of the sum that
  // takes the time; and for what the subreflector radiates past the main reflector (its and the feed's
  // share of the probes' far field, relative to the ideal aperture's peak), a sum over the probes alone.
  Elements sub, sub_far;
  double intercepted = 0, sub_change = -300;
  if (s.antenna) {
    int nt = g.sub_theta, np = g.sub_phi, far_nt = nt, far_np = np;
    if (o.automatic) {
      std::vector<MainSample> tests = main_grid(s, g.main_radius, g.main_azimuth, disc);
      {
        // Points of the main reflector within two wavelengths of the subreflector (where the reflectors
        // nearly meet) are left out: the field of the nearest elements there is that of the sampling, not
        // of the surface, and no sampling settles it.
        double stopped = 0;
        const Elements coarse = sub_elements(*s.antenna, src, g.sub_theta, g.sub_phi, k, stopped);
        const double near2 = 4 * lambda * lambda;
        std::erase_if(tests, [&](const MainSample& ms) {
          for (std::size_t i = 0; i < coarse.size(); ++i) {
            const double dx = ms.p.x - coarse.x[i], dy = ms.p.y - coarse.y[i], dz = ms.p.z - coarse.z[i];
            if (dx * dx + dy * dy + dz * dz < near2) return true;
          }
          return false;
        });
      }
      if (tests.size() > kSubTestPoints) {
        std::vector<MainSample> spread;
        const double stride = static_cast<double>(tests.size()) / kSubTestPoints;
        for (std::size_t i = 0; i < kSubTestPoints; ++i)
          spread.push_back(tests[static_cast<std::size_t>(i * stride)]);
        tests = std::move(spread);
      }
      const auto magnitude = [](const CVec3& v) {
        return std::sqrt(std::norm(v.x) + std::norm(v.y) + std::norm(v.z));
      };
      const auto difference = [](const CVec3& a, const CVec3& b) {
        return CVec3{a.x - b.x, a.y - b.y, a.z - b.z};
      };
      const auto on_main = [&](int theta_count, int phi_count) {
        double stopped = 0;
        const Elements e = sub_elements(*s.antenna, src, theta_count, phi_count, k, stopped);
        const std::vector<FieldAt> in = incident_fields(s, e, src, k, threads, tests, stop, pairs);
        std::vector<CVec3> H(tests.size());
        for (std::size_t i = 0; i < tests.size(); ++i) H[i] = in[i].H;
        return H;
      };
      const auto on_main_change = [&](const std::vector<CVec3>& a, const std::vector<CVec3>& b) {
        double change = 0, peak = 0;
        for (std::size_t i = 0; i < a.size(); ++i)
          change = std::max(change, magnitude(difference(a[i], b[i]))),
          peak = std::max(peak, magnitude(b[i]));
        return peak > 0 ? amplitude_dB(change / peak) : NAN;
      };
      const auto far = [&](int theta_count, int phi_count) {
        double stopped = 0;
        return fixed_at_probes(sub_elements(*s.antenna, src, theta_count, phi_count, k, stopped), nullptr,
                               &far_probes);
      };
      const double ideal_peak = pi * s.Dm / lambda;  // the far field of the uniform aperture's peak
      const auto far_change = [&](const std::vector<CVec3>& a, const std::vector<CVec3>& b) {
        double change = 0;
        for (std::size_t i = 0; i < a.size(); ++i)
          change = std::max(change, magnitude(difference(a[i], b[i])));
        return amplitude_dB(change / ideal_peak);
      };
      std::string failed;
      const auto converge = [&](int& theta_count, int& phi_count, const auto& measure, const auto& change,
                                const char* what) {
        auto base = measure(theta_count, phi_count);
        const int theta0 = theta_count, phi0 = phi_count;
        double last = NAN;
        for (int it = 0;; ++it) {
          if (stopped) {
            failed = kInterrupted;
            return last;
          }
          if (it >= 2 * kMaxDoublings || beyond(2.0 * theta_count * phi_count, pairs)) {
            failed = not_converged(what, last);
            return last;
          }
          auto theta2 = measure(2 * theta_count, phi_count), phi2 = measure(theta_count, 2 * phi_count);
          const double dt = change(theta2, base), dp = change(phi2, base);
          last = std::max(dt, dp);
          if (!(last == last)) {
            failed = "the PO sums are not finite";
            return last;
          }
          if (dt <= acc && dp <= acc) break;
          // One count at a time, the one whose doubling changed more: while one is far from resolved the
          // other's change is not yet its own.
          if (dt > acc && (dp <= acc || dt >= dp)) {
            theta_count *= 2, base = std::move(theta2);
          } else {
            phi_count *= 2, base = std::move(phi2);
          }
        }
        // Back from a doubling that was more than needed: the fewest counts between the last two that hold,
        // by bisection (theta in whole panels, phi in steps of an eighth of the doubling).
        if (theta_count > theta0) {
          int bad = theta_count / 2, good = theta_count;
          while (good - bad > kPanelNodes) {
            const int mid = static_cast<int>(round_up(0.5 * (bad + good), kPanelNodes));
            if (mid >= good) break;
            (change(measure(mid, phi_count), base) <= acc ? good : bad) = mid;
          }
          theta_count = good;
        }
        if (phi_count > phi0) {
          int bad = phi_count / 2, good = phi_count;
          const int step = std::max(1, phi_count / 8);
          while (good - bad > step) {
            const int mid = (bad + good) / 2;
            (change(measure(theta_count, mid), base) <= acc ? good : bad) = mid;
          }
          phi_count = good;
        }
        return last;
      };
      sub_change = converge(nt, np, on_main, on_main_change, "subreflector's field on the main reflector");
      if (!failed.empty()) return (out.refused = failed, out);
      const double far_last = converge(far_nt, far_np, far, far_change, "subreflector's far field");
      if (!failed.empty()) return (out.refused = failed, out);
      sub_change = std::max(sub_change, far_last);
    }
    if (stopped) return (out.refused = kInterrupted, out);
    sub = sub_elements(*s.antenna, src, nt, np, k, intercepted);
    if (sub.size() == 0 || !(intercepted > 0))
      return (out.refused = "the feed's rays miss the subreflector", out);
    g.sub_theta = nt, g.sub_phi = np;
    g.sub_samples = static_cast<double>(sub.size());
    double stopped = 0;
    if (far_nt != nt || far_np != np) sub_far = sub_elements(*s.antenna, src, far_nt, far_np, k, stopped);
  }
  const Elements& radiating_sub = sub_far.size() > 0 ? sub_far : sub;
  // Edge corrections: the fringe currents of both rims, with the subreflector's and the feed's field.
  const Fringe fringe(o.ptd ? rim_edges(s, src, sub, k, lambda) : std::vector<EdgePoint>{}, k);
  const Fringe* rims = o.ptd ? &fringe : nullptr;
  const std::vector<CVec3> fixed = fixed_at_probes(radiating_sub, rims);

  Grouping grouping;
  // A fixed sampling keeps the direct sum: what it gives is the sampling's alone.
  grouping.allowed = o.grouped_sum && o.automatic;
  grouping.accuracy_dB = acc;
  // Steps 3 and 4, and the main reflector's share of the probes' field, for one sampling. A doubled
  // azimuth count keeps the samples it had (each with half its area) and adds the azimuths between them.
  const auto main_pass = [&](int n_radius, int n_azimuth) {
    MainPass p;
    p.n_radius = n_radius, p.n_azimuth = n_azimuth;
    p.samples = main_grid(s, n_radius, n_azimuth, disc);
    illuminate(s, sub, src, k, threads, p.samples, stop, pairs, &grouping);
    p.radiating.reserve(p.samples.size());
    for (const MainSample& ms : p.samples) {
      p.flux += ms.flux;
      if (!ms.sub_shadow && !ms.feed_shadow) p.radiating.add(ms.p, ms.moment);
    }
    p.radiating.pad();
    const Radiation rad(p.radiating, no_elements, src, k, c1, c2);
    p.values.resize(probes.size());
    parallel_for(probes.size(), threads, [&](std::size_t begin, std::size_t end) {
      for (std::size_t i = begin; i < end; ++i)
        p.values[i] = rad.project(probes[i], rad.main_field(probes[i].d) + fixed[i]);
    });
    pairs += static_cast<double>(probes.size()) * p.radiating.size();
    return p;
  };
  const double power_scale = 1 / (2 * pi * (s.antenna ? intercepted : 1));
  MainPass main;
  double main_change = NAN;
  if (!o.automatic) {
    main = main_pass(g.main_radius, g.main_azimuth);
  } else {
    // Automatic: along each azimuth line every panel carries Fejer's nested rule, and the lines are equally
    // spaced in azimuth. The output of the base rule is checked against the rule with the panels' nodes
    // doubled and against the rule with twice the lines; both keep every sample of the base, and when one
    // of them becomes the base its samples are kept too, so no sample is ever computed twice.
    const int across = std::max(1, g.main_radius / kPanelNodes), lines0 = g.main_azimuth;
    const std::vector<double> at = edge_search_nodes(s.Dm / 2, g.main_radius);
    std::vector<QuadratureRule> fejer;  // fejer[m]: 16 << m intervals of [0, 1]
    const auto rule = [&](int m) -> const QuadratureRule& {
      while (static_cast<int>(fejer.size()) <= m) fejer.push_back(fejer2(16 << fejer.size(), 0, 1));
      return fejer[static_cast<std::size_t>(m)];
    };
    struct Line {
      double psi = 0;
      std::vector<MainPanel> panels;
      int index = 0, level = 0;  // the line j of lines0 << level
      int nodes = -1;            // its panels carry the nodes of rule(nodes)
    };
    struct Place {
      int line = 0, line_level = 0, node = 0, node_level = 0;  // node i of rule(node_level)
    };
    std::vector<Line> lines;
    std::vector<MainSample> samples;  // moments, flux and area for unit weight (Fejer's on [0, 1] and dpsi)
    std::vector<Place> places;
    int level = 0, az_level = 0;  // the base rule
    std::size_t lit = 0;
    // The line's panels up to the nodes of rule(to), each level's new (odd) nodes in turn.
    const auto refine = [&](Line& ln, int to) {
      const double cp = std::cos(ln.psi), sp = std::sin(ln.psi);
      for (int m = ln.nodes + 1; m <= to; ++m) {
        const QuadratureRule& r = rule(m);
        const int N = 16 << m, step = m == 0 ? 1 : 2;  // all nodes of the first rule, the new ones after
        for (const MainPanel& pnl : ln.panels) {
          const double h = pnl.b - pnl.a;
          for (int i = 1; i < N; i += step) {
            const double rho = pnl.a + h * r.x[static_cast<std::size_t>(i - 1)];
            MainSample ms;
            ms.p = s.main_point(s.centre + rho * cp, rho * sp);
            ms.dA = h * rho;
            ms.sub_shadow = pnl.sub_shadow, ms.feed_shadow = pnl.feed_shadow, ms.behind = pnl.behind;
            samples.push_back(ms);
            places.push_back({ln.index, ln.level, i, m});
          }
        }
      }
      ln.nodes = std::max(ln.nodes, to);
    };
    // The samples the base rule and its two doublings need, lit.
    const auto provide = [&] {
      const int finer = lines0 << (az_level + 1);
      if (lines.size() < static_cast<std::size_t>(finer))
        for (int j = 1; j < finer; j += 2) {
          Line ln;
          ln.psi = 2 * pi * j / finer;
          ln.panels = line_panels(s, ln.psi, at, disc, across);
          ln.index = j, ln.level = az_level + 1;
          lines.push_back(std::move(ln));
        }
      for (Line& ln : lines) refine(ln, ln.level <= az_level ? level + 1 : level);
      std::vector<MainSample> fresh(samples.begin() + static_cast<std::ptrdiff_t>(lit), samples.end());
      illuminate(s, sub, src, k, threads, fresh, stop, pairs, &grouping);
      std::copy(fresh.begin(), fresh.end(), samples.begin() + static_cast<std::ptrdiff_t>(lit));
      lit = samples.size();
    };
    for (int j = 0; j < lines0; ++j) {
      Line ln;
      ln.psi = 2 * pi * j / lines0;
      ln.panels = line_panels(s, ln.psi, at, disc, across);
      ln.index = j;
      lines.push_back(std::move(ln));
    }
    // The weight of sample i in the rule (nodes m, lines a): zero where the rule has no such sample.
    const auto weight = [&](std::size_t i, int m, int a) {
      const Place& w = places[i];
      if (w.line_level > a || w.node_level > m) return 0.0;
      const int node = w.node << (m - w.node_level);
      return rule(m).w[static_cast<std::size_t>(node - 1)] * (2 * pi / (lines0 << a));
    };
    struct Output {
      std::vector<Radiation::Value> values;
      double flux = 0;
      Elements radiating;
    };
    const auto evaluate = [&](int m, int a) {
      Output r;
      r.radiating.reserve(samples.size());
      for (std::size_t i = 0; i < samples.size(); ++i) {
        const double w = weight(i, m, a);
        if (w == 0) continue;
        const MainSample& ms = samples[i];
        r.flux += w * ms.flux;
        if (!ms.sub_shadow && !ms.feed_shadow) r.radiating.add(ms.p, w * ms.moment);
      }
      r.radiating.pad();
      const Radiation rad(r.radiating, no_elements, src, k, c1, c2);
      r.values.resize(probes.size());
      parallel_for(probes.size(), threads, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i)
          r.values[i] = rad.project(probes[i], rad.main_field(probes[i].d) + fixed[i]);
      });
      pairs += static_cast<double>(probes.size()) * r.radiating.size();
      return r;
    };
    // A change that stops falling as its count doubles is the sampling's own noise (the reflectors
    // passing within a few wavelengths of each other): no count settles it.
    int stalled[2] = {0, 0}, refined = -1;  // refined: 0 radial, 1 around, at the last step
    double best[2] = {INFINITY, INFINITY}, radial_change = NAN, around_change = NAN;
    Output base, radial_output, around_output;
    for (int it = 0;; ++it) {
      provide();
      if (stopped) return (out.refused = kInterrupted, out);
      // A doubling that became the base was computed as the doubling: its output is the same (the samples
      // added since carry no weight in it).
      if (refined == 0)
        base = std::move(radial_output);
      else if (refined == 1)
        base = std::move(around_output);
      else
        base = evaluate(level, az_level);
      radial_output = evaluate(level + 1, az_level), around_output = evaluate(level, az_level + 1);
      const Output &radial = radial_output, &around = around_output;
      radial_change = std::max(change_dB(radial.values, base.values),
                               amplitude_dB(std::abs(radial.flux - base.flux) * power_scale));
      around_change = std::max(change_dB(around.values, base.values),
                               amplitude_dB(std::abs(around.flux - base.flux) * power_scale));
      if (!(radial_change == radial_change) || !(around_change == around_change))
        return (out.refused = "the PO sums are not finite", out);
      const bool radial_held = radial_change <= acc, around_held = around_change <= acc;
      if (radial_held && around_held) break;
      const double now = std::max(radial_change, around_change);
      if (refined >= 0) {
        const double change = refined == 0 ? radial_change : around_change;
        stalled[refined] = change > best[refined] - 3 ? stalled[refined] + 1 : 0;
        if (stalled[refined] >= 2) {
          char text[200];
          std::snprintf(text, sizeof text,
                        "the far field does not converge to %.0f dB: its change stalls at %.1f dB as the "
                        "sampling doubles",
                        acc, std::min(best[refined], change));
          return (out.refused = text, out);
        }
      }
      best[0] = std::min(best[0], radial_change), best[1] = std::min(best[1], around_change);
      // One count at a time, the one whose doubling changed the output more.
      refined = !radial_held && (around_held || radial_change >= around_change) ? 0 : 1;
      const double n = static_cast<double>(samples.size()), next = 2 * n;
      if (it >= 4 * kMaxDoublings || beyond(next, pairs + (next - n) * sub.size()))
        return (out.refused = not_converged("far field", now), out);
      (refined == 0 ? level : az_level) += 1;
    }
    // The base rule's samples with their weights, as the efficiencies and the far field take them.
    for (std::size_t i = 0; i < samples.size(); ++i) {
      const double w = weight(i, level, az_level);
      if (w == 0) continue;
      MainSample ms = samples[i];
      ms.dA *= w, ms.flux *= w, ms.moment = w * ms.moment;
      main.samples.push_back(ms);
    }
    main.radiating = std::move(base.radiating);
    main.values = std::move(base.values);
    main.flux = base.flux;
    main.n_radius = across * ((16 << level) - 1), main.n_azimuth = lines0 << az_level;
    main_change = std::max(radial_change, around_change);
    g.convergence_dB = std::max({sub_change, main_change, grouping.used ? grouping.worst_dB : -300.0});
  }
  if (grouping.used) {
    g.grouped_dB = grouping.worst_dB;
  }
  if (stopped) return (out.refused = kInterrupted, out);
  g.main_radius = main.n_radius, g.main_azimuth = main.n_azimuth;
  g.main_samples = static_cast<double>(main.samples.size());
  g.bytes = 80 * (g.sub_samples + g.main_samples);

  // Efficiencies of the main reflector's currents as an aperture field.
  cd all = 0, lit = 0, without_feed = 0;
  double co_power = 0, power = 0;
  for (const MainSample& ms : main.samples) {
    const cd phase = std::polar(1.0, k * ms.p.z);
    const cd mx = phase * ms.moment.x, my = phase * ms.moment.y;
    const cd co = std::conj(c1) * mx + std::conj(c2) * my, cr = -c2 * mx + c1 * my;
    all += co;
    if (!ms.feed_shadow) without_feed += co;
    co_power += std::norm(co) / ms.dA;
    power += (std::norm(co) + std::norm(cr)) / ms.dA;
    if (!ms.sub_shadow && !ms.feed_shadow) lit += co;
  }
  const double area = pi * s.Dm * s.Dm / 4;
  // The feed's power is 2 pi in these units (|F|^2 integrates to 4 pi and the flux density is |E|^2 / 2).
  out.spillover_sub = s.antenna ? intercepted : main.flux / (2 * pi);
  out.spillover_main = s.antenna ? main.flux * power_scale : 1.0;
  Efficiencies& e = out.efficiencies;
  e.spillover = out.spillover_sub * out.spillover_main;
  e.taper = std::norm(all) / (area * co_power);
  e.polarisation = co_power / power;
  e.blockage = std::norm(lit) / std::norm(all);
  out.feed_blockage = std::norm(without_feed) / std::norm(all);

  // Step 5: the far field.
  const Radiation rad(main.radiating, radiating_sub, src, k, c1, c2, rims);
  const Vec3 peak_dir = peak_direction(rad, beamwidth);
  const double peak = std::norm(rad.at(peak_dir).co);
  out.beam = std::acos(std::clamp(peak_dir.z, -1.0, 1.0));
  out.beam_phi = std::atan2(peak_dir.y, peak_dir.x);
  out.directivity_dBi = 10 * std::log10(peak);
  e.aperture = peak / std::pow(pi * s.Dm / lambda, 2);

  if (o.patterns) {
    const double planes[3] = {0, pi / 4, pi / 2};
    PlaneFigures figures[3];
    parallel_for(3, threads, [&](std::size_t begin, std::size_t end) {
      for (std::size_t i = begin; i < end; ++i) figures[i] = plane_figures(rad, planes[i], peak, beamwidth);
    });
    PatternFigures& p = out.pattern;
    p.hpbw_0 = figures[0].hpbw;
    p.hpbw_90 = figures[2].hpbw;
    double sidelobe = -1, sidelobe_u = NAN, xpol = 0;
    for (const PlaneFigures& f : figures) {
      if (f.sidelobe > sidelobe) sidelobe = f.sidelobe, sidelobe_u = f.sidelobe_u;
      xpol = std::max(xpol, f.xpol);
    }
    if (sidelobe > 0) {
      p.sidelobe_dB = level_dB(sidelobe, peak);
      p.sidelobe_angle = std::asin(std::abs(sidelobe_u));
    }
    p.xpol_peak_dB = level_dB(xpol, peak);
  }
  // The cuts are the probes' values of the sampling that held.
  for (std::size_t c = 0; c < cut_phi.size(); ++c) {
    PoCut cut;
    cut.phi = cut_phi[c];
    const int n = o.cut_points;
    for (int i = 0; i < n; ++i) {
      const Radiation::Value& v = main.values[c * n + i];
      cut.theta.push_back(-half_width + 2 * half_width * static_cast<double>(i) / (n - 1));
      cut.co.push_back(v.co), cut.cross.push_back(v.cross);
    }
    if (o.patterns)
      for (const cd& x : cut.cross)
        out.pattern.xpol_peak_dB = std::max(out.pattern.xpol_peak_dB, level_dB(std::norm(x), peak));
    out.cuts.push_back(std::move(cut));
  }
  if (with_grid) {
    PoGrid& grid = out.grid;
    for (int i = 0; i < o.grid_theta; ++i)
      grid.theta.push_back(o.grid_theta == 1 ? 0 : grid_width * i / (o.grid_theta - 1));
    for (int j = 0; j < o.grid_phi; ++j) grid.phi.push_back(2 * pi * j / o.grid_phi);
    const std::size_t n = grid.theta.size() * grid.phi.size();
    grid.co.resize(n);
    grid.cross.resize(n);
    parallel_for(n, threads, [&](std::size_t begin, std::size_t end) {
      for (std::size_t m = begin; m < end; ++m) {
        const Radiation::Value v = rad.at(grid.theta[m / grid.phi.size()], grid.phi[m % grid.phi.size()]);
        grid.co[m] = v.co, grid.cross[m] = v.cross;
      }
    });
    pairs += static_cast<double>(n) * (radiating_sub.size() + main.radiating.size());
  }
  g.pairs = pairs;
  if (!(std::isfinite(e.aperture) && std::isfinite(e.taper) && std::isfinite(e.spillover)))
    return (out.refused = "the PO sums are not finite", out);
  // Efficiencies are shares of power: none above 1. A fixed sampling too coarse for a figure leaves it
  // empty with its name; the converged one is refused (it cannot happen but by a fault of the method).
  struct Share {
    const char* name;
    double* value;
  };
  const Share shares[] = {{"spillover_main_eff", &out.spillover_main}, {"taper_eff", &e.taper},
                          {"polarisation_eff", &e.polarisation},       {"blockage_eff", &e.blockage},
                          {"feed_blockage_eff", &out.feed_blockage},   {"aperture_eff", &e.aperture}};
  for (const Share& sh : shares) {
    if (*sh.value <= 1) continue;
    if (o.automatic) {
      char text[160];
      std::snprintf(text, sizeof text, "%s came out at %.6g, above 1", sh.name, *sh.value);
      return (out.refused = text, out);
    }
    out.under_sampled.push_back(sh.name);
    *sh.value = NAN;
    if (sh.value == &out.spillover_main) e.spillover = NAN;
  }
  out.ok = true;
  // The caller's look at the whole far field.
  if (o.visit)
    o.visit(
        [&rad](double theta, double phi) {
          const Radiation::Value v = rad.at(theta, phi);
          return FarFieldValue{v.co, v.cross};
        },
        out);
  return out;
}

// The feed's offset and the random surfaces the options ask for: the feed moved, the surfaces made into
// `main` and `sub` and pointed to by the system; why they cannot be, or empty.
std::string prepare_system(System& s, const PoOptions& o, std::optional<RandomSurface>& main,
                           std::optional<RandomSurface>& sub) {
  const SurfaceErrors& e = o.surface;
  const Vec3 offset = o.feed_offset;
  if (!offset.finite()) return "the feed's offset is not finite";
  if (s.antenna && norm(offset) > 0) {
    // Moved along the offset, the feed must not pass through the subreflector.
    const std::optional<Vec3> hit = s.antenna->sub_point((1 / norm(offset)) * offset);
    if (hit && norm(*hit - s.antenna->feed()) <= norm(offset))
      return "the feed's offset puts it on or behind the subreflector";
  }
  s.feed = s.feed + offset;
  // A single paraboloid's feed, moved, must stay in front of it (a dual reflector's may stand behind the
  // main reflector's surface, as an on-axis Cassegrain's does).
  if (!s.antenna && norm(offset) > 0 &&
      !(s.feed.z > (s.feed.x * s.feed.x + s.feed.y * s.feed.y) / (4 * s.F) - s.F))
    return "the feed's offset puts it on or behind the main reflector";
  if (!(e.rms >= 0) || !std::isfinite(e.rms)) return "the surface's rms error is not a number >= 0";
  if (!(e.rms > 0)) return {};
  const double correlation = std::isnan(e.correlation) ? s.Dm / 20 : e.correlation;
  if (!(correlation > 0) || !std::isfinite(correlation))
    return "the surface's correlation length is not positive";
  if (e.on_main()) s.main_surface = &main.emplace(e.rms, correlation, e.seed, 0);
  if (e.on_sub() && s.antenna) s.sub_surface = &sub.emplace(e.rms, correlation, e.seed, 1);
  return {};
}

PoAnalysis run_rough(System& s, const Feed& feed, const PoOptions& o) {
  std::optional<RandomSurface> main, sub;
  if (std::string why = prepare_system(s, o, main, sub); !why.empty()) {
    PoAnalysis out;
    out.refused = why;
    return out;
  }
  return run(s, feed, o);
}

}  // namespace

FieldAt near_field(const CurrentSheet& sheet, Vec3 at, double k) {
  return near_of(elements_of(sheet), at, k);
}

CVec3 far_field(const CurrentSheet& sheet, Vec3 dir, double k) {
  CVec3 S{};
  for (std::size_t i = 0; i < sheet.points.size() && i < sheet.moments.size(); ++i) {
    const cd p = std::polar(1.0, k * dot(dir, sheet.points[i]));
    const CVec3& m = sheet.moments[i];
    S.x += p * m.x, S.y += p * m.y, S.z += p * m.z;
  }
  return radiate(S, dir, k);
}

PoSampling po_sampling(const Antenna& antenna, const Feed&, const PoOptions& o) {
  System s;
  s.antenna = &antenna;
  s.F = antenna.F(), s.Te = antenna.Te(), s.Dm = antenna.Dm(), s.centre = antenna.H();
  s.feed = antenna.feed(), s.axis = antenna.feed_axis();
  return sampling_of(s, o);
}

PoAnalysis po_analyse(const Antenna& antenna, const Feed& feed, const PoOptions& o) {
  System s;
  s.antenna = &antenna;
  s.F = antenna.F(), s.Te = antenna.Te(), s.Dm = antenna.Dm(), s.centre = antenna.H();
  s.feed = antenna.feed(), s.axis = antenna.feed_axis();
  return run_rough(s, feed, o);
}

PoAnalysis po_analyse_paraboloid(double F, double To, double Te, const Feed& feed, const PoOptions& o) {
  System s;
  s.F = F, s.Te = Te;
  const double top = -2 * F * std::tan((To - Te) / 2), bottom = -2 * F * std::tan((To + Te) / 2);
  s.Dm = top - bottom;
  s.centre = (top + bottom) / 2;
  s.feed = {0, 0, 0};
  s.axis = {-std::sin(To), 0, -std::cos(To)};
  return run_rough(s, feed, o);
}

CurrentSheet subreflector_currents(const Antenna& antenna, const Feed& feed, const PoOptions& o,
                                   double* intercepted) {
  CurrentSheet sheet;
  double stopped = 0;
  const PoSampling g = po_sampling(antenna, feed, o);
  if (g.refused.empty()) {
    const Source src(feed, antenna.feed(), antenna.feed_axis(), antenna.Te(), o.wavelength);
    const Elements e = sub_elements(antenna, src, g.sub_theta, g.sub_phi, 2 * pi / o.wavelength, stopped);
    for (std::size_t i = 0; i < e.size(); ++i) {
      sheet.points.push_back({e.x[i], e.y[i], e.z[i]});
      sheet.moments.push_back({cd(e.mxr[i], e.mxi[i]), cd(e.myr[i], e.myi[i]), cd(e.mzr[i], e.mzi[i])});
    }
  }
  if (intercepted) *intercepted = stopped;
  return sheet;
}

Cut cut_levels(const PoCut& c, double peak) {
  Cut out;
  out.phi = c.phi;
  out.theta = c.theta;
  for (std::size_t i = 0; i < c.co.size(); ++i) {
    out.co_dB.push_back(level_dB(std::norm(c.co[i]), peak));
    out.cross_dB.push_back(level_dB(std::norm(c.cross[i]), peak));
  }
  return out;
}

}  // namespace reflsyn::model
