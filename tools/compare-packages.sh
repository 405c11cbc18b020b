#!/usr/bin/env bash
# Compares two package folders byte for byte: the same names, and each file the same bytes.
# Names what differs and ends with status 1, else prints nothing. A name that is not a folder, or
# a folder holding no file, is no package: it says so and ends with status 2, so that nothing
# compares equal that was never made.
#   tools/compare-packages.sh FIRST SECOND
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: tools/compare-packages.sh FIRST SECOND" >&2; exit 2; }
first="$1"
second="$2"

for folder in "$first" "$second"; do
  if ! [ -d "$folder" ]; then
    echo "No package folder at $folder" >&2
    exit 2
  fi
  if [ -z "$(cd -- "$folder" && find . -type f -print -quit)" ]; then
    echo "No file in the package folder $folder" >&2
    exit 2
  fi
done

# Each listing is taken whole before it is used, so that a folder that cannot be read stops the
# comparison instead of reading as empty.
listing() { (cd -- "$1" && find . -print0 | LC_ALL=C sort -z | tr '\0' '\n'); }
first_listing="$(listing "$first")"
second_listing="$(listing "$second")"
if ! differences="$(diff -- <(printf '%s\n' "$first_listing") <(printf '%s\n' "$second_listing"))"; then
  echo "The two packages hold different files (< in $first, > in $second):" >&2
  echo "$differences" >&2
  exit 1
fi
files="$(mktemp)"
trap 'rm -f -- "$files"' EXIT
(cd -- "$first" && find . -type f -print0 | LC_ALL=C sort -z) >"$files"
while IFS= read -r -d '' file; do
  if ! cmp -s -- "$first/$file" "$second/$file"; then
    echo "${file#./} differs between $first and $second" >&2
    cmp -- "$first/$file" "$second/$file" >&2 || true
    exit 1
  fi
done <"$files"
