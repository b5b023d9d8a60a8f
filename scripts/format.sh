#!/usr/bin/env bash
# Formats every tracked C and C++ file with clang-format and .clang-format.
#   format.sh          rewrite the files in place
#   format.sh --check  change nothing; list the files that differ, exit 1 if any
# The tree is kept in the layout of clang-format 14 (Debian bookworm); other
# versions move a few lines differently, so --check skips (exit 77) with them.
set -euo pipefail
cd "$(dirname "$0")/.."

check=false
case "${1:-}" in
  --check) check=true ;;
  "") ;;
  *) echo "usage: format.sh [--check]" >&2; exit 2 ;;
esac

formatter=$(command -v clang-format-14 || command -v clang-format || true)
if [ -z "$formatter" ]; then
  echo "format.sh: clang-format is not installed (apt-get install clang-format)" >&2
  $check && exit 77
  exit 1
fi
version=$("$formatter" --version | sed -n 's/.*version \([0-9]*\)\..*/\1/p')
if $check && [ "$version" != 14 ]; then
  echo "format.sh: clang-format $version lays out some lines unlike 14; not checked" >&2
  exit 77
fi

if ! files_list=$(git ls-files -- '*.c' '*.cpp' '*.h' 2>/dev/null); then
  echo "format.sh: not a git work tree; the files to format are not known" >&2
  $check && exit 77
  exit 1
fi
mapfile -t files <<<"$files_list"
if ! $check; then
  "$formatter" -i -- "${files[@]}"
  exit 0
fi
differ=0
for file in "${files[@]}"; do
  if ! "$formatter" -- "$file" | cmp -s - "$file"; then
    echo "not formatted: $file" >&2
    differ=1
  fi
done
exit "$differ"
