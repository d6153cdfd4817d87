#!/usr/bin/env bash
# The README's design study, run as written: every command of the section "A design study in five commands"
# (an indented line starting with "$ ", continued by lines ending in a backslash) runs with bash in a scratch
# directory where build/ is the build tree; each indented line under a command must be a line of what it
# prints (compared with runs of blanks squeezed), and the files the section names must be there.
#
#   tests/readme/design_study.sh README.md BUILD_DIR
set -euo pipefail
readme=$(cd "$(dirname "${1:?usage: design_study.sh README.md BUILD_DIR}")" && pwd)/$(basename "$1")
build=$(cd "${2:?usage: design_study.sh README.md BUILD_DIR}" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
ln -s "$build" "$scratch/build"

# The section's indented lines, blocks separated by an empty line.
awk '/^## A design study in five commands/ { on = 1; next } /^## / { on = 0 }
     on && /^    / { print substr($0, 5); next } on && /^$/ { print "" }' "$readme" >"$scratch/section"

squeeze() { tr -s ' ' | sed 's/^ //; s/ $//'; }
commands=0 failures=0
run_block() {
  [ -n "$command" ] || return 0
  commands=$((commands + 1))
  echo "design_study: $command" | cut -c1-160
  if ! (cd "$scratch" && bash -c "$command") >"$scratch/out" 2>"$scratch/err"; then
    echo "design_study: the command failed:" >&2
    cat "$scratch/err" >&2
    failures=$((failures + 1))
    return 0
  fi
  squeeze <"$scratch/out" >"$scratch/out.squeezed"
  while IFS= read -r want; do
    [ -n "$want" ] || continue
    if ! grep -qxF -- "$(printf '%s' "$want" | squeeze)" "$scratch/out.squeezed"; then
      echo "design_study: missing from its output: $want" >&2
      failures=$((failures + 1))
    fi
  done <<<"$expected"
}
command="" expected="" continued=0
while IFS= read -r line || [ -n "$line" ]; do
  if [ "$continued" = 1 ]; then
    command="${command%\\} ${line#"${line%%[! ]*}"}"
    [[ "$line" == *\\ ]] || continued=0
  elif [[ "$line" == '$ '* ]]; then
    run_block
    command="${line#\$ }" expected=""
    [[ "$line" == *\\ ]] && continued=1
  elif [ -z "$line" ]; then
    run_block
    command="" expected=""
  else
    expected+="$line"$'\n'
  fi
done <"$scratch/section"
run_block

for f in earth-station.obj earth-station-main.stl earth-station-sub.stl earth-station.svg earth-station-cuts.svg \
  earth-station-cut-0.csv earth-station-cut-45.csv earth-station-cut-90.csv earth-station.cut; do
  [ -s "$scratch/study/$f" ] || { echo "design_study: study/$f was not written" >&2; failures=$((failures + 1)); }
done
grep -q '^# main_reflector in its own frame' "$scratch/study/earth-station.obj" 2>/dev/null ||
  { echo "design_study: the OBJ gives no frame" >&2; failures=$((failures + 1)); }
[ "$commands" = 5 ] || { echo "design_study: $commands commands, not five" >&2; failures=$((failures + 1)); }
[ "$failures" = 0 ] || { echo "design_study: $failures failures" >&2; exit 1; }
echo "design_study: five commands as the README gives them, their outputs as it says"
