// The optimiser: DIRECT-L, then COBYLA from the best point and from seeded restarts, under one budget.
#include "solve/optimize.hpp"

#include <algorithm>
#include <nlopt.hpp>
#include <random>

namespace reflsyn::solve {
namespace {

// Values of the merit DIRECT minimises: a design that meets the limits maps its objective into (-1/2, 1/2)
// by an arctangent (order kept); one that does not is 1 and more, by its violation; a design with no value
// of the objective is worse still.
constexpr double kFailed = 1, kNoValue = 20;

class Search {
 public:
  Search(std::span<const Bound> bounds, const Settings& s, const Evaluate& evaluate)
      : bounds_(bounds.begin(), bounds.end()), settings_(s), evaluate_(evaluate), rng_(s.seed) {}

  Optimum run() {
    const unsigned n = static_cast<unsigned>(bounds_.size());
    const int budget = settings_.max_evaluations;
    // The global stage: half the budget over the whole cube.
    {
      nlopt::opt opt(nlopt::GN_DIRECT_L, n);
      opt.set_lower_bounds(std::vector<double>(n, 0.0));
      opt.set_upper_bounds(std::vector<double>(n, 1.0));
      opt.set_min_objective(&Search::direct_merit, this);
      opt.set_maxeval(std::max(1, budget / 2));
      std::vector<double> u(n, 0.5);
      stage_ = Stage::global;
      minimise(opt, u);
    }
    // The local stages: COBYLA from the best point so far, then from seeded restarts.
    int restart = 0;
    while (!done_ && budget - count_ >= kLeastLocal) {
      std::vector<double> u = best_u_.empty() ? least_u_ : best_u_;
      std::vector<double> step(n);
      for (unsigned k = 0; k < n; ++k) {
        const Bound& b = bounds_[k];
        step[k] = std::isfinite(b.step) ? std::clamp(std::abs(b.step / (b.high - b.low)), 1e-6, 0.5) : 0.05;
      }
      stage_ = Stage::local;
      if (restart > 0) {
        stage_ = Stage::restart;
        // By turns, a start near the best point, and one anywhere in the box.
        std::uniform_real_distribution<double> any(0.0, 1.0), near(-0.1, 0.1);
        for (unsigned k = 0; k < n; ++k)
          u[k] = restart % 2 ? std::clamp(u[k] + near(rng_), 0.0, 1.0) : any(rng_);
      }
      local(u, step, std::min(budget - count_, restart == 0 ? budget / 4 : kRestartBudget));
      ++restart;
    }
    Optimum o;
    o.evaluations = count_;
    if (!best_u_.empty()) {
      o.found = true;
      o.x = to_x(best_u_);
      o.objective = best_.objective;
      o.evaluation = best_number_;
    }
    return o;
  }

 private:
  static constexpr int kLeastLocal = 2 * 5;
  static constexpr int kRestartBudget = 60;

  std::vector<double> to_x(const std::vector<double>& u) const {
    std::vector<double> x(u.size());
    for (size_t k = 0; k < u.size(); ++k)
      x[k] = bounds_[k].low + std::clamp(u[k], 0.0, 1.0) * (bounds_[k].high - bounds_[k].low);
    return x;
  }

  // The point at u, evaluated once: NLopt asks for the objective and each constraint at the same point.
  const Point& at(const double* u) {
    const size_t n = bounds_.size();
    if (have_last_ && std::equal(u, u + n, last_u_.begin())) return last_;
    if (count_ >= settings_.max_evaluations) throw nlopt::forced_stop();
    last_u_.assign(u, u + n);
    last_ = evaluate_(to_x(last_u_), stage_);
    have_last_ = true;
    ++count_;
    if (improves(last_, best_u_.empty() ? nullptr : &best_, settings_.maximise)) {
      best_ = last_;
      best_u_ = last_u_;
      best_number_ = count_;
    }
    const double v = last_.violation + (std::isfinite(last_.objective) ? 0 : kNoValue);
    if (least_u_.empty() || v < least_) least_ = v, least_u_ = last_u_;
    if (!(scale_ > 0) && std::isfinite(last_.objective) && last_.objective != 0)
      scale_ = std::abs(last_.objective);
    return last_;
  }

