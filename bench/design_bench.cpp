// One design of each option in the reference build, and the editing and reading of the text layer.
#include <benchmark/benchmark.h>

#include "geometry/fp_environment.hpp"
#include "geometry/geometry.hpp"
#include "textio/textio.hpp"

namespace {

constexpr float kDegree = 0.017453292f;

// The worked antenna, prescribed as each option prescribes it.
geometry::Design worked_design() {
  geometry::Design d;
  d.Dm = 100;
  d.Lm = 60;
  d.Ls = 159.894f;
  d.F = 311.955f;
  d.Te = 15 * kDegree;
  d.To = -50 * kDegree;
  d.Tp = -100 * kDegree;
  return d;
}

void BM_Design(benchmark::State& state) {
  geometry::use_reference_arithmetic();
  const int option = static_cast<int>(state.range(0));
  geometry::Design d = worked_design();
  const geometry::Design prescribed = d;
  for (auto _ : state) {
    d.Dm = prescribed.Dm;
    d.F = prescribed.F;
    d.Lm = prescribed.Lm;
    d.Ls = prescribed.Ls;
    d.Te = prescribed.Te;
    d.To = prescribed.To;
    geometry::solve<float>(option, d);
    benchmark::DoNotOptimize(d);
  }
}
BENCHMARK(BM_Design)->DenseRange(1, 5);

void BM_EditF93(benchmark::State& state) {
  std::string line;
  line.reserve(64);
  float v = 1234.5678f;
  for (auto _ : state) {
    line.clear();
    textio::edit_f(line, v, 9, 3);
    benchmark::DoNotOptimize(line.data());
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_EditF93);

}  // namespace
