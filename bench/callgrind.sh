#!/usr/bin/env bash
# Instruction count of one sweep row, which repeats from run to run where times on a shared machine do
# not: callgrind counts the instructions of a 20,000-row and a 10,000-row diameter sweep of option 1
# (reference build, console to /dev/null, the output file in a temporary directory); the difference
# divided by 10,000 is the cost of one row (design, eight F9.3 fields, two lines written), free of the
# start, the dialogue and the end. Also lists the functions that take the most of it.
#
#   bench/callgrind.sh [BUILD_DIR]      (default build-bench; needs reflsyn built there and valgrind)
#   GOAL=N bench/callgrind.sh           (fails when a row costs more than N instructions; default 3500)
set -euo pipefail

build=${1:-build-bench}
goal=${GOAL:-3500}
command -v valgrind >/dev/null || { echo "callgrind.sh: valgrind is not installed" >&2; exit 2; }
[ -x "$build/reflsyn" ] || { echo "callgrind.sh: $build/reflsyn is missing; build it first" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/callgrind-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

count() {  # instructions of a diameter sweep of $1 rows
  printf '%s\n' "$work/out$1.txt" 1 100 -100 60 15 -50 y 1 "1,$1,1" 100 n 0 >"$work/in$1.txt"
  valgrind --tool=callgrind --callgrind-out-file="$work/cg$1.out" "$build/reflsyn" <"$work/in$1.txt" \
    >/dev/null 2>"$work/cg$1.log"
  sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$work/cg$1.log"
}

short=$(count 10000)
long=$(count 20000)
per_row=$(((long - short) / 10000))
echo "callgrind: $short instructions for 10,000 rows, $long for 20,000: $per_row per sweep row (goal $goal or fewer)"
echo "largest shares of the 20,000-row run (instructions, function):"
callgrind_annotate "$work/cg20000.out" 2>/dev/null | grep -E '^ *[0-9,]+ \(' | grep -v 'PROGRAM TOTALS' | head -12 |
  sed -E 's/ \[[^]]*\]$//; s/\(([^()]*\([^()]*\))*[^()]*\)$//' | cut -c1-110
[ "$per_row" -le "$goal" ] || { echo "callgrind.sh: a row costs $per_row instructions, above $goal" >&2; exit 1; }
