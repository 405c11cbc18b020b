#!/usr/bin/env bash
# Runs the tests that start processes or threads that race one another N times in a row while a
# busy loop keeps every core busy, as on a shared machine: in the optimised tree and the sanitizer
# tree, the tests the linux-repeat and asan-repeat presets select (the end-to-end table on the
# native executable, /Native, and the native-only end-to-end, host tool, platform start and
# connection manager tests); then, N_WINE times, the Wine side: the windows tree's test programs
# (its windows test preset) and the tests the wine preset selects in the linux tree (the
# end-to-end table on the archive's .exe, /Wine, and the Wine-only tests, those of where the shell
# finds the companion among them). Each side's selection, the tests and what they build, is its
# presets' in CMakePresets.json. A test that fails by chance shows up here.
#   tools/test-repeat.sh [N [N_WINE]]   (N: 20 by default; N_WINE: N by default, 0 skips Wine)
# Builds what those tests need first, the windows tree and the package (tools/package.sh, which
# two Wine tests install) included. Reports each failure
# with its tree and run, as each run's JUnit report names it, keeps every run's output and report
# in build/test-repeat/, and exits non-zero when any run failed. Not part of CI: twenty runs take
# well over an hour.
# It runs where tools/test.sh runs (tools/suite-folder.sh), in the trees the suite left there.
set -euo pipefail
cd "$(dirname "$0")/.."
# First, and before anything a minimal Debian lacks: the packages of the trees it builds (the
# Windows ones unless N_WINE is 0).
install=(native clang)
[ "${2:-}" = 0 ] || install+=(windows)
tools/install-deps.sh "${install[@]}"
[ -n "${ORVANTA_SUITE_FOLDER:-}" ] || exec tools/suite-folder.sh tools/test-repeat.sh "$@"

usage() {
  echo "usage: tools/test-repeat.sh [N [N_WINE]]  (numbers of runs: N 1 or more, N_WINE 0 or more)" >&2
  exit 2
}
runs="${1:-20}"
wine_runs="${2:-$runs}"
case "$runs" in '' | *[!0-9]* | 0) usage ;; esac
case "$wine_runs" in '' | *[!0-9]*) usage ;; esac

# The native side's trees; each one's build and test presets, TREE-repeat, select what it runs.
trees=(linux asan)

for tree in "${trees[@]}"; do
  cmake --preset "$tree" >/dev/null
  cmake --build --preset "$tree-repeat"
done
if [ "$wine_runs" -gt 0 ]; then
  cmake --workflow --preset windows >/dev/null
  tools/package.sh >/dev/null
  cmake --build --preset linux
fi

load=()
stop_load() {
  local pid
  for pid in "${load[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${load[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  load=()
}
# An interrupted run leaves the Wine server the tests' fixture keeps up for the run: end it.
stop_all() {
  stop_load
  if [ "$wine_runs" -gt 0 ]; then
    /bin/sh cmake/wine-server.sh stop-tree build/windows || true
  fi
}
trap stop_all EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
for _ in $(seq "$(nproc)"); do
  bash -c 'while :; do :; done' &
  load+=("$!")
done

logs="$PWD/build/test-repeat"
mkdir -p "$logs"
failures=()
# The tests a run's JUnit report gives as failed, one name a line (none when there is no report).
failed_in_report() {
  /usr/bin/python3 - "$1" <<'PY'
import sys
import xml.etree.ElementTree as ElementTree
try:
    cases = ElementTree.parse(sys.argv[1]).getroot().iter("testcase")
except (OSError, ElementTree.ParseError):
    sys.exit(0)
for case in cases:
    if case.get("status") == "fail" or case.find("failure") is not None:
        print(case.get("name"))
PY
}
# run_preset NAME TEST-PRESET RUN COUNT: one ctest run of the preset, its failures recorded.
run_preset() {
  local name="$1" preset="$2" run="$3" count="$4" log report failed line
  log="$logs/$name-run$run.log"
  report="$logs/$name-run$run.xml"
  rm -f -- "$report"
  if ctest --preset "$preset" -j "$(nproc)" --output-junit "$report" >"$log" 2>&1; then
    echo "$name run $run/$count: passed"
  else
    # Each run's result from its machine-readable report, not from ctest's words.
    failed="$(failed_in_report "$report")"
    [ -n "$failed" ] || failed="(no test named; see $log)"
    while IFS= read -r line; do
      failures+=("$name run $run: $line")
      echo "$name run $run/$count: FAILED $line (output: $log)"
    done <<<"$failed"
  fi
}
for tree in "${trees[@]}"; do
  for run in $(seq "$runs"); do run_preset "$tree" "$tree-repeat" "$run" "$runs"; done
done
for run in $(seq "$wine_runs"); do
  run_preset windows windows "$run" "$wine_runs"
  run_preset wine wine "$run" "$wine_runs"
done
stop_load

echo
summary="${#trees[@]} x $runs native runs and $wine_runs Wine runs"
if [ ${#failures[@]} -eq 0 ]; then
  echo "All $summary passed under load."
  exit 0
fi
echo "${#failures[@]} failures in $summary under load:"
printf '  %s\n' "${failures[@]}"
exit 1
