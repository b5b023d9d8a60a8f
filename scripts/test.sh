#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds, and runs every test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${MIRUPON_BUILD_DIR:-$root/build}
"$root/scripts/setup-debian.sh" --tests
"$root/scripts/build.sh" --tests
cd "$build"
ctest --output-on-failure -j "$(nproc)" --timeout 900
