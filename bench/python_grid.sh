#!/usr/bin/env bash
# Whole-process benchmark of the Python module against the command line: the same 1,000,000-design grid of
# option 1 (To by 1000 values, Lm by 1000 values, untraced, reference arithmetic), made by
#   reflsyn-solve --no-trace, its CSV written to /dev/null, and
#   python3 -c 'reflsyn.solve(..., trace=False)', the arrays kept in memory,
# each run as a whole process (interpreter start and NumPy's import included), alternating. Prints the
# median and best wall and CPU seconds and peak resident memory of each, and the ratio module / program
# (goal: 2 or less). Both use one worker per core.
#
#   bench/python_grid.sh [BUILD_DIR]      (default build; configured with -DREFLSYN_PYTHON=ON, reflsyn-solve
#                                          and reflsyn_python built there)
#   RUNS=N bench/python_grid.sh           (runs of each; default 5)
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
runs=${RUNS:-5}
[ -x "$build/reflsyn-solve" ] || { echo "python_grid.sh: $build/reflsyn-solve is missing; build it first" >&2; exit 2; }
compgen -G "$build/python/reflsyn*.so" >/dev/null ||
  { echo "python_grid.sh: the module is missing in $build/python; build reflsyn_python first" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The grid: To = -70 + 0.04 i and Lm = 20 + 0.1 j, i, j = 0 .. 999, To slowest, as --vary steps them.
cli=("$build/reflsyn-solve" --option 1 --Dm 100 --Te 15 --Tp -100 --vary "To=-70:-30.04:0.04"
  --vary "Lm=20:119.9:0.1" --no-trace)
cat >"$work/grid.py" <<'PY'
import sys
import numpy as np
import reflsyn
To = -70 + np.arange(1000) * 0.04
Lm = 20 + np.arange(1000) * 0.1
r = reflsyn.solve(1, Dm=100, Lm=Lm[None, :], Te=15, To=To[:, None], Tp=-100, trace=False)
if len(r["index"]) != 1000000 or r["F"].dtype != np.float32:
    sys.exit("python_grid.sh: the module made the wrong grid")
PY

# One run: "wall_seconds peak_rss_kib cpu_seconds"; fails on a non-zero exit status.
measure() {
  local t0 t1 rss status user sys
  t0=$EPOCHREALTIME
  /usr/bin/time -f '%M %x %U %S' -o "$work/time" "$@" >/dev/null
  t1=$EPOCHREALTIME
  read -r rss status user sys <"$work/time"
  [ "$status" = 0 ] || { echo "python_grid.sh: $* exited with status $status" >&2; exit 1; }
  awk -v a="$t0" -v b="$t1" -v m="$rss" -v u="$user" -v s="$sys" 'BEGIN { printf "%.3f %d %.2f\n", b - a, m, u + s }'
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
col() { cut -d' ' -f"$1" "$work/$2" | median; }
best() { cut -d' ' -f"$1" "$work/$2" | sort -n | sed -n 1p; }

# The program really writes the million rows (and a header).
rows=$("${cli[@]}" | wc -l)
[ "$rows" = 1000001 ] || { echo "python_grid.sh: reflsyn-solve wrote $rows lines" >&2; exit 1; }

: >"$work/program" && : >"$work/module"
for ((r = 1; r <= runs; ++r)); do
  measure "${cli[@]}" >>"$work/program"
  PYTHONPATH="$build/python" measure /usr/bin/python3 "$work/grid.py" >>"$work/module"
done

echo "$runs runs each, alternating; median (best) of wall seconds and CPU seconds (user + system), peak resident KiB"
for c in program module; do
  case $c in
    program) label="reflsyn-solve > /dev/null" ;;
    module) label="python3 reflsyn.solve" ;;
  esac
  printf '%-28s %7s (%7s) s wall %7s (%7s) s CPU %8s KiB\n' "$label" "$(col 1 $c)" "$(best 1 $c)" \
    "$(col 3 $c)" "$(best 3 $c)" "$(col 2 $c)"
done
awk -v m="$(col 1 module)" -v p="$(col 1 program)" -v bm="$(best 1 module)" -v bp="$(best 1 program)" \
  -v cm="$(col 3 module)" -v cp="$(col 3 program)" \
  'BEGIN { printf "ratio module / program: wall %.2f (best %.2f), CPU %.2f; goal 2 or less\n", m / p, bm / bp, cm / cp }'
