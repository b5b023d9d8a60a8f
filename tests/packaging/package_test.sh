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
  ./usr/share/man/man6/mirupon.6.gz \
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

# The per-user installer has no place in a system package: it would copy
# an incomplete program folder (the documents live in MiruponData/ here).
grep -q 'MiruponSetUp' <<<"$contents" && fail "the per-user installer is packaged"
# Whatever else the distribution folder holds (manual, notation PDF, voice)
# must be in the package too; the two documents with the pictures, where an
# installed program folder keeps them.
(cd "$build/dist" && find . -type f) | while read -r file; do
  file=${file#./}
  case "$file" in
    ReadMe.txt|音声記号列仕様.pdf) file=MiruponData/$file ;;
    DGCarad_DebugLog.txt|MiruponSetUp) continue ;;
  esac
  grep -qF " ./usr/lib/mirupon/$file" <<<"$contents" || echo "FAIL: $file of the distribution folder is not packaged"
done | tee "$work/missing"
[ -s "$work/missing" ] && failures=$((failures + 1))

depends=$(dpkg-deb --field "$deb" Depends)
echo "Depends: $depends"
# The settings dialogs' module is a Qt library: its libraries are named too.
expected=(libc6 libsdl2 libhtsengine libqt6widgets6 hts-voice-nitech-jp-atr503-m001 fonts-ipafont-gothic)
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

# A real maintainer, not a placeholder.
maintainer=$(dpkg-deb --field "$deb" Maintainer)
grep -Eq '^[^<>]+ <[^@ ]+@[^@ ]+\.[a-z]+>$' <<<"$maintainer" || fail "maintainer '$maintainer' is not Name <address>"
grep -Eqi '@(example\.(org|com|net)|localhost)' <<<"$maintainer" && fail "maintainer '$maintainer' is a placeholder"

# Debian's hardening: every program and library resolves its symbols at
# start (bindnow, with read-only relocations) and calls the fortified
# string and memory functions.
dpkg-deb -x "$deb" "$work/root"
for object in "$work/root/usr/lib/mirupon/ミルポン.scr" "$work/root/usr/lib/mirupon/AquesTalkDa.dll" \
  "$work/root/usr/lib/mirupon/libmirupon-dialogs.so"; do
  name=$(basename "$object")
  # Whole outputs first: grep -q would end a pipe early, which pipefail
  # counts as a failure.
  dynamic=$(readelf -d "$object")
  headers=$(readelf -lW "$object")
  symbols=$(readelf --dyn-syms -W "$object")
  grep -Eq 'BIND_NOW|Flags: .*\bNOW\b' <<<"$dynamic" || fail "$name is not linked with -z now"
  grep -q GNU_RELRO <<<"$headers" || fail "$name has no read-only relocations"
  grep -Eq '__[a-z_]+_chk@' <<<"$symbols" || fail "$name calls no fortified function"
done

# The manual page of the display module reads cleanly.
man_warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z \
  "$work/root/usr/share/man/man6/mirupon.6.gz" 2>&1 >/dev/null) || fail "man cannot read mirupon.6"
[ -z "$man_warnings" ] || fail "mirupon.6: $man_warnings"

# lintian, pedantic and with its notes. The tags left are explained here:
allowed=(
  # The program folder is the one the Windows-style layout asks for: the
  # dialogs open ReadMe.txt and the notation PDF from MiruponData/ beside
  # the program, and AqLicense.txt lies beside the speech library it
  # licenses, as in every installed copy. The copyright file in
  # /usr/share/doc/mirupon carries the same notices.
  package-contains-documentation-outside-usr-share-doc
  # The sample pictures are the saver's built-in backgrounds, read from
  # MiruponData/ in the program folder like every other installed copy's.
  image-file-in-usr-lib
)
lintian -I --pedantic --fail-on none --tag-display-limit 0 "$deb" >"$work/lintian" 2>&1 ||
  { cat "$work/lintian"; fail "lintian did not run"; }
unexplained=$(grep -E '^[EWIPX]: ' "$work/lintian" | grep -vwF -f <(printf '%s\n' "${allowed[@]}") || true)
if [ -n "$unexplained" ]; then
  echo "$unexplained"
  fail "lintian reports tags that are not explained"
fi
echo "lintian (-I --pedantic), all explained:"
sed 's/^/  /' "$work/lintian"

[ "$failures" -eq 0 ] || exit 1
echo "package layout, dependencies and lintian: fine"
