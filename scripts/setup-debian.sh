#!/usr/bin/env bash
# Installs the Debian packages Mirupon needs to build and run; with --tests,
# also those its tests need. Non-interactive and safe to run again; quick
# when everything is present. Works as root or through sudo.
#   setup-debian.sh [--tests] [--list]
# --list prints the packages wanted, one a line, and installs nothing.
set -euo pipefail

# Building and running.
build_packages=(
  # toolchain; dpkg-dev gives the hardening flags and makes the package
  build-essential cmake pkg-config dpkg-dev
  # platform layer
  libsdl2-dev libsdl2-ttf-dev libfontconfig-dev libjpeg62-turbo-dev libpng-dev libx11-dev libxext-dev
  # dialogs and installer
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins qt6-translations-l10n
  # the idle watcher: session bus, Wayland idle protocols, X screen-saver extension
  libsystemd-dev libwayland-dev libwayland-bin wayland-protocols plasma-wayland-protocols libxss-dev
  # speech
  libhtsengine-dev hts-voice-nitech-jp-atr503-m001
  # turning ordinary Japanese into notation (the speech dialog, mirupon-say --convert)
  open-jtalk open-jtalk-mecab-naist-jdic
  # fonts the saver's aliases point at; Mincho for the notation PDF's text
  fonts-ipafont-gothic fonts-ipafont-mincho fontconfig
  # the installer opens the manual with xdg-open
  xdg-utils
)

# Only the tests need these.
test_packages=(
  # units, and a fresh configure with Ninja
  googletest libgtest-dev libgmock-dev ninja-build
  # fuzzing (the sanitizer runtime of this clang is added below); the source layout check
  clang clang-format
  # a headless X server, input, window queries, audio checks
  xvfb xauth xdotool x11-utils sox
  # window managers that try to get past a saver holding the session; the
  # desktop's lock (xss-lock) over it
  openbox twm xss-lock
  # an X server with several monitors (Xorg's dummy driver, xrandr)
  xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils
  # the desktop's screen saver, and the package checks (lintian, its manual page)
  xscreensaver lintian man-db
  # the display modules saver-bench measures the saver beside (fontglide, phosphor, noseguy)
  xscreensaver-data-extra
  # the idle watcher on headless sway and mutter, the saver on headless sway
  sway xwayland wtype grim mutter dbus-daemon libglib2.0-bin
  # the desktop's own lock over the saver on sway
  swaylock
  # the autostart entry checked as desktops read it
  desktop-file-utils
  # fonts, pages and text of the notation PDF
  poppler-utils
)

tests=false
list=false
for argument in "$@"; do
  case "$argument" in
    --tests) tests=true ;;
    --list) list=true ;;
    *) echo "usage: setup-debian.sh [--tests] [--list]" >&2; exit 2 ;;
  esac
done
packages=("${build_packages[@]}")
$tests && packages+=("${test_packages[@]}")

if [ "$(id -u)" -eq 0 ]; then
  as_root=()
else
  as_root=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive

installed() {
  dpkg-query -W -f='${Status}\n' "$1" 2>/dev/null | grep -q '^install ok installed$'
}
has_candidate() {
  apt-cache policy "$1" 2>/dev/null | grep -q 'Candidate: [^(]'
}
# libFuzzer and the sanitizers come with the runtime package of the clang
# that is installed (libclang-rt-N-dev for clang N), which is only known
# once clang is there. Older releases keep it in libclang-common-N-dev,
# which clang brings along.
clang_runtime() {
  local version
  version=$(clang -dumpversion 2>/dev/null) || return 0
  local package="libclang-rt-${version%%.*}-dev"
  if installed "$package" || has_candidate "$package"; then echo "$package"; fi
}
missing() {
  local p
  for p in "$@"; do installed "$p" || printf '%s\n' "$p"; done
}

if $list; then
  printf '%s\n' "${packages[@]}"
  if $tests; then clang_runtime; fi
  exit 0
fi

todo=$(missing "${packages[@]}")
if [ -z "$todo" ] && { ! $tests || [ -z "$(missing $(clang_runtime))" ]; }; then
  echo "setup: every package is present"
  exit 0
fi

"${as_root[@]}" apt-get update -qq
# The voice lives in Debian's contrib section; add contrib for this machine's
# own release when apt cannot see the package.
voice=hts-voice-nitech-jp-atr503-m001
if ! installed "$voice" && ! has_candidate "$voice"; then
  . /etc/os-release
  codename=${VERSION_CODENAME:?setup: cannot tell the Debian release}
  sources=/etc/apt/sources.list.d/mirupon-contrib.sources
  echo "setup: enabling Debian contrib for $codename in $sources"
  printf '%s\n' \
    "Types: deb" \
    "URIs: http://deb.debian.org/debian" \
    "Suites: $codename ${codename}-updates" \
    "Components: contrib" \
    "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg" |
    "${as_root[@]}" tee "$sources" >/dev/null
  "${as_root[@]}" apt-get update -qq
fi

count=0
if [ -n "$todo" ]; then
  # shellcheck disable=SC2086
  "${as_root[@]}" apt-get install -y -qq --no-install-recommends $todo
  count=$(echo $todo | wc -w)
fi
if $tests; then
  runtime=$(missing $(clang_runtime))
  if [ -n "$runtime" ]; then
    "${as_root[@]}" apt-get install -y -qq --no-install-recommends $runtime
    count=$((count + 1))
  fi
fi
echo "setup: installed $count package(s)"
