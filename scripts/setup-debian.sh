#!/usr/bin/env bash
# Installs every Debian package Mirupon needs to build, run and test.
# Non-interactive and safe to run again; quick when everything is present.
# Works as root or through sudo.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config git
  # platform layer
  libsdl2-dev libsdl2-ttf-dev libfontconfig-dev libjpeg62-turbo-dev libpng-dev libx11-dev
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
  # tests: units, fuzzing, a headless X server, input, audio checks
  googletest libgtest-dev libgmock-dev clang libclang-rt-14-dev
  xvfb xauth xdotool x11-utils sox
  # tests: an X server with several monitors (Xorg's dummy driver, xrandr)
  xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils
  # the desktop's screen saver and the package checks
  xscreensaver lintian dpkg-dev
  # tests: the idle watcher on headless sway and mutter
  sway xwayland wtype mutter dbus-daemon libglib2.0-bin x11-xserver-utils
  # tests: fonts and pages of the notation PDF
  poppler-utils
  # tests: the saver on a headless Wayland desktop, its keys and screen
  sway xwayland wtype grim
)

if [ "$(id -u)" -eq 0 ]; then
  as_root=()
else
  as_root=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive

missing() {
  local p
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$' || printf '%s\n' "$p"
  done
}

todo=$(missing)
if [ -z "$todo" ]; then
  echo "setup: every package is present"
  exit 0
fi

# The voice lives in Debian's contrib section; add contrib for this machine's
# own release when apt cannot see the package.
voice=hts-voice-nitech-jp-atr503-m001
has_candidate() {
  apt-cache policy "$1" 2>/dev/null | grep -q 'Candidate: [^(]'
}

"${as_root[@]}" apt-get update -qq
if ! has_candidate "$voice"; then
  . /etc/os-release
  codename=${VERSION_CODENAME:?setup: cannot tell the Debian release}
  list=/etc/apt/sources.list.d/mirupon-contrib.sources
  echo "setup: enabling Debian contrib for $codename in $list"
  printf '%s\n' \
    "Types: deb" \
    "URIs: http://deb.debian.org/debian" \
    "Suites: $codename ${codename}-updates" \
    "Components: contrib" \
    "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg" |
    "${as_root[@]}" tee "$list" >/dev/null
  "${as_root[@]}" apt-get update -qq
fi

# shellcheck disable=SC2086
"${as_root[@]}" apt-get install -y -qq --no-install-recommends $todo
echo "setup: installed $(echo $todo | wc -w) package(s)"
