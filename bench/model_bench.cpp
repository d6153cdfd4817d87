// The exact antenna's full measurement of one design (trace of the edges, rim ellipse, clearances, blocked
// fraction, findings): the worked design, and the published Cassegrain that raises no finding. Goal: under 20
// us.
#include <benchmark/benchmark.h>

#include "dialogue/dialogue.hpp"
#include "geometry/geometry.hpp"
#include "model/model.hpp"
#include "reflsyn/design.hpp"

namespace {

using reflsyn::dialogue::kDegree;

reflsyn::model::Record solved(float Lm, float Te, float To, float Tp) {
  reflsyn::geometry::Design d;
  d.Dm = 100, d.Lm = Lm, d.Te = Te * kDegree, d.To = To * kDegree, d.Tp = Tp * kDegree;
  reflsyn::solve_formulas(1, d, reflsyn::Engine::reference);
  return reflsyn::model::record_of(d);
}

void BM_MeasureWorkedDesign(benchmark::State& state) {
  const reflsyn::model::Record r = solved(60, 15, -50, -100);
  for (auto _ : state) benchmark::DoNotOptimize(reflsyn::model::measure(r));
}
BENCHMARK(BM_MeasureWorkedDesign);

void BM_MeasureClearCassegrain(benchmark::State& state) {
  const reflsyn::model::Record r = solved(107.772f, 11.8767f, -40.608f, 33.2295f);
  for (auto _ : state) benchmark::DoNotOptimize(reflsyn::model::measure(r));
}
BENCHMARK(BM_MeasureClearCassegrain);

// A subreflector that folds over along the beam inside its rim: the shadow is integrated line by line.
void BM_MeasureFoldedShadow(benchmark::State& state) {
  const reflsyn::model::Record r = solved(60, 45, -80, -85);
  for (auto _ : state) benchmark::DoNotOptimize(reflsyn::model::measure(r));
}
BENCHMARK(BM_MeasureFoldedShadow);

void BM_TraceOneRay(benchmark::State& state) {
  const auto ant = reflsyn::model::Antenna::build(solved(60, 15, -50, -100));
  double phi = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ant->trace(ant->Te(), phi));
    phi += 0.1;
  }
}
BENCHMARK(BM_TraceOneRay);

}  // namespace
