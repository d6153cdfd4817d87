// The exact design engine: one design from an option's five values, traced measures included.
#include <benchmark/benchmark.h>

#include <numbers>

#include "model/engine.hpp"

namespace {

constexpr double kDeg = std::numbers::pi / 180;

// Option 1's values of the worked antenna (a hyperboloid) and of Granet's Gregorian (an ellipsoid).
reflsyn::model::Record values(bool gregorian) {
  reflsyn::model::Record r;
  r.Dm = 100;
  r.Lm = gregorian ? 109.249 : 60;
  r.Te = (gregorian ? 11.9131 : 15) * kDeg;
  r.To = (gregorian ? -39.0356 : -50) * kDeg;
  r.Tp = (gregorian ? -10.403 : -100) * kDeg;
  return r;
}

void BM_ExactDesign(benchmark::State& state) {
  const reflsyn::model::Record r = values(state.range(0) == 1);
  for (auto _ : state) {
    const reflsyn::model::ExactDesigns x = reflsyn::model::exact_designs(1, r, reflsyn::model::Family::any);
    benchmark::DoNotOptimize(x.designs.data());
  }
}
BENCHMARK(BM_ExactDesign)->Arg(0)->Arg(1)->ArgName("gregorian");

}  // namespace
