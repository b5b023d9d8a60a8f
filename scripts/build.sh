#!/usr/bin/env bash
# Configures and builds into build/ (or $MIRUPON_BUILD_DIR) as a developer
# build: warnings in our own code are errors. With --tests the tests are
# built too; without it a new build tree leaves them out (they need packages
# that only `setup-debian.sh --tests` installs), and one that has them
# keeps them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${MIRUPON_BUILD_DIR:-$root/build}
case "${1:-}" in
  --tests) tests=ON ;;
  "") if grep -qsx 'MIRUPON_BUILD_TESTS:BOOL=ON' "$build/CMakeCache.txt"; then tests=ON; else tests=OFF; fi ;;
  *) echo "usage: build.sh [--tests]" >&2; exit 2 ;;
esac
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIRUPON_WERROR=ON \
  -DMIRUPON_BUILD_TESTS="$tests" >/dev/null
cmake --build "$build" -j "$(nproc)"
