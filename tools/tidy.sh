#!/usr/bin/env bash
# Static analysis: clang-tidy-14, with the checks .clang-tidy names, over our own C++ sources,
# the plugin's (src/ and platform/) and the harness's (harness/: the host stand-in, the companion
# stand-ins, the process harness), as the linux tree compiles them, and the files only the MinGW
# tree compiles (the Windows platform file and the Windows companion stand-in) as it does. Any
# finding fails the run. Configures either tree first when it has no compile database yet.
# docs/static-analysis.md says which checks and why.
#   tools/tidy.sh
set -euo pipefail
cd "$(dirname "$0")/.."

# First: the analyser, and the compilers whose trees the compile databases describe (the MinGW
# tree's files are analysed with its headers).
tools/install-deps.sh tidy native windows
# A suppression names the check it silences, so that it silences nothing else. git grep exits
# with 1 when it finds none, and with more when it cannot search.
bare=0
git grep --untracked -n -E 'NOLINT(NEXTLINE|BEGIN)?([^(A-Z]|$)' -- src platform harness || bare=$?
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
  build/windows/compile_commands.json >"$sources"

count="$(tr -cd '\0' <"$sources" | wc -c)"
if [ "$count" -eq 0 ]; then
  echo "Static analysis: the compile databases name none of the files under src/, platform/ and" \
    "harness/" >&2
  exit 1
fi
# Debian's run-clang-tidy-14 runs one clang-tidy per file of that database, as many at a time as
# there are cores, and prints each file's report whole. It is given no file names: it would read
# them as regular expressions, and the database holds just the files to analyse. Every finding is
# an error (.clang-tidy's WarningsAsErrors), which fails that file's clang-tidy and so the run.
if run-clang-tidy-14 -p build/tidy -quiet -j "$(nproc)"; then
  echo "Static analysis: no findings in $count files."
else
  echo "Static analysis: findings above (fix them, or mark a false positive NOLINT(check) with" \
    "the reason)." >&2
  exit 1
fi
