#!/bin/sh
# The designer's tests in a real browser and under load: serve/tests/run.sh BUILD_DIR
# Needs reflsyn-serve and reflsyn-solve built in BUILD_DIR, Node.js with npm, and Debian's chromium.
# Installs the pinned npm packages (serve/package-lock.json) into BUILD_DIR/serve-npm, then runs the tests
# with node's test runner; screenshots land in BUILD_DIR/serve-screenshots.
set -eu
if [ $# -ne 1 ]; then
  echo "usage: serve/tests/run.sh BUILD_DIR" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
for program in reflsyn-serve reflsyn-solve; do
  if [ ! -x "$build/$program" ]; then
    echo "serve/tests/run.sh: $build/$program is not built" >&2
    exit 1
  fi
done
mkdir -p "$build/serve-npm"
cp "$here/../package.json" "$here/../package-lock.json" "$build/serve-npm/"
(cd "$build/serve-npm" && npm ci --no-audit --no-fund --loglevel=error)
REFLSYN_BUILD="$build" exec node --test --test-concurrency=1 "$here/browser.test.mjs" "$here/load.test.mjs" \
  "$here/hostile.test.mjs"
