// Physical optics (model/po.hpp) on the README's worked design (option 1: Dm 100, Lm 60, Te 15, To -50,
// Tp -100), on every core: the whole analysis with the three cuts of 1,001 angles at Dm = 100 and 40
// wavelengths, and at 40 wavelengths the parts one at a time (the currents and the main reflector's
// incident field alone; with the pattern figures; with the cuts) to show where the time goes.
#include <benchmark/benchmark.h>

#include <numbers>

#include "geometry/geometry.hpp"
#include "model/po.hpp"
#include "reflsyn/design.hpp"

namespace {

constexpr double deg = std::numbers::pi / 180;

reflsyn::model::Record worked() {
  reflsyn::geometry::Design d;
  d.Dm = 100, d.Lm = 60;
  d.Te = static_cast<float>(15 * deg), d.To = static_cast<float>(-50 * deg),
  d.Tp = static_cast<float>(-100 * deg);
  reflsyn::solve_formulas(1, d, reflsyn::Engine::reference);
  return reflsyn::model::record_of(d);
}

// range(0): Dm in wavelengths; range(1): 0 efficiencies and directivity only, 1 with the pattern figures,
// 2 with the pattern figures and the three cuts.
void BM_PoWorkedDesign(benchmark::State& state) {
  const std::optional<reflsyn::model::Antenna> antenna = reflsyn::model::Antenna::build(worked());
  reflsyn::model::PoOptions options;
  options.automatic = false;  // the fixed wavelength sampling, for comparison with earlier figures
  options.wavelength = 100.0 / static_cast<double>(state.range(0));
  options.patterns = state.range(1) >= 1;
  options.cuts = state.range(1) >= 2;
  reflsyn::model::PoAnalysis a;
  for (auto _ : state) {
    a = reflsyn::model::po_analyse(*antenna, reflsyn::model::Feed{}, options);
    benchmark::DoNotOptimize(a.directivity_dBi);
  }
  state.counters["sub_samples"] = a.sampling.sub_samples;
  state.counters["main_samples"] = a.sampling.main_samples;
  state.counters["pairs"] = a.sampling.pairs;
}
BENCHMARK(BM_PoWorkedDesign)
    ->Args({100, 2})
    ->Args({40, 2})
    ->Args({40, 1})
    ->Args({40, 0})
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);

// The sampling chosen from the default window (the pattern figures and three cuts of 1,001 angles, out to
// asin(15 lambda / Dm)) and converged to -80 dB: the main reflector's samples stay nearly constant as the
// antenna grows, the subreflector's grow as the square of its size, and so does the work (the counters
// show both, with the last change of the output). The second argument: 1 for the grouped sum of the
// subreflector's field on the main reflector where it pays (the default), 0 for the direct sum throughout.
void BM_PoConverged(benchmark::State& state) {
  const std::optional<reflsyn::model::Antenna> antenna = reflsyn::model::Antenna::build(worked());
  reflsyn::model::PoOptions options;
  options.wavelength = 100.0 / static_cast<double>(state.range(0));
  options.cuts = true;
  options.grouped_sum = state.range(1) != 0;
  reflsyn::model::PoAnalysis a;
  for (auto _ : state) {
    a = reflsyn::model::po_analyse(*antenna, reflsyn::model::Feed{}, options);
    benchmark::DoNotOptimize(a.directivity_dBi);
  }
  state.counters["sub_samples"] = a.sampling.sub_samples;
  state.counters["main_samples"] = a.sampling.main_samples;
  state.counters["pairs"] = a.sampling.pairs;
  state.counters["convergence_dB"] = a.sampling.convergence_dB;
}
BENCHMARK(BM_PoConverged)
    ->Args({40, 1})
    ->Args({100, 1})
    ->Args({100, 0})
    ->Args({200, 1})
    ->Args({200, 0})
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace
