#!/usr/bin/env bash
# Usage: notation_pdf_test.sh NOTATION_PDF_TOOL WORK_DIR
# Sets a document made to fall awkwardly across pages (paragraphs of several
# lines, a table of rows several lines tall) and reads the PDF back as a
# reader's tools do: no table row is split between two pages, the text layer
# holds nothing outside the visible page body (search and copy would find it
# twice), and the same source with the same SOURCE_DATE_EPOCH gives the same
# bytes with that creation date.
set -euo pipefail
tool=$1 work=$2
rm -rf "$work"
mkdir -p "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }

words() { local n=$1 tag=$2 out=""; for ((i = 0; i < n; i++)); do out+="$tag "; done; printf '%s' "$out"; }
{
  echo "# 試験"
  # Lengths that do not repeat, so that page ends fall inside paragraphs
  # and rows rather than between them.
  for p in $(seq -w 10 29); do
    echo
    echo "段落 p$p: $(words $((15 + (p * 37) % 70)) "p$p")"
  done
  echo
  echo "| 番号 | 説明 |"
  echo "|---|---|"
  for r in $(seq -w 10 45); do
    echo "| r$r | $(words $((8 + (r * 29) % 60)) "r$r") |"
  done
  echo
  echo "終わり。"
} >"$work/source.md"

QT_QPA_PLATFORM=offscreen SOURCE_DATE_EPOCH=1700000000 "$tool" "$work/source.md" "$work/a.pdf" 2>"$work/log" ||
  { cat "$work/log" >&2; fail "the tool failed"; }
pages=$(pdfinfo "$work/a.pdf" | awk '/^Pages:/ {print $2}')
[ "$pages" -ge 3 ] || fail "the document should take several pages, not $pages"

# Every word with its page and vertical extent, in points from the top.
pdftotext -bbox "$work/a.pdf" - | awk '
  /<page / { page++ }
  /<word / {
    match($0, /yMin="[0-9.]+"/); top = substr($0, RSTART + 6, RLENGTH - 7) + 0
    match($0, /yMax="[0-9.]+"/); bottom = substr($0, RSTART + 6, RLENGTH - 7) + 0
    text = $0; sub(/.*">/, "", text); sub(/<\/word>.*/, "", text)
    print page, top, bottom, text
  }' >"$work/words"

# The page body runs from the top margin (20 mm) to above the footer; the
# footer (page number and title) sits lower down.
awk '$2 < 780 && ($2 < 56 || $3 > 775) { print "page " $1 ": \"" $4 "\" at " $2 "-" $3 " pt" }' \
  "$work/words" >"$work/hidden"
[ ! -s "$work/hidden" ] || { head -5 "$work/hidden" >&2; fail "text outside the page body (hidden duplicates)"; }

# A row's words all on one page.
awk '$4 ~ /^r[0-9]+$/ { if (!(($4, $1) in seen)) { seen[$4, $1] = 1; count[$4]++ } }
     END { for (row in count) if (count[row] > 1) print row }' "$work/words" >"$work/split"
[ ! -s "$work/split" ] || fail "table rows split between pages: $(tr '\n' ' ' <"$work/split")"
# Nothing lost: every row and paragraph is there, rows once each (the
# repeated header aside).
for r in $(seq -w 10 45); do grep -q " r$r\$" "$work/words" || fail "row r$r is missing"; done
for p in $(seq -w 10 29); do grep -q " p$p\$" "$work/words" || fail "paragraph p$p is missing"; done

# Reproducible from SOURCE_DATE_EPOCH, whatever the time zone.
TZ=Asia/Tokyo QT_QPA_PLATFORM=offscreen SOURCE_DATE_EPOCH=1700000000 "$tool" "$work/source.md" "$work/b.pdf" 2>/dev/null
cmp -s "$work/a.pdf" "$work/b.pdf" || fail "two builds with the same SOURCE_DATE_EPOCH differ"
TZ=UTC pdfinfo "$work/a.pdf" | grep -q '^CreationDate: *Tue Nov 14 22:13:20 2023 UTC' ||
  fail "the creation date is not SOURCE_DATE_EPOCH: $(pdfinfo "$work/a.pdf" | grep CreationDate)"
if QT_QPA_PLATFORM=offscreen SOURCE_DATE_EPOCH=yesterday "$tool" "$work/source.md" "$work/c.pdf" 2>/dev/null; then
  fail "a SOURCE_DATE_EPOCH that is not a number was taken"
fi
rm -rf "$work"
echo "ok: $pages pages, no split row, no hidden text, reproducible"
