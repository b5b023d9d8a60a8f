#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds, and runs the saver full screen with
# its built-in settings (a data folder of its own, so nothing you saved counts).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${MIRUPON_BUILD_DIR:-$root/build}
"$root/scripts/setup-debian.sh"
"$root/scripts/build.sh"
saver="$build/dist/ミルポン.scr"
if [ ! -x "$saver" ]; then
  echo "run: the saver program is not built yet ($saver); the store and its tools are." >&2
  exit 1
fi
data_home=$(mktemp -d)
trap 'rm -rf "$data_home"' EXIT
XDG_DATA_HOME="$data_home" "$saver" /s
