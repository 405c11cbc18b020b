#!/usr/bin/env bash
# Proves that the package is rebuilt bit for bit from any folder: copies this checkout into a
# folder whose path holds a space, "+", parentheses, brackets and a non-ASCII letter, makes the
# package there at least a second after the one in build/package/plugin was made, and compares
# the two byte for byte, naming the first file that differs.
#   tools/test-reproducible.sh        (after tools/package.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
# First: git, which lists the files to copy, and what packaging the copy needs.
tools/install-deps.sh native windows

first="$PWD/build/package/plugin"
if ! [ -d "$first" ] || [ -z "$(ls -A -- "$first")" ]; then
  echo "No package in $first: make it first (tools/package.sh)" >&2
  exit 1
fi

work="$(mktemp -d)"
trap 'rm -rf -- "$work"' EXIT
copy="$work/c++ (copy) [ü]/orvanta"
mkdir -p -- "$copy"
# The files of the checkout as they are now, committed or not, without what git ignores; a file
# deleted but still in the index is not one. Any file tar cannot read stops the run.
files="$work/files"
git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' path; do
    if [ -e "$path" ] || [ -L "$path" ]; then printf '%s\0' "$path"; fi
  done >"$files"
[ -s "$files" ] || { echo "git lists no file of the checkout to copy" >&2; exit 1; }
tar --null --files-from="$files" -cf - | tar -xf - -C "$copy"
# What the copy holds, checked: each of those files, with its bytes (or the link it is).
copied=0
while IFS= read -r -d '' path; do
  if [ -L "$path" ]; then
    [ -L "$copy/$path" ] && [ "$(readlink -- "$copy/$path")" = "$(readlink -- "$path")" ]
  elif [ -f "$path" ]; then
    cmp -s -- "$path" "$copy/$path"
  else
    [ -d "$copy/$path" ]
  fi || { echo "The copy in $copy lacks $path, or holds it changed" >&2; exit 1; }
  copied=$((copied + 1))
done <"$files"
echo "Copied the checkout's $copied files into $copy"

# Both packages date their entries by the last commit; the copy is no git checkout.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH="$(git log -1 --format=%ct)"
  export SOURCE_DATE_EPOCH
fi
made="$(find "$first" -type f -printf '%Ts\n' | sort -n | tail -n 1)"
while [ "$(date +%s)" -le "$made" ]; do sleep 0.2; done

echo "Packaging a copy of the sources in $copy"
"$copy/tools/package.sh" >"$work/package.log" 2>&1 || {
  cat -- "$work/package.log" >&2
  echo "Packaging the copy failed" >&2
  exit 1
}
second="$copy/build/package/plugin"

if ! tools/compare-packages.sh "$first" "$second"; then
  echo "Not reproducible: the package made in $copy differs from the one in $first" >&2
  exit 1
fi
echo "Reproducible: the package made in $copy is byte for byte the one in $first"
