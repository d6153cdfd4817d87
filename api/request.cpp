// A request run: its points, each point's designs made, exported, analysed and chosen, then ranked, or the
// optimiser's search over the sweeps.
#include "reflsyn/request.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <span>
#include <utility>

#include "reflsyn/files.hpp"
#include "solve/columns.hpp"
#include "solve/optimize.hpp"
#include "solve/patterns.hpp"

namespace reflsyn {
namespace {

// A request without an interrupted hook is never stopped. The hook is called at every check, so a
// hook that counts its calls sees each one.
bool stopped(const Hooks& hooks) {
  return hooks.interrupted && hooks.interrupted();
}

// The grid's points in order (the last sweep fastest), each value as the engine reads it; stops when
// `point` returns false. One point without sweeps.
template <class Point>
void walk_points(const Request& q, const Point& point) {
  // Starts from the request's fixed values. Each swept parameter is overwritten in place as the
  // counter turns, and parameters that are not swept keep q.values.
  std::array<double, kParameterCount> typed = q.values;
  const bool exact = q.design.engine == Engine::exact;
  // The exact engine reads each swept value through exact_value. The other engines read it through
  // value.
  auto value = [&](const Sweep& s, int64_t i) { return exact ? s.range.exact_value(i) : s.range.value(i); };
  const size_t n = q.sweeps.size();
  std::vector<int64_t> at(n, 0);
  // Every sweep starts at its first value, so the first point is index 0 of each sweep.
  for (size_t k = 0; k < n; ++k) typed[q.sweeps[k].parameter] = value(q.sweeps[k], 0);
  while (true) {
    if (!point(typed)) return;
    // Advances like an odometer from the last sweep. With sweeps [Lm over 5, Te over 3] the points
    // go (Lm0,Te0), (Lm0,Te1), (Lm0,Te2), (Lm1,Te0) and so on, 15 in all.
    size_t k = n;
    while (k > 0) {
      --k;
      const Sweep& s = q.sweeps[k];
      // The range count is a double, so the incremented index is compared as a double. A sweep of
      // count 1 wraps at once and carries into the sweep before it.
      if (static_cast<double>(++at[k]) < s.range.count) {
        typed[s.parameter] = value(s, at[k]);
        break;
      }
      // This sweep wrapped, so it is reset and the carry moves to the previous sweep. When the
      // first sweep wraps, the whole grid has been visited.
      at[k] = 0;
      typed[s.parameter] = value(s, 0);
      if (k == 0) return;
    }
    // With no sweeps the inner loop never runs, so without this return the single point would be
    // visited forever.
    if (n == 0) return;
  }
}

// The name of a design's files.
std::string file_name(const Request& q, const Design& d) {
  // The index is added only for numbered requests, and the solution number only past the first.
  // For example, name "design", index 3 and solution 2 give "design-3-2"; solution 1 adds nothing.
  std::string name = q.numbered ? q.name + "-" + std::to_string(d.index) : q.name;
  if (d.solution > 1) name += "-" + std::to_string(d.solution);
  return name;
}

// The analysis's settings at a study's value.
AnalysisSettings settings_at(const Request& q, double study, bool single, const Hooks& hooks) {
  // Works on a copy of the request's analysis settings, so each study value changes only this
  // copy. The caller must have q.analysis set.
  AnalysisSettings s = *q.analysis;
  // The caller's interrupt hook replaces the settings' own only when the caller gives one.
  if (hooks.interrupted) s.interrupted = hooks.interrupted;
  // A NaN study, as the search passes, leaves the settings as given.
  if (q.study && !std::isnan(study)) {
    switch (q.study->setting) {
      case StudySetting::surface_seed:
        // The study value is truncated to an integer seed.
        s.surface.seed = static_cast<std::uint64_t>(study);
        break;
      case StudySetting::wavelength:
        s.wavelength = study;
        break;
      case StudySetting::frequency:
        // Converts a frequency to a wavelength in the request's units. kSpeedOfLight / f, divided
        // by the metres per unit; taking it as about 3e8, f = 1e10 with unit_metres 0.001 gives
        // about 30 units.
        s.wavelength = kSpeedOfLight / study / q.unit_metres;
        break;
      case StudySetting::feed_dx:
        s.feed_offset.x = study;
        break;
      case StudySetting::feed_dy:
        s.feed_offset.y = study;
        break;
      case StudySetting::feed_dz:
        s.feed_offset.z = study;
        break;
    }
  }
  // Several designs at once: each analysis on one thread.
  if (!single) s.threads = 1;
  return s;
}

// The files a set kept, as data.
void take_files(KeptFiles& kept, std::vector<FileData>& files, FileData::Kind kind) {
  // Moves each kept file's content into files, keeping only the file name without its directory
  // and tagging it with kind.
  for (auto& [path, content] : kept.take())
    files.push_back({path.filename().string(), std::move(content), kind});
}

// Analyses an outcome's design, with its far field as data and its pattern files when asked.
void analyse(const Request& q, Outcome& o, bool single, const Hooks& hooks, KeptFiles& kept) {
  const AnalysisSettings settings = settings_at(q, o.study, single, hooks);
  Design& r = o.design;
  // The design's frequency is derived back from the wavelength actually analysed, and only when
  // the request has a unit length.
  if (!std::isnan(q.unit_metres)) r.frequency_Hz = kSpeedOfLight / settings.wavelength / q.unit_metres;
  // A full grid is asked for only when both of its counts are positive.
  const bool grid = settings.grid_theta > 0 && settings.grid_phi > 0;
  const std::optional<model::Analysis> a =
      reflsyn::analyse(r, settings, &o.complex_cuts, grid ? &o.grid : nullptr);
  // A refused analysis leaves the outcome without cuts or pattern files; it is not an error here.
  if (!a) return;
  o.cuts = a->cuts;
  if (!q.patterns) return;
  // Rebuilds the antenna model from the design's record. It supplies the main diameter, the
  // shadowing test and the feed's Te for the files.
  const std::optional<model::Antenna> antenna = model::Antenna::build(model_record(r));
  std::string name = file_name(q, r);
  // For example, a study named "wavelength" at 2 gives "design-wavelength-2". %.9g keeps nine
  // significant digits, so close band values get distinct names.
  if (q.study &&
      (q.study->setting == StudySetting::wavelength || q.study->setting == StudySetting::frequency)) {
    // A band's files carry their wavelength or frequency.
    char value[48];
    std::snprintf(value, sizeof value, "-%s-%.9g", q.study->name.c_str(), o.study);
    name += value;
  }
  // The envelope on the cuts, with its worst direction.
  std::optional<solve::EnvelopeMark> mark;
  // The envelope is marked only when a mask is set and the analysis gave a finite margin. The mask
  // is scaled by the main diameter in wavelengths.
  if (settings.mask && std::isfinite(r.mask_margin_dB))
    mark = solve::EnvelopeMark{settings.mask->envelope(antenna->Dm() / q.analysis->wavelength),
                               r.mask_margin_dB, r.mask_worst, r.mask_worst_phi};
  solve::ChartLabels labels;
  // The edge corrections take precedence over the method when the charts name it.
  labels.method = settings.ptd                    ? "physical optics with the rims' edge corrections"
                  : settings.method == Method::po ? "physical optics"
                                                  : "geometric optics' aperture integration";
  labels.unit = q.unit_name;
  FileSet files(&kept);
  // The shadowing callback offsets x by the antenna's H() before asking the model.
  std::string problem = solve::write_patterns(
      files, "", name, *a, name + " (option " + std::to_string(r.option) + ")",
      [&](double x, double y) { return antenna->shadowed(antenna->H() + x, y); }, o.complex_cuts,
      grid ? &o.grid : nullptr, mark ? &*mark : nullptr, labels);
  // The feed as used, to look at or to read back as a feed pattern.
  const model::FeedField feed(settings.feed, antenna->Te(), settings.wavelength);
  // Each step runs only if the one before it left no problem, so a failed write commits nothing.
  if (problem.empty()) problem = files.add("", name + "-feed.cut", solve::feed_cut(feed, name + ", feed"));
  if (problem.empty()) problem = files.commit();
  if (!problem.empty()) throw Error(Error::Kind::io, problem);
  // Pattern files join the antenna files already moved into o.files, because make_point shares the
  // same kept set.
  take_files(kept, o.files, FileData::Kind::far_field);
}

// Every design that meets one point's values, exported and analysed as the request asks, checked against
// the limits when `choose`. A design that fails the limits its analysis cannot change (`gate`) is left out
// unanalysed.
void make_point(const Request& q, const std::array<double, kParameterCount>& typed, double study,
                int64_t index, bool single, const Limits& gate, bool choose, const Hooks& hooks,
                std::vector<Outcome>& out) {
  Prescription p;
  p.option = q.option;
  p.values = typed;
  // One set of values may give several designs; each gets the same point index and differs by its
  // solution number.
  for (Design& d : design(p, q.design)) {
    d.index = index;
    // The gate drops a design that already fails a limit known before analysis, before any export
    // or analysis of it.
    if (!gate.empty() && !solve::failures(gate, d).empty()) continue;
    Outcome o;
    o.design = std::move(d);
    o.study = study;
    KeptFiles kept;
    // Only solved designs are exported.
    if (q.files && o.design.solved) {
      FileSet files(&kept);
      std::string problem = export_files(o.design, files, "", file_name(q, o.design), *q.files);
      if (problem.empty()) problem = files.commit();
      if (!problem.empty()) throw Error(Error::Kind::io, problem);
      take_files(kept, o.files, FileData::Kind::antenna);
    }
    if (q.analysis) analyse(q, o, single, hooks, kept);
    // met keeps its default when choose is false or there are no limits. Failing designs get a
    // constraint finding only under keep_going, because otherwise run drops them.
    if (choose && !q.limits.empty()) {
      const std::string why = solve::failures(q.limits, o.design);
      o.met = why.empty();
      if (!o.met && q.keep_going) o.design.findings.push_back({"constraint", "fails " + why});
    }
    out.push_back(std::move(o));
  }
}

// The limits a design must meet to be analysed at all.
Limits analysis_gate(const Request& q) {
  // No gate when nothing is analysed, or when every design is kept or analysed anyway. Otherwise
  // the gate holds only the limits that can be decided before analysis.
  if (!q.analysis || q.keep_going || q.analyse_all) return {};
  return solve::known_before_analysis(q.limits);
}

// What the optimiser sees of a design.
solve::Point point_of(const Request& q, const Design& d) {
  solve::Point p;
  p.objective = solve::number_of(q.search->objective.field->get(d));
  // Infinite objectives become NaN, so the optimiser sees one kind of missing value.
  if (!std::isfinite(p.objective)) p.objective = NAN;
  p.violation = solve::violation(q.limits, d);
  for (const solve::Requirement& r : q.limits.require) p.margins.push_back(solve::margin(r, d));
  // finding_violations is the violation of every limit except the require list.
  Limits findings = q.limits;
  findings.require.clear();
  p.finding_violations = solve::violation(findings, d);
  return p;
}

Result search(const Request& q, const Hooks& hooks) {
  Result result;
  std::vector<solve::Bound> bounds;
  // Each sweep becomes a bound ordered low to high whatever its direction; a stepless sweep passes
  // NaN as its step.
  for (const Sweep& s : q.sweeps)
    bounds.push_back({std::min(s.range.start, s.range.stop), std::max(s.range.start, s.range.stop),
                      s.stepless ? NAN : std::abs(s.range.step)});
  const bool exact = q.design.engine == Engine::exact;
  const bool maximise = q.search->objective.descending;
  std::array<double, kParameterCount> typed = q.values;
  Outcome best;
  solve::Point best_point;
  bool have_best = false;
  auto evaluate = [&](std::span<const double> x, solve::Stage stage) {
    // The formulas read each value rounded to single precision: the search's point is rounded alike.
    for (size_t k = 0; k < q.sweeps.size(); ++k)
      typed[q.sweeps[k].parameter] = exact ? x[k] : static_cast<float>(x[k]);
    std::vector<Outcome> candidates;
    // Index 1, no study, one point's threads, no gate and no choosing, since point_of weighs the
    // limits for the optimiser.
    make_point(q, typed, NAN, 1, true, {}, false, hooks, candidates);
    // One design, or with the exact engine the best of the designs that meet the values.
    solve::Point chosen;
    Outcome kept;
    bool any = false;
    for (Outcome& candidate : candidates) {
      const solve::Point p = point_of(q, candidate.design);
      // A candidate with no finite objective carries 1e9 extra. For example, violation 0.5 with a
      // NaN objective scores 1e9 + 0.5, against 2 for a finite candidate with violation 2.
      const double v = p.violation + (std::isfinite(p.objective) ? 0 : 1e9);
      const double w = chosen.violation + (std::isfinite(chosen.objective) ? 0 : 1e9);
      // The first candidate is always taken. A later one replaces it when it improves on it, or
      // when the current one fails the limits and the later one scores lower.
      if (!any || solve::improves(p, &chosen, maximise) || (!chosen.met() && v < w))
        chosen = p, kept = std::move(candidate), any = true;
    }
    Evaluation e;
    e.stage = stage;
    for (const Sweep& s : q.sweeps) e.values.push_back(typed[s.parameter]);
    e.objective = chosen.objective, e.met = chosen.met(), e.violation = chosen.violation;
    // best keeps the whole outcome, files included, of the best evaluation so far.
    if (solve::improves(chosen, have_best ? &best_point : nullptr, maximise))
      best = std::move(kept), best_point = chosen, have_best = true;
    // The hook sees each evaluation and the best objective so far, NaN until one is found.
    if (hooks.evaluated) hooks.evaluated(e, have_best ? best_point.objective : NAN);
    result.evaluations.push_back(std::move(e));
    return chosen;
  };
  solve::Settings settings;
  settings.max_evaluations = q.search->max_evaluations;
  settings.seed = q.search->seed;
  settings.maximise = maximise;
  const solve::Optimum optimum = solve::optimise(bounds, settings, evaluate);
  // The error message counts the evaluations spent.
  if (!optimum.found || !have_best)
    throw Error(Error::Kind::unmet,
                "no design met the limits in " + std::to_string(result.evaluations.size()) + " evaluations");
  // The single result is numbered 1, with order 0.
  best.design.index = 1;
  best.design.order = 0;
  result.designs.push_back(std::move(best));
  return result;
}

}  // namespace

double points(const Request& q) {
  // The product of every sweep's count and the study's. No sweeps and no study give 1; three
  // sweeps of 100 with a study of 10 give 1e7.
  double n = 1;
  for (const Sweep& s : q.sweeps) n *= s.range.count;
  if (q.study) n *= q.study->range.count;
  return n;
}

Result run(const Request& q, const Hooks& hooks) {
  if (q.option < 1 || q.option > kOptionCount)
    throw Error(Error::Kind::usage, "the option is " + std::to_string(q.option) + ", not one of 1 to 5");
  // A study may supply the wavelength, so only an analysis without one needs a positive wavelength
  // here.
  if (q.analysis && !(q.analysis->wavelength > 0) && !q.study)
    throw Error(Error::Kind::usage, "the analysis needs a positive wavelength");
  // A search needs its objective's field, and a ranking needs its sort field.
  if ((q.search || q.sort) && (q.search ? !q.search->objective.field : !q.sort->field))
    throw Error(Error::Kind::usage, "a ranking or a search needs a field");
  if (q.search) return search(q, hooks);
  Result result;
  // Only a request of one point lets an analysis use several threads.
  const bool single = points(q) == 1;
  const Limits gate = analysis_gate(q);
  // q.best of 0 keeps up to kRankedMax.
  const size_t ranked = q.best ? q.best : static_cast<size_t>(kRankedMax);
  std::optional<solve::Best> best;
  if (q.sort) best.emplace(*q.sort, ranked);
  // best holds only the designs, so each outcome's files and cuts wait here. The index and
  // solution pair is unique because each point's designs share one index.
  std::map<std::pair<int64_t, int>, Outcome> aside;  // the ranked designs' data, by index and solution
  const int64_t study_count = q.study ? static_cast<int64_t>(q.study->range.count) : 1;
  int64_t index = 0;
  bool interrupted = false;
  std::vector<Outcome> made;
  // Each grid point runs once per study value, each run with its own index. Five points and a
  // three-value study give indices 1 to 15.
  walk_points(q, [&](const std::array<double, kParameterCount>& typed) {
    for (int64_t i = 0; i < study_count; ++i) {
      // The hook is checked before and after each study value, and either stop makes the run
      // throw.
      if ((interrupted = stopped(hooks))) return false;
      made.clear();
      make_point(q, typed, q.study ? q.study->range.exact_value(i) : NAN, ++index, single, gate, true, hooks,
                 made);
      for (Outcome& o : made) {
        // Failing designs are dropped unless keep_going.
        if (!o.met && !q.keep_going) continue;
        if (best) {
          best->offer(o.design, o.met);
          aside.emplace(std::pair{o.design.index, o.design.solution}, std::move(o));
        } else {
          result.designs.push_back(std::move(o));
        }
      }
      if ((interrupted = stopped(hooks))) return false;
    }
    return true;
  });
  if (interrupted) throw Error(Error::Kind::interrupted, "interrupted");
  if (best) {
    result.ranked = best->offered();
    // truncated only when the default cap applied and more than kRankedMax designs were offered.
    result.truncated = !q.best && best->offered() > kRankedMax;
    // Reattaches each ranked design's data from aside. The design itself comes from best, with the
    // order the ranking gave it.
    for (Design& d : best->take()) {
      const auto at = aside.find({d.index, d.solution});
      Outcome o = std::move(at->second);
      o.design = std::move(d);
      result.designs.push_back(std::move(o));
    }
  }
  return result;
}

void for_each_point(const Request& q,
                    const std::function<bool(const std::array<double, kParameterCount>&)>& point) {
  walk_points(q, point);
}

std::vector<Outcome> designs_at(const Request& q, const std::array<double, kParameterCount>& typed,
                                double study, int64_t index, bool single, const Hooks& hooks) {
  std::vector<Outcome> out;
  // Makes one point with the same gate and choosing as run, for callers that walk the grid
  // themselves.
  make_point(q, typed, study, index, single, analysis_gate(q), true, hooks, out);
  return out;
}

}  // namespace reflsyn