  double signed_objective(const Point& p) const {
    return (settings_.maximise ? -p.objective : p.objective) / (scale_ > 0 ? scale_ : 1);
  }

  static double direct_merit(unsigned, const double* u, double*, void* data) {
    Search& s = *static_cast<Search*>(data);
    const Point& p = s.at(u);
    if (!std::isfinite(p.objective)) return kFailed + kNoValue + std::min(p.violation, 1e6);
    if (p.violation > 0) return kFailed + std::min(p.violation, 1e6);
    return std::atan(s.signed_objective(p)) / 3.141592653589793;
  }

  // COBYLA's objective: the scaled objective, with the findings' violations as a penalty.
  static double local_objective(unsigned, const double* u, double*, void* data) {
    Search& s = *static_cast<Search*>(data);
    const Point& p = s.at(u);
    if (!std::isfinite(p.objective)) return 1e3 + std::min(p.violation, 1e6);
    return s.signed_objective(p) + 10 * p.finding_violations;
  }

  struct Constraint {
    Search* search;
    size_t k;
  };
  static double constraint(unsigned, const double* u, double*, void* data) {
    const Constraint& c = *static_cast<Constraint*>(data);
    const Point& p = c.search->at(u);
    return c.k < p.margins.size() && std::isfinite(p.margins[c.k]) ? p.margins[c.k] : 1;
  }

  void local(std::vector<double>& u, const std::vector<double>& step, int evaluations) {
    const unsigned n = static_cast<unsigned>(bounds_.size());
    nlopt::opt opt(nlopt::LN_COBYLA, n);
    opt.set_lower_bounds(std::vector<double>(n, 0.0));
    opt.set_upper_bounds(std::vector<double>(n, 1.0));
    opt.set_min_objective(&Search::local_objective, this);
    // The comparisons' count is the same at every point: that of the first.
    std::vector<Constraint> constraints;
    for (size_t k = 0; k < last_.margins.size(); ++k) constraints.push_back({this, k});
    for (Constraint& c : constraints) opt.add_inequality_constraint(&Search::constraint, &c, 0);
    opt.set_initial_step(step);
    opt.set_xtol_abs(1e-7);
    opt.set_maxeval(std::max(1, evaluations));
    minimise(opt, u);
  }

  void minimise(nlopt::opt& opt, std::vector<double>& u) {
    double value = 0;
    try {
      opt.optimize(u, value);
    } catch (const nlopt::forced_stop&) {
    } catch (const nlopt::roundoff_limited&) {
    } catch (const std::runtime_error&) {
      // NLopt's generic failure: what was evaluated stays evaluated.
    }
    // Local stages that evaluate nothing new (every start already evaluated) end the search.
    if (stalled_count_ == count_ && ++stalls_ > 3) done_ = true;
    stalled_count_ = count_;
  }

  std::vector<Bound> bounds_;
  Settings settings_;
  const Evaluate& evaluate_;
  std::mt19937_64 rng_;
  Stage stage_ = Stage::global;
  int count_ = 0;
  std::vector<double> last_u_;
  Point last_;
  bool have_last_ = false;
  Point best_;
  std::vector<double> best_u_;
  int best_number_ = 0;
  double least_ = 0;
  std::vector<double> least_u_;
  double scale_ = 0;
  int stalled_count_ = -1, stalls_ = 0;
  bool done_ = false;
};

}  // namespace

bool improves(const Point& candidate, const Point* best, bool maximise) {
  if (!candidate.met()) return false;
  if (!best) return true;
  return maximise ? candidate.objective > best->objective : candidate.objective < best->objective;
}

Optimum optimise(std::span<const Bound> bounds, const Settings& settings, const Evaluate& evaluate) {
  if (bounds.empty() || settings.max_evaluations < 1) return {};
  return Search(bounds, settings, evaluate).run();
}

}  // namespace reflsyn::solve
