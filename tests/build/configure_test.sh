#!/usr/bin/env bash
# Usage: configure_test.sh CMAKE NINJA SOURCE_DIR WORK_DIR
# Configures SOURCE_DIR from scratch with Ninja in a Release build and checks
# that warnings are not errors there, then turns the developer option on and
# checks that they are.
set -euo pipefail
cmake=$1 ninja=$2 source=$3 work=$4
rm -rf "$work"
mkdir -p "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }

"$cmake" -G Ninja -S "$source" -B "$work" -DCMAKE_BUILD_TYPE=Release >"$work/configure.log" 2>&1 \
  || { cat "$work/configure.log" >&2; fail "Ninja configure of a fresh tree"; }
# Ninja reads the whole build graph before doing anything: a dry run shows
# whether it accepts it (two rules for one output are refused).
"$ninja" -C "$work" -n >"$work/dry-run.log" 2>&1 \
  || { tail -5 "$work/dry-run.log" >&2; fail "Ninja refuses the generated build"; }
grep -q -- '-Wall' "$work/compile_commands.json" || fail "warnings are not on"
# Debian's hardening makes one warning an error (-Werror=format-security);
# only the blanket -Werror is the developer option's.
if grep -Eq -- '-Werror( |"|$)' "$work/compile_commands.json"; then
  fail "a user's Release build treats warnings as errors"
fi

"$cmake" -S "$source" -B "$work" -DMIRUPON_WERROR=ON >"$work/configure.log" 2>&1 \
  || { cat "$work/configure.log" >&2; fail "configure with MIRUPON_WERROR=ON"; }
grep -Eq -- '-Werror( |"|$)' "$work/compile_commands.json" || fail "MIRUPON_WERROR=ON leaves warnings as warnings"
rm -rf "$work"
echo "fresh Ninja configure: ok"
