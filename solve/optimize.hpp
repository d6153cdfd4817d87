// The search for the best design over a box of parameters, under limits: NLopt's DIRECT-L over the whole
// box (a global stage, deterministic), then COBYLA from the best point it found, with the limits'
// comparisons as COBYLA's inequality constraints and the findings wanted or not as a penalty, then COBYLA
// again from seeded random points (near the best, and anywhere in the box, by turns) while evaluations
// remain. The box is scaled to the unit cube; every evaluation is counted against one budget.
//
// The search keeps no state beyond one call and draws its random starts from its own generator, seeded
// by the caller: the same inputs give the same evaluations in the same order.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace reflsyn::solve {

// A parameter's range; `step`, when given, the initial scale of the local search.
struct Bound {
  double low = 0, high = 1;
  double step = NAN;
};

// What one evaluation gives: the objective as the field reads (NaN when the design has no value), how far
// the design is from meeting the limits (0: it meets them), the comparisons' signed margins (negative when
// met with room; see choose.hpp) and the number of findings that are wrongly present or absent.
struct Point {
  double objective = NAN;
  double violation = 0;
  std::vector<double> margins;
  double finding_violations = 0;
  bool met() const { return violation == 0 && std::isfinite(objective); }
};

enum class Stage : uint8_t { global, local, restart };

struct Settings {
  int max_evaluations = 400;
  uint64_t seed = 1;
  bool maximise = false;
};

struct Optimum {
  bool found = false;     // some evaluated design met the limits
  std::vector<double> x;  // the best such design's parameters
  double objective = NAN;
  int evaluation = 0;   // its number, 1-based
  int evaluations = 0;  // how many were made
};

// Whether `candidate` is better than `best` (nullptr: none yet): it meets the limits and its objective is
// larger (maximise) or smaller. The search keeps the first of equal designs.
bool improves(const Point& candidate, const Point* best, bool maximise);

// Evaluates x (in the bounds' units); `stage` says which stage asks. Called at most max_evaluations times.
using Evaluate = std::function<Point(std::span<const double> x, Stage stage)>;

Optimum optimise(std::span<const Bound> bounds, const Settings& settings, const Evaluate& evaluate);

}  // namespace reflsyn::solve
