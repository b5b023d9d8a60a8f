#!/usr/bin/env bash
# Runs the full-screen saver with its built-in settings on a headless X
# server for a while at each common screen size, then presses a key and
# checks that the saver ended. Prints the saver's processor share and memory
# near the start and near the end of each run (and the X server's share),
# and a FROZEN line for a saver that no longer answers a key. Not a test of
# the suite: it takes minutes.
#
#   scripts/soak.sh [--minutes N | --seconds N] [--sizes "WxH WxH ..."]
#
# Defaults: 2 minutes at each of 1024x768 1280x720 1366x768 1920x1080.
# Exit status: 0 when every run ended on its key, 1 otherwise.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${MIRUPON_BUILD_DIR:-$root/build}
saver="$build/dist/ミルポン.scr"
seconds=120
sizes="1024x768 1280x720 1366x768 1920x1080"
while [ $# -gt 0 ]; do
  case "$1" in
    --minutes) seconds=$(($2 * 60)); shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --sizes) sizes=$2; shift 2 ;;
    *) echo "usage: soak.sh [--minutes N | --seconds N] [--sizes \"WxH ...\"]" >&2; exit 2 ;;
  esac
done
[ -x "$saver" ] || { echo "soak: the saver is not built ($saver); run scripts/build.sh" >&2; exit 2; }
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "soak: $tool is missing (scripts/setup-debian.sh --tests)" >&2; exit 2; }
done

ticks=$(getconf CLK_TCK)
window=10  # seconds over which a processor share is taken

# Processor ticks (user and system) a process has used so far.
cpu_ticks() { awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$1/stat" 2>/dev/null || echo 0; }
# A status field of a process in kB (VmRSS, VmHWM).
status_kb() { awk -v key="$2:" '$1 == key { print $2 }' "/proc/$1/status" 2>/dev/null || echo 0; }
# The share of one processor two processes used over the next $window seconds.
shares() {
  local a0 b0 a1 b1
  a0=$(cpu_ticks "$1"); b0=$(cpu_ticks "$2")
  sleep "$window"
  a1=$(cpu_ticks "$1"); b1=$(cpu_ticks "$2")
  awk -v a=$((a1 - a0)) -v b=$((b1 - b0)) -v t="$ticks" -v w="$window" \
    'BEGIN { printf "%.1f %.1f\n", 100 * a / t / w, 100 * b / t / w }'
}

failed=0
work=$(mktemp -d)
xvfb_pid=""
saver_pid=""
cleanup() {
  [ -n "$saver_pid" ] && kill -KILL "$saver_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

printf '%-10s %8s %12s %12s %12s %12s %10s %10s  %s\n' size seconds "cpu% start" "cpu% end" "X cpu% end" \
  "rss MB start" "rss MB end" "peak MB" result
for size in $sizes; do
  rm -rf "$work/home" && mkdir -p "$work/home"
  : >"$work/display"
  Xvfb -displayfd 3 -screen 0 "${size}x24" -noreset -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  display=""
  for _ in $(seq 100); do
    display=$(tr -d '\n' <"$work/display")
    [ -n "$display" ] && break
    sleep 0.1
  done
  [ -n "$display" ] || { echo "soak: Xvfb did not start at $size" >&2; cat "$work/xvfb.log" >&2; exit 2; }
  export DISPLAY=":$display"
  xdotool mousemove 10 10
  XDG_DATA_HOME="$work/home" SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null \
    "$saver" /s >"$work/saver.log" 2>&1 &
  saver_pid=$!
  sleep 5
  read -r cpu_start x_start < <(shares "$saver_pid" "$xvfb_pid")
  rss_start=$(status_kb "$saver_pid" VmRSS)
  rest=$((seconds - 5 - 2 * window))
  [ "$rest" -gt 0 ] && sleep "$rest"
  read -r cpu_end x_end < <(shares "$saver_pid" "$xvfb_pid")
  rss_end=$(status_kb "$saver_pid" VmRSS)
  peak=$(status_kb "$saver_pid" VmHWM)
  result="ended on a key"
  if ! kill -0 "$saver_pid" 2>/dev/null; then
    result="ENDED BY ITSELF before the key"
    failed=1
  else
    xdotool key a
    for _ in $(seq 50); do
      kill -0 "$saver_pid" 2>/dev/null || break
      sleep 0.1
    done
    if kill -0 "$saver_pid" 2>/dev/null; then
      result="FROZEN: still running 5 s after the key"
      failed=1
      kill -KILL "$saver_pid" 2>/dev/null || true
    fi
  fi
  wait "$saver_pid" 2>/dev/null || true
  saver_pid=""
  mb() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
  printf '%-10s %8s %12s %12s %12s %12s %10s %10s  %s\n' "$size" "$seconds" "$cpu_start" "$cpu_end" "$x_end" \
    "$(mb "$rss_start")" "$(mb "$rss_end")" "$(mb "$peak")" "$result"
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=""
done
exit "$failed"
