#!/usr/bin/env bash
# Compares two package folders byte for byte, with diff: the same names, and each file the same
# bytes. Names what differs and ends with status 1, else prints nothing. A name that is not a
# folder, or a folder holding no file, is no package: it says so and ends with status 2, so that
# nothing compares equal that was never made.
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

# diff compares the trees whole: a name on one side only, and each file's bytes (links as links).
# Status 1 is a difference; anything above it, a folder or file it could not read.
status=0
differences="$(diff -r -q --no-dereference -- "$first" "$second" 2>&1)" || status=$?
case "$status" in
  0) ;;
  1) echo "The two packages differ ($first, then $second):" >&2
     echo "$differences" >&2
     exit 1 ;;
  *) echo "Could not compare $first with $second:" >&2
     echo "$differences" >&2
     exit 2 ;;
esac
