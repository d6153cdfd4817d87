#!/usr/bin/env bash
# Whole-process benchmark: a 1,000,000-row and a 10-row diameter sweep of option 1 (reference build),
# console to /dev/null and the output file on disk, run side by side with the I/O floor
# (reflsyn_io_floor: the same 2,000,000 lines of 74 bytes, one write call each, nothing computed).
# Prints wall time and peak resident memory of each, and the ratio sweep / floor for the long sweep.
#
#   bench/sweep.sh [BUILD_DIR]      (default build-bench; needs reflsyn and reflsyn_io_floor built there)
#   RUNS=N bench/sweep.sh           (runs of each, alternating; the median is reported; default 5)
set -euo pipefail

build=${1:-build-bench}
runs=${RUNS:-5}
rows=1000000
for exe in reflsyn reflsyn_io_floor; do
  [ -x "$build/$exe" ] || { echo "sweep.sh: $build/$exe is missing; build it first" >&2; exit 2; }
done

# Scratch space on disk, next to the build (a temporary directory there, removed at the end).
work=$(mktemp -d "$build/sweep-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

answers() {  # the dialogue of one diameter sweep from 1 to $2 by 1 into file $1, ended with option 0
  printf '%s\n' "$1" 1 100 -100 60 15 -50 y 1 "1,$2,1" 100 n 0
}
answers "$work/long-out.txt" "$rows" >"$work/long.txt"
answers "$work/short-out.txt" 10 >"$work/short.txt"

# One run: prints "wall_seconds peak_rss_kib"; fails on a non-zero exit status.
measure() {
  local input=$1
  shift
  local t0 t1
  t0=$EPOCHREALTIME
  /usr/bin/time -f '%M %x' -o "$work/time" "$@" <"$input" >/dev/null
  t1=$EPOCHREALTIME
  read -r rss status <"$work/time"
  [ "$status" = 0 ] || { echo "sweep.sh: $* exited with status $status" >&2; exit 1; }
  awk -v a="$t0" -v b="$t1" -v m="$rss" 'BEGIN { printf "%.3f %d\n", b - a, m }'
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

: >"$work/floor" && : >"$work/long" && : >"$work/short"
for ((r = 1; r <= runs; ++r)); do
  measure /dev/null "$build/reflsyn_io_floor" "$work/floor.txt" "$rows" >>"$work/floor"
  measure "$work/long.txt" "$build/reflsyn" >>"$work/long"
  measure "$work/short.txt" "$build/reflsyn" >>"$work/short"
done

# The long sweep really wrote its million rows: banner, report, header, rows, re-entry, report.
table_rows=$(awk 'length($0) == 73' "$work/long-out.txt" | wc -l)  # 72 characters and the CR
[ "$table_rows" -ge "$rows" ] || { echo "sweep.sh: the output file holds only $table_rows rows" >&2; exit 1; }

floor_t=$(cut -d' ' -f1 "$work/floor" | median)
long_t=$(cut -d' ' -f1 "$work/long" | median)
short_t=$(cut -d' ' -f1 "$work/short" | median)
floor_m=$(cut -d' ' -f2 "$work/floor" | median)
long_m=$(cut -d' ' -f2 "$work/long" | median)
short_m=$(cut -d' ' -f2 "$work/short" | median)

echo "median of $runs runs each (wall seconds, peak resident KiB)"
printf '%-36s %8s s %8s KiB\n' "I/O floor, 2 x $rows lines" "$floor_t" "$floor_m"
printf '%-36s %8s s %8s KiB\n' "reflsyn sweep, $rows rows" "$long_t" "$long_m"
printf '%-36s %8s s %8s KiB\n' "reflsyn sweep, 10 rows" "$short_t" "$short_m"
awk -v s="$long_t" -v f="$floor_t" 'BEGIN { printf "ratio sweep / floor: %.2f (goal: 1.30 or less)\n", s / f }'
awk -v m="$long_m" 'BEGIN { printf "peak RSS of the long sweep: %.2f MiB (goal: under 8 MiB)\n", m / 1024 }'
