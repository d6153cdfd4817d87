#!/usr/bin/env bash
# Whole-process benchmark: a 1,000,000-row and a 10-row diameter sweep of option 1 (reference build),
# console to /dev/null and the output file on disk, run side by side with the I/O floor
# (reflsyn_io_floor: the same 2,000,000 lines of 74 bytes, one write call each, nothing computed).
# Prints wall time, CPU time and peak resident memory of each, the ratio sweep / floor for the long
# sweep, and (with strace) that the short sweep hands each line of its output file over in one write.
#
#   bench/sweep.sh [BUILD_DIR]      (default build-bench; needs reflsyn and reflsyn_io_floor built there)
#   RUNS=N bench/sweep.sh           (runs of each, alternating; median and best reported; default 5)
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

# One run: prints "wall_seconds peak_rss_kib cpu_seconds" (cpu: user + system); fails on a non-zero
# exit status. The CPU time shows what the run itself costs when other work shares the machine.
measure() {
  local input=$1
  shift
  local t0 t1 rss status user sys
  t0=$EPOCHREALTIME
  /usr/bin/time -f '%M %x %U %S' -o "$work/time" "$@" <"$input" >/dev/null
  t1=$EPOCHREALTIME
  read -r rss status user sys <"$work/time"
  [ "$status" = 0 ] || { echo "sweep.sh: $* exited with status $status" >&2; exit 1; }
  awk -v a="$t0" -v b="$t1" -v m="$rss" -v u="$user" -v s="$sys" 'BEGIN { printf "%.3f %d %.2f\n", b - a, m, u + s }'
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

# Every completed line reaches the operating system as it is written: one write call per line of the
# output file, none held back or merged.
if command -v strace >/dev/null; then
  strace -e trace=openat,write -o "$work/trace" "$build/reflsyn" <"$work/short.txt" >/dev/null
  fd=$(grep 'short-out.txt' "$work/trace" | grep -o '= [0-9]*$' | tr -dc 0-9)
  file_writes=$(grep -c "^write($fd, " "$work/trace" || true)
  file_lines=$(grep -c $'\r$' "$work/short-out.txt" || true)
  echo "output file of the 10-row sweep: $file_lines lines, $file_writes write calls"
  [ "$file_writes" = "$file_lines" ] || { echo "sweep.sh: lines are not written one by one" >&2; exit 1; }
fi

col() { cut -d' ' -f"$1" "$work/$2" | median; }
best() { cut -d' ' -f"$1" "$work/$2" | sort -n | sed -n 1p; }
echo "$runs runs each, alternating; median (best) of wall seconds and CPU seconds (user + system), peak resident KiB"
for c in floor long short; do
  case $c in
    floor) label="I/O floor, 2 x $rows lines" ;;
    long) label="reflsyn sweep, $rows rows" ;;
    short) label="reflsyn sweep, 10 rows" ;;
  esac
  printf '%-30s %7s (%7s) s wall %7s (%7s) s CPU %6s KiB\n' "$label" "$(col 1 $c)" "$(best 1 $c)" \
    "$(col 3 $c)" "$(best 3 $c)" "$(col 2 $c)"
done
awk -v s="$(col 1 long)" -v f="$(col 1 floor)" -v bs="$(best 1 long)" -v bf="$(best 1 floor)" \
  -v cs="$(col 3 long)" -v cf="$(col 3 floor)" -v bcs="$(best 3 long)" -v bcf="$(best 3 floor)" \
  'BEGIN { printf "ratio sweep / floor: wall %.2f (best %.2f), CPU %.2f (best %.2f); goal 1.30 or less\n", s / f, bs / bf, cs / cf, bcs / bcf }'
awk -v m="$(col 2 long)" -v n="$(col 2 short)" \
  'BEGIN { printf "peak RSS: %.2f MiB for %d rows, %.2f MiB for 10 rows (goal: under 8 MiB, the same)\n", m / 1024, '"$rows"', n / 1024 }'
