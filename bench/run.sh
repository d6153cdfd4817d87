#!/usr/bin/env bash
# Every benchmark in one command: builds the release tree in build-bench (reference and extended
# programs, the Google Benchmarks and the I/O floor), runs the Google Benchmarks (design, model and
# reflsyn-solve grids), then the whole-process sweep against the I/O floor (bench/sweep.sh), then the
# instruction count of a sweep row under callgrind (bench/callgrind.sh; skipped when valgrind is missing).
#   bench/run.sh            RUNS=N bench/run.sh (runs of each whole-process case, default 5)
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DREFLSYN_TESTS=OFF >/dev/null
cmake --build build-bench --target reflsyn reflsyn_bench reflsyn_io_floor model_bench engine_bench solve_bench analysis_bench

echo "== Google Benchmarks (reference build, release flags)"
build-bench/reflsyn_bench --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
echo "== The exact antenna's measurement of one design (goal: under 20 us)"
build-bench/model_bench --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
echo "== The exact design engine: one design with its traced measures (goal: under 50 us)"
build-bench/engine_bench --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
echo "== reflsyn-solve grids to CSV, bytes discarded (goals: under 1 us a design without the model, 25 us with it)"
build-bench/solve_bench
echo "== The analysis (aperture field, efficiencies, far-field cuts)"
build-bench/analysis_bench --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
echo "== Whole-process sweep against the I/O floor"
bench/sweep.sh build-bench
echo "== Instructions per sweep row (callgrind)"
if command -v valgrind >/dev/null; then
  GOAL=${GOAL:-3500} bench/callgrind.sh build-bench || echo "(above the goal)"
else
  echo "valgrind is not installed: skipped"
fi
