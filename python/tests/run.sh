#!/usr/bin/env bash
# The Python module's tests: pytest on the module built in BUILD_DIR, compared with that build's reflsyn-solve.
#
#   python/tests/run.sh BUILD_DIR [PYTEST ARGS]
#
# BUILD_DIR is configured with -DREFLSYN_PYTHON=ON; the module (target reflsyn_python) and reflsyn-solve are
# built there. Runs Debian's python3, the interpreter the module is built for.
set -euo pipefail
build=$(cd "${1:?usage: python/tests/run.sh BUILD_DIR [PYTEST ARGS]}" && pwd)
shift
here=$(cd "$(dirname "$0")" && pwd)
for f in "$build/reflsyn-solve" "$build/python"; do
  [ -e "$f" ] || { echo "run.sh: $f is missing; build reflsyn-solve and reflsyn_python in $build" >&2; exit 2; }
done
export PYTHONPATH="$build/python${PYTHONPATH:+:$PYTHONPATH}"
export REFLSYN_SOLVE="$build/reflsyn-solve"
export MPLBACKEND=Agg
# REFLSYN_PYTHON_PRELOAD, when set, names a library preloaded into python3 (and what it starts): CI's
# ThreadSanitizer runtime, for a module built with -DREFLSYN_TSAN=ON.
exec env ${REFLSYN_PYTHON_PRELOAD:+LD_PRELOAD="$REFLSYN_PYTHON_PRELOAD"} /usr/bin/python3 -m pytest -p no:cacheprovider "$here" "$@"
