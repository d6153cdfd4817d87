// The analysis: one design with its pattern figures and three cuts, and the efficiencies of a grid of
// designs.
#include <benchmark/benchmark.h>

#include <numbers>

#include "geometry/geometry.hpp"
#include "model/analysis.hpp"
#include "reflsyn/design.hpp"

namespace {

constexpr double deg = std::numbers::pi / 180;

reflsyn::model::Record option1(double Dm, double Lm, double Te, double To, double Tp) {
  reflsyn::geometry::Design d;
  d.Dm = static_cast<float>(Dm), d.Lm = static_cast<float>(Lm);
  d.Te = static_cast<float>(Te * deg), d.To = static_cast<float>(To * deg),
  d.Tp = static_cast<float>(Tp * deg);
  reflsyn::solve_formulas(1, d, reflsyn::Engine::reference);
  return reflsyn::model::record_of(d);
}

// The worked design at Dm = 100 wavelengths: efficiencies, pattern figures and the cuts phi = 0, 45 and 90
// degrees of 1,001 angles each.
void BM_AnalyseWorkedDesignWithCuts(benchmark::State& state) {
  const reflsyn::model::Record r = option1(100, 60, 15, -50, -100);
  reflsyn::model::AnalysisOptions options;
  options.wavelength = 1;
  options.cuts = true;
  for (auto _ : state) {
    const std::optional<reflsyn::model::Antenna> antenna = reflsyn::model::Antenna::build(r);
    const reflsyn::model::Analysis a =
        reflsyn::model::analyse(reflsyn::model::DualReflector(*antenna), reflsyn::model::Feed{}, options);
    benchmark::DoNotOptimize(a.pattern.xpol_peak_dB);
  }
}
BENCHMARK(BM_AnalyseWorkedDesignWithCuts)->Unit(benchmark::kMillisecond);

// Efficiencies alone over a grid of 1,000 option-1 designs (Lm, To and Tp ten values each).
void BM_EfficienciesOfAThousandDesigns(benchmark::State& state) {
  std::vector<reflsyn::model::Record> grid;
  for (int i = 0; i < 10; ++i)
    for (int j = 0; j < 10; ++j)
      for (int k = 0; k < 10; ++k) grid.push_back(option1(100, 40 + 4 * i, 15, -60 + 2 * j, -120 + 4 * k));
  reflsyn::model::AnalysisOptions options;
  options.wavelength = 1;
  options.patterns = false;
  for (auto _ : state) {
    double sum = 0;
    for (const reflsyn::model::Record& r : grid) {
      const std::optional<reflsyn::model::Antenna> antenna = reflsyn::model::Antenna::build(r);
      if (!antenna) continue;
      sum += reflsyn::model::analyse(reflsyn::model::DualReflector(*antenna), reflsyn::model::Feed{}, options)
                 .efficiencies.aperture;
    }
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_EfficienciesOfAThousandDesigns)->Unit(benchmark::kMillisecond);

}  // namespace
