#!/usr/bin/env bash
# Runs a script of this checkout from the folder the test suite runs in, a folder whose path
# holds a space, brackets, parentheses, "+" and a non-ASCII letter, so that every run shows that
# no step reads its sources' or its build trees' paths as patterns or splits them into words.
# That folder is the checkout itself when its own path holds all of these; else it is a mirror of
# the checkout, brought up to date first:
#   build/suite/[orvanta] c++ (1) ü/
# The mirror holds the files git lists (tracked, and untracked but not ignored) as they are in
# the working tree, with their modification times, so that its own build trees (its build/) are
# rebuilt only where a file changed, as in the checkout; a file the checkout no longer has is
# removed from it. Its .git names the checkout's git folder: git there reads the checkout's
# history and index. Change files in the checkout: each run writes the mirror over.
#   tools/suite-folder.sh SCRIPT [ARGUMENTS...]   (SCRIPT relative to the checkout: tools/test.sh)
# SCRIPT runs with ORVANTA_SUITE_FOLDER set to the folder; tools/test.sh comes here unless it is
# set. With --mirror FOLDER it only makes FOLDER such a mirror of the checkout, and runs nothing
# (the rebuild of the package from another folder copies the checkout so).
set -euo pipefail
usage="usage: tools/suite-folder.sh SCRIPT [ARGUMENTS...] | --mirror FOLDER"
[ $# -ge 1 ] || { echo "$usage" >&2; exit 2; }
only_mirror=
if [ "$1" = --mirror ]; then
  [ $# -eq 2 ] && [ -n "$2" ] || { echo "$usage" >&2; exit 2; }
  # Named from where the caller is, before the folder changes.
  case "$2" in
    /*) only_mirror="$2" ;;
    *) only_mirror="$PWD/$2" ;;
  esac
else
  script="$1"
  shift
fi
cd -- "$(dirname -- "$0")/.."
# The mirror reads the checkout with git, which a minimal Debian lacks: installed first, with
# what every script run here needs.
tools/install-deps.sh native

# Whether the path holds each of the characters, and a byte outside ASCII.
holds_every_kind() {
  local character
  for character in ' ' '[' ']' '(' ')' '+'; do
    case "$1" in *"$character"*) ;; *) return 1 ;; esac
  done
  [ -n "$(printf '%s' "$1" | LC_ALL=C tr -d '\000-\177')" ]
}

# mirror FOLDER: makes FOLDER a copy of the checkout's files, as described above.
mirror() {
  local into="$1" work path
  mkdir -p -- "$into"
  work="$(mktemp -d)"
  # The files the checkout has: a file deleted but still in the index is not one.
  git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' path; do
      if [ -e "$path" ] || [ -L "$path" ]; then printf '%s\0' "$path"; fi
    done | LC_ALL=C sort -z -u >"$work/checkout"
  printf 'gitdir: %s\n' "$(git rev-parse --absolute-git-dir)" >"$into/.git"
  # What git lists in the mirror and the checkout lacks: removed there, or never there. What git
  # ignores in the mirror (its build trees) is not listed, so never touched.
  git -C "$into" ls-files -z --cached --others --exclude-standard |
    LC_ALL=C sort -z -u >"$work/mirror"
  LC_ALL=C comm -z -23 "$work/mirror" "$work/checkout" |
    while IFS= read -r -d '' path; do
      if [ -e "$into/$path" ] || [ -L "$into/$path" ]; then
        rm -f -- "$into/$path"
        (cd -- "$into" && rmdir -p --ignore-fail-on-non-empty -- "$(dirname -- "$path")" \
          2>/dev/null) || true
      fi
    done
  # The POSIX format keeps the times to the nanosecond; names are read as names (--null).
  tar --null --files-from="$work/checkout" --format=posix -cf - |
    tar -xf - -C "$into"
  rm -rf -- "$work"
}

if [ -n "$only_mirror" ]; then
  mirror "$only_mirror"
  exit 0
fi
folder="$PWD"
if ! holds_every_kind "$folder"; then
  folder="$PWD/build/suite/[orvanta] c++ (1) ü"
  mirror "$folder"
fi
[ -f "$folder/$script" ] || { echo "no $script in $folder" >&2; exit 2; }
echo "Running $script in $folder"
cd -- "$folder"
export ORVANTA_SUITE_FOLDER="$folder"
# git there reads the checkout's index and never refreshes it (git status would, with the
# mirror's file times).
export GIT_OPTIONAL_LOCKS=0
exec bash "$folder/$script" "$@"
