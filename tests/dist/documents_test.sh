#!/usr/bin/env bash
# The documents of the distribution folder as a reader gets them: the manual
# in UTF-8 with LF line ends and nothing lost on the way, the notation PDF
# on A4 with its Japanese fonts inside it.
set -euo pipefail
dist=$1
readme_source=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

readme="$dist/ReadMe.txt"
[ -s "$readme" ] || fail "no ReadMe.txt"
iconv -f UTF-8 -t UTF-8 "$readme" >/dev/null 2>&1 || fail "ReadMe.txt is not UTF-8"
utf8=$(cat "$readme")
[ "$(head -c 3 "$readme" | od -An -tx1 | tr -d ' ')" != "efbbbf" ] || fail "byte-order mark"
grep -q $'\r' "$readme" && fail "carriage returns in ReadMe.txt"
[ "$(tail -c 1 "$readme" | od -An -tx1 | tr -d ' ')" = "0a" ] || fail "the last line has no line end"
lf=$(tr -cd '\n' < "$readme" | wc -c)
# Every line of the source arrives unchanged (the version is filled in).
diff <(sed 's/版 [0-9.]*)/版 @PROJECT_VERSION@)/' "$readme") "$readme_source" >/dev/null ||
  fail "ReadMe.txt differs from its source"
# The installer's success message sends the reader to chapter 7.
grep -qF "■ 7. スクリーンセーバーとして使う" <<<"$utf8" || fail "chapter 7 is not the screen-saver chapter"
for needed in "ミルポン.scr /s" "--install-xscreensaver" "mirupon-idle --disable" "xss-lock" "MIT License" "音声記号列仕様.pdf" \
  "x11-xserver-utils" "/usr/lib/mirupon/ミルポン.scr --install-xscreensaver" \
  'xautolock -time 10 -locker "/usr/lib/mirupon/ミルポン.scr /s"'; do
  grep -qF -- "$needed" <<<"$utf8" || fail "ReadMe.txt does not mention $needed"
done
# XScreenSaver 6's settings program writes no ~/.xscreensaver when it is only
# opened and closed: no step may rely on that.
grep -qF "開いて閉じると" <<<"$utf8" && fail "ReadMe.txt relies on xscreensaver-settings writing its file"

pdf="$dist/音声記号列仕様.pdf"
fonts=$(pdffonts "$pdf") || fail "pdffonts cannot read the PDF"
for family in IPAMincho IPAGothic; do
  grep -E "^$family +.* yes +(yes|no) +yes" <<<"$fonts" >/dev/null || fail "$family not embedded: $fonts"
done
info=$(pdfinfo "$pdf")
grep -Eq '^Page size: +59[56](\.[0-9]+)? x 84[12](\.[0-9]+)? pts \(A4\)' <<<"$info" || fail "not A4: $info"
pages=$(awk '/^Pages:/ {print $2}' <<<"$info")
[ "$pages" -ge 2 ] || fail "$pages page(s)"
# The last page's footer carries its number.
last=$(pdftotext -f "$pages" -l "$pages" "$pdf" -)
grep -qF "$pages / $pages" <<<"$last" || fail "no page number on the last page"
grep -qF "エラーコード" <<<"$(pdftotext "$pdf" -)" || fail "text not extractable"
# The text layer holds only what is seen: nothing above the top margin or
# between the page body and the footer, where a line drawn again out of
# sight at a page break would lie.
hidden=$(pdftotext -bbox "$pdf" - | awk '
  /<page / { page++ }
  /<word / {
    match($0, /yMin="[0-9.]+"/); top = substr($0, RSTART + 6, RLENGTH - 7) + 0
    match($0, /yMax="[0-9.]+"/); bottom = substr($0, RSTART + 6, RLENGTH - 7) + 0
    if (top < 780 && (top < 56 || bottom > 775)) print "page " page ": " $0
  }')
[ -z "$hidden" ] || fail "text outside the page body: $(head -3 <<<"$hidden")"
echo "ok: ReadMe.txt ($lf lines), 音声記号列仕様.pdf ($pages pages)"
