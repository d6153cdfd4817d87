// reflsyn-solve on grids, written to CSV into a stream that keeps no bytes: the time per design beyond the
// cost of handing its bytes to the operating system. Without the model (--no-trace) the goal is under
// 1 µs per design on a 1,000,000-design grid; with the model, under 25 µs per design.
#include <benchmark/benchmark.h>

#include <istream>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "solve/solve.hpp"

namespace {

// A stream buffer that counts the bytes it is given and keeps none.
class CountingBuffer final : public std::streambuf {
 public:
  int64_t bytes = 0;

 protected:
  std::streamsize xsputn(const char*, std::streamsize n) override {
    bytes += n;
    return n;
  }
  int_type overflow(int_type c) override {
    ++bytes;
    return traits_type::not_eof(c);
  }
};

// An offset-angle by diameter grid of the worked design (option 1), `designs` in all.
std::vector<std::string> grid(int64_t designs, int64_t threads, bool trace) {
  const int64_t diameters = designs / 100;
  std::vector<std::string> args = {"--option",  "1",
                                   "--Lm",      "60",
                                   "--Te",      "15",
                                   "--Tp",      "-100",
                                   "--vary",    "To=-60:-40.2:0.2",
                                   "--vary",    "Dm=100:" + std::to_string(100 + diameters - 1) + ":1",
                                   "--format",  "csv",
                                   "--threads", std::to_string(threads)};
  if (!trace) args.push_back("--no-trace");
  return args;
}

void run_grid(benchmark::State& state, bool trace) {
  const int64_t designs = state.range(0);
  const std::vector<std::string> args = grid(designs, state.range(1), trace);
  int64_t bytes = 0;
  for (auto _ : state) {
    CountingBuffer buffer;
    std::ostream out(&buffer);
    std::istringstream in;
    std::ostringstream err;
    if (reflsyn::solve::run(args, in, out, err) != 0) state.SkipWithError(err.str().c_str());
    bytes = buffer.bytes;
  }
  state.SetItemsProcessed(state.iterations() * designs);
  state.counters["bytes_per_design"] = static_cast<double>(bytes) / static_cast<double>(designs);
  state.counters["ns_per_design"] =
      benchmark::Counter(static_cast<double>(state.iterations() * designs),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_GridNoTrace(benchmark::State& state) {
  run_grid(state, false);
}
// Arguments: designs, worker threads. CPU time is the whole process's, over every thread.
BENCHMARK(BM_GridNoTrace)
    ->Args({1'000'000, 1})
    ->Args({1'000'000, 2})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

void BM_GridWithModel(benchmark::State& state) {
  run_grid(state, true);
}
BENCHMARK(BM_GridWithModel)
    ->Args({10'000, 1})
    ->Args({10'000, 2})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

}  // namespace
