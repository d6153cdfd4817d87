// One design of each option in the reference build, and the editing and reading of the text layer.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "arith/arith.hpp"
#include "dialogue/dialogue.hpp"
#include "geometry/geometry.hpp"
#include "reflsyn/design.hpp"
#include "textio/textio.hpp"

namespace {

using reflsyn::dialogue::kDegree;

// The worked antenna, prescribed as each option prescribes it.
reflsyn::geometry::Design worked_design() {
  reflsyn::geometry::Design d;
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
  const reflsyn::arith::ScopedArithmetic arithmetic(reflsyn::arith::Build::reference);
  const int option = static_cast<int>(state.range(0));
  reflsyn::geometry::Design d = worked_design();
  const reflsyn::geometry::Design prescribed = d;
  for (auto _ : state) {
    d.Dm = prescribed.Dm;
    d.F = prescribed.F;
    d.Lm = prescribed.Lm;
    d.Ls = prescribed.Ls;
    d.Te = prescribed.Te;
    d.To = prescribed.To;
    reflsyn::solve_formulas(option, d, reflsyn::Engine::reference);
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
    reflsyn::textio::edit_f(line, v, 9, 3);
    benchmark::DoNotOptimize(line.data());
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_EditF93);

// A console that hands out the same answer line for ever.
class RepeatingSource final : public reflsyn::textio::LineSource {
 public:
  explicit RepeatingSource(std::string text) : text_(std::move(text)) {}
  bool next_line(std::string& line) override {
    line.assign(text_);
    return true;
  }

 private:
  std::string text_;
};

// A sink that takes every write and keeps nothing.
class NullSink final : public reflsyn::textio::ByteSink {
 public:
  bool write(std::string_view bytes) override {
    benchmark::DoNotOptimize(bytes.data());
    return true;
  }
};

// One free-form read of start, stop and step from the line "0,10,2".
void BM_ReadRange(benchmark::State& state) {
  RepeatingSource in("0,10,2");
  NullSink out, err;
  reflsyn::textio::TextLayer io(in, out, err, false);
  float start = 0, stop = 0, step = 0;
  for (auto _ : state) {
    io.read(start, stop, step);
    benchmark::DoNotOptimize(start);
    benchmark::DoNotOptimize(stop);
    benchmark::DoNotOptimize(step);
  }
}
BENCHMARK(BM_ReadRange);

// The editing of one sweep-table row of option 1: eight F9.3 fields.
void BM_EditTableRow(benchmark::State& state) {
  const reflsyn::arith::ScopedArithmetic arithmetic(reflsyn::arith::Build::reference);
  reflsyn::geometry::Design d = worked_design();
  reflsyn::solve_formulas(1, d, reflsyn::Engine::reference);
  std::string row;
  row.reserve(80);
  float value = 100;
  for (auto _ : state) {
    row.clear();
    reflsyn::textio::edit_f(row, value, 9, 3);
    for (float v : {d.F, d.H, d.Df_mr, d.Dsr_mr, d.DSX, d.DSY, (d.e + d.e) * d.a})
      reflsyn::textio::edit_f(row, v, 9, 3);
    benchmark::DoNotOptimize(row.data());
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_EditTableRow);

// One whole sweep row of option 1 as the program makes it: store the diameter, solve, edit the row,
// write it to the console (here a sink that keeps nothing) and to the output file (here /dev/null, one
// write call as for a real file).
void BM_SweepRow(benchmark::State& state) {
  const reflsyn::arith::ScopedArithmetic arithmetic(reflsyn::arith::Build::reference);
  RepeatingSource in("");
  NullSink out, err;
  reflsyn::textio::TextLayer io(in, out, err, false);
  io.open_output_file("/dev/null");
  reflsyn::geometry::Design d = worked_design();
  std::string row;
  int32_t i = 0;
  for (auto _ : state) {
    const float value = reflsyn::dialogue::sweep_value<float>(1, 1, ++i);
    d.Dm = value;
    reflsyn::solve_formulas(1, d, reflsyn::Engine::reference);
    reflsyn::dialogue::write_table_row(io, row, 1, value, d);
  }
}
BENCHMARK(BM_SweepRow);

}  // namespace
