#!/usr/bin/env bash
# Compares two package folders byte for byte: the same names, and each file the same bytes.
# Names what differs and ends with status 1, else prints nothing.
#   tools/compare-packages.sh FIRST SECOND
set -euo pipefail
first="$1"
second="$2"

listing() { (cd -- "$1" && find . -print0 | LC_ALL=C sort -z | tr '\0' '\n'); }
if ! differences="$(diff -- <(listing "$first") <(listing "$second"))"; then
  echo "The two packages hold different files (< in $first, > in $second):" >&2
  echo "$differences" >&2
  exit 1
fi
while IFS= read -r -d '' file; do
  if ! cmp -s -- "$first/$file" "$second/$file"; then
    echo "${file#./} differs between $first and $second" >&2
    cmp -- "$first/$file" "$second/$file" >&2 || true
    exit 1
  fi
done < <(cd -- "$first" && find . -type f -print0 | LC_ALL=C sort -z)
