#!/usr/bin/env bash
# Whole-process check that reflsyn-solve --best N keeps memory flat: grids of option 1 over Lm and To,
# 10,000 to 10,000,000 designs, ranked by F (the design formulas alone, --no-trace) and, up to 1,000,000
# designs, by envelope_height (the traced model and the antenna's size). Prints the wall time and peak
# resident memory of each run; fails when the largest grid's peak is more than 1.25 times the smallest's
# plus 4 MiB, or when a run does not write exactly the header and N records.
#
#   bench/best.sh [BUILD_DIR]         (default build; needs reflsyn-solve built there)
#   MAX=1000000 bench/best.sh         (the largest grid; default 10000000)
set -euo pipefail

build=${1:-build}
max=${MAX:-10000000}
exe=$build/reflsyn-solve
[ -x "$exe" ] || { echo "best.sh: $exe is missing; build it first" >&2; exit 2; }
work=$(mktemp -d "${TMPDIR:-/tmp}/best-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# One run over a grid of $1 designs (1000 values of To times $1/1000 of Lm), ranked by $2 with $3.
# Prints "designs field wall_seconds peak_rss_kib".
run() {
  local designs=$1 field=$2 trace=$3 lm_count=$(($1 / 1000))
  local step
  step=$(awk -v n="$lm_count" 'BEGIN { printf "%.17g", (n > 1) ? 80 / (n - 1) : 80 }')
  local t0 t1
  t0=$EPOCHREALTIME
  /usr/bin/time -f '%M %x' -o "$work/time" "$exe" --option 1 --Dm 100 --Te 15 --Tp -100 \
    --vary "Lm=30:110:$step" --vary "To=-70:-20.05:0.05" $trace --sort "$field" --best 10 --format csv \
    >"$work/out.csv"
  t1=$EPOCHREALTIME
  local rss status
  read -r rss status <"$work/time"
  [ "$status" = 0 ] || { echo "best.sh: the run of $designs designs exited with status $status" >&2; exit 1; }
  local lines
  lines=$(wc -l <"$work/out.csv")
  [ "$lines" = 11 ] || { echo "best.sh: $designs designs gave $lines lines, not a header and 10" >&2; exit 1; }
  awk -v d="$designs" -v f="$field" -v a="$t0" -v b="$t1" -v m="$rss" \
    'BEGIN { printf "%9d %-16s %8.2f s %8d KiB\n", d, f, b - a, m }'
}

printf '%9s %-16s %10s %12s\n' designs "ranked by" wall "peak RSS"
first=""
last=""
for designs in 10000 100000 1000000 10000000; do
  [ "$designs" -le "$max" ] || break
  line=$(run "$designs" F --no-trace)
  echo "$line"
  rss=$(awk '{ print $5 }' <<<"$line")
  first=${first:-$rss}
  last=$rss
  if [ "$designs" -le 1000000 ]; then run "$designs" envelope_height ""; fi
done
awk -v a="$first" -v b="$last" 'BEGIN {
  ok = b <= 1.25 * a + 4096
  printf "peak RSS, smallest grid to largest: %d KiB to %d KiB (%s)\n", a, b, ok ? "flat" : "GROWS"
  exit ok ? 0 : 1 }'
