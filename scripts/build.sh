#!/usr/bin/env bash
# Configures and builds into build/ (or $MIRUPON_BUILD_DIR) as a developer
# build: warnings in our own code are errors.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${MIRUPON_BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIRUPON_WERROR=ON >/dev/null
cmake --build "$build" -j "$(nproc)"
