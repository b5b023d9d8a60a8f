#!/usr/bin/env bash
# Builds the Debian package from the finished build into a folder of its
# own, checks its layout and dependencies, and has lintian look at it.
set -euo pipefail
build=${1:?usage: package_test.sh BUILD_DIR}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$build" && cpack -G DEB -B "$work" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/mirupon_*_amd64.deb)
echo "package: $(basename "$deb") ($(stat -c %s "$deb") bytes)"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

contents=$(dpkg-deb --contents "$deb")
for path in \
  ./usr/lib/mirupon/ミルポン.scr \
  ./usr/lib/mirupon/AquesTalkDa.dll \
  ./usr/lib/mirupon/libmirupon-dialogs.so \
  ./usr/lib/mirupon/MiruponData/ReadMe.txt \
  ./usr/lib/mirupon/MiruponData/音声記号列仕様.pdf \
  ./usr/lib/mirupon/AqLicense.txt \
  ./usr/lib/mirupon/mirupon-say \
  ./usr/lib/mirupon/mirupon-idle \
  ./usr/lib/mirupon/mirupon-idle-autostart.desktop \
  ./usr/lib/mirupon/MiruponData/Haikei0.jpg \
  ./usr/lib/mirupon/MiruponData/Haikei1.jpg \
  ./usr/lib/mirupon/MiruponData/Haikei2.jpg \
  ./usr/share/xscreensaver/config/mirupon.xml \
  ./usr/share/applications/mirupon-settings.desktop \
  ./usr/share/doc/mirupon/copyright; do
  grep -qF " $path" <<<"$contents" || fail "missing $path"
done
grep -qF './usr/libexec/xscreensaver/mirupon -> ../../lib/mirupon/ミルポン.scr' <<<"$contents" ||
  fail "the module link is missing or points elsewhere"
grep -qF './usr/lib/mirupon/nitech_jp_atr503_m001.htsvoice -> ../../share/hts-voice/nitech-jp-atr503-m001/nitech_jp_atr503_m001.htsvoice' <<<"$contents" ||
  fail "the voice beside the speech library is not a link into the voice package"
grep -qF DGCarad_DebugLog.txt <<<"$contents" && fail "a debug log from the build is packaged"
grep -E '^-rwxr-xr-x root/root .* \./usr/lib/mirupon/ミルポン\.scr$' <<<"$contents" >/dev/null ||
  fail "the saver is not an executable owned by root"

# Whatever else the distribution folder holds (manual, notation PDF, voice,
# installer) must be in the package too; the two documents with the pictures,
# where an installed program folder keeps them.
(cd "$build/dist" && find . -type f) | while read -r file; do
  file=${file#./}
  case "$file" in
    ReadMe.txt|音声記号列仕様.pdf) file=MiruponData/$file ;;
    DGCarad_DebugLog.txt) continue ;;
  esac
  grep -qF " ./usr/lib/mirupon/$file" <<<"$contents" || echo "FAIL: $file of the distribution folder is not packaged"
done | tee "$work/missing"
[ -s "$work/missing" ] && failures=$((failures + 1))

depends=$(dpkg-deb --field "$deb" Depends)
echo "Depends: $depends"
expected=(libc6 libsdl2 libhtsengine hts-voice-nitech-jp-atr503-m001 fonts-ipafont-gothic)
# The installer is a Qt program: its libraries must be named too.
[ -e "$build/dist/MiruponSetUp" ] && expected+=(libqt6widgets6)
# The idle watcher talks to the session bus, Wayland and the X server's
# screen-saver extension.
[ -e "$build/dist/mirupon-idle" ] && expected+=(libsystemd0 libwayland-client0 libxss1)
for package in "${expected[@]}"; do
  grep -q "$package" <<<"$depends" || fail "Depends lacks $package"
done

recommends=$(dpkg-deb --field "$deb" Recommends)
echo "Recommends: $recommends"
for package in open-jtalk open-jtalk-mecab-naist-jdic; do
  grep -qw "$package" <<<"$recommends" || fail "Recommends lacks $package"
done

# The settings entry opens the settings mode of the installed program.
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/applications/mirupon-settings.desktop >"$work/entry"
grep -qx 'Exec=/usr/lib/mirupon/ミルポン.scr /c' "$work/entry" || fail "the desktop entry does not run /c"
grep -qx 'Name=ミルポンの設定' "$work/entry" || fail "the desktop entry has another name"

lintian --tag-display-limit 0 --fail-on error "$deb" >"$work/lintian" 2>&1 || {
  cat "$work/lintian"
  fail "lintian reports errors"
}
grep -c '' "$work/lintian" | xargs echo "lintian lines (warnings and notes):"

[ "$failures" -eq 0 ] || exit 1
echo "package layout, dependencies and lintian: fine"
