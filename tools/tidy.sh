#!/usr/bin/env bash
# Static analysis: clang-tidy-14, with the checks .clang-tidy names, over our own C++ sources
# (those under the folders `ours` names below), as the linux tree compiles them, and the files
# only the MinGW tree compiles (the Windows platform file and the Windows companion stand-in) as
# it does. Any finding fails the run. Configures either tree first when it has no compile
# database yet. docs/static-analysis.md says which checks and why.
#   tools/tidy.sh
set -euo pipefail
cd "$(dirname "$0")/.."

# The top-level folders that hold our own analysed C++ (tools/ for the by-hand host): the search for
# suppressions, the files analysed and the headers reported all follow this list. The tests, the
# fuzz targets and the benchmarks are not analysed.
ours=(src platform harness tools)

# First: the analyser, and the compilers whose trees the compile databases describe (the MinGW
# tree's files are analysed with its headers).
tools/install-deps.sh tidy native windows
for folder in "${ours[@]}"; do
  # Each goes into the header filter's expression below as it is: plain names only.
  case "$folder" in
    '' | *[!a-z]*) echo "Static analysis: '$folder' is no plain folder name" >&2; exit 2 ;;
  esac
  [ -d "$folder" ] || { echo "Static analysis: no folder $folder/ in the checkout" >&2; exit 2; }
done
# Our headers: those in one of those folders or in a folder right inside it. Matched against the
# header's full path, so the expression names no absolute path: the checkout may lie in any
# folder, whatever characters its path holds. Third-party headers lie deeper than that below any
# such name, and the build trees' generated headers are in no such folder.
header_filter="/($(IFS='|'; echo "${ours[*]}"))/([^/]+/)?[^/]+\.h\$"
# A suppression names the check it silences, so that it silences nothing else. git grep exits
# with 1 when it finds none, and with more when it cannot search.
# Only C++ sources are searched: a script beside them may name the word.
cxx=()
for folder in "${ours[@]}"; do cxx+=("$folder/*.cpp" "$folder/*.h" "$folder/*.hpp"); done
bare=0
git grep --untracked -n -E 'NOLINT(NEXTLINE|BEGIN)?([^(A-Z]|$)' -- "${cxx[@]}" || bare=$?
case "$bare" in
  0) echo "Static analysis: a NOLINT above names no check; write NOLINT(check-name) and the" \
       "reason" >&2
     exit 1 ;;
  1) ;;
  *) echo "Static analysis: could not search the sources for NOLINT" >&2; exit 1 ;;
esac
[ -f build/linux/compile_commands.json ] || cmake --preset linux
[ -f build/windows/compile_commands.json ] || cmake --preset windows

# One database holding just the files to analyse; its files come back NUL-ended, so a path is
# never split or read as a pattern.
sources="$(mktemp)"
trap 'rm -f -- "$sources"' EXIT
/usr/bin/python3 tools/tidy-database.py "$PWD" build/tidy build/linux/compile_commands.json \
  build/windows/compile_commands.json "${ours[@]}" >"$sources"

count="$(tr -cd '\0' <"$sources" | wc -c)"
if [ "$count" -eq 0 ]; then
  echo "Static analysis: the compile databases name none of the files under ${ours[*]}" >&2
  exit 1
fi
# Debian's run-clang-tidy-14 runs one clang-tidy per file of that database, as many at a time as
# there are cores, and prints each file's report whole. It is given no file names: it would read
# them as regular expressions, and the database holds just the files to analyse. Every finding is
# an error (.clang-tidy's WarningsAsErrors), which fails that file's clang-tidy and so the run.
if run-clang-tidy-14 -p build/tidy -header-filter "$header_filter" -quiet -j "$(nproc)"; then
  echo "Static analysis: no findings in $count files."
else
  echo "Static analysis: findings above (fix them, or mark a false positive NOLINT(check) with" \
    "the reason)." >&2
  exit 1
fi
