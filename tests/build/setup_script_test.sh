#!/usr/bin/env bash
# Usage: setup_script_test.sh SOURCE_DIR
# The package set-up script: the run command's list holds what building and
# running need and none of the test tools; the test command's list holds
# both, with the sanitizer runtime of the clang that is installed; and on a
# machine that has everything, a second run asks apt for nothing.
set -euo pipefail
setup="$1/scripts/setup-debian.sh"
fail() { echo "FAIL: $*" >&2; exit 1; }

run=$("$setup" --list)
all=$("$setup" --tests --list)
for needed in cmake qt6-base-dev libhtsengine-dev hts-voice-nitech-jp-atr503-m001 fonts-ipafont-gothic; do
  grep -qx "$needed" <<<"$run" || fail "the run command does not install $needed"
done
for test_only in googletest libgtest-dev clang clang-format xvfb xdotool sox lintian poppler-utils xscreensaver; do
  grep -qx "$test_only" <<<"$run" && fail "the run command installs $test_only, which only tests need"
  grep -qx "$test_only" <<<"$all" || fail "the test command does not install $test_only"
done
while read -r package; do
  grep -qx "$package" <<<"$all" || fail "the test command leaves out $package"
done <<<"$run"
grep -q 'libclang-rt-14-dev' "$setup" && fail "the clang runtime is named for one Debian release"
if version=$(clang -dumpversion 2>/dev/null); then
  grep -qx "libclang-rt-${version%%.*}-dev" <<<"$all" || fail "no libclang-rt-${version%%.*}-dev for clang $version"
fi

# Everything is installed here (CI has just run the script): apt and sudo
# must not be needed.
stubs=$(mktemp -d)
trap 'rm -rf "$stubs"' EXIT
for tool in apt-get sudo; do
  printf '#!/bin/sh\necho "%s was called" >&2\nexit 1\n' "$tool" >"$stubs/$tool"
  chmod +x "$stubs/$tool"
done
PATH="$stubs:$PATH" "$setup" --tests >"$stubs/out" 2>&1 || { cat "$stubs/out" >&2; fail "a second run asked apt again"; }
grep -q 'every package is present' "$stubs/out" || fail "unexpected output: $(cat "$stubs/out")"
echo "setup script: run and test lists, clang runtime, a quiet second run: ok"
