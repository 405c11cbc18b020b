#!/usr/bin/env bash
# Runs the tests that start processes or threads that race one another (the fault, end-to-end,
# host tool, platform start and connection manager tests) N times in a row, in the optimised
# tree (linux preset) and then in the sanitizer tree (asan preset), while a busy loop keeps
# every core busy, as on a shared machine. A test that fails by chance shows up here.
#   tools/test-repeat.sh [N, 20 by default]
# Builds what those tests need first. Reports each failure with its tree and run, keeps every
# run's output in build/test-repeat/, and exits non-zero when any run failed. Not part of CI:
# twenty runs take the better part of an hour.
set -euo pipefail
cd "$(dirname "$0")/.."

runs="${1:-20}"
case "$runs" in
  '' | *[!0-9]* | 0) echo "usage: tools/test-repeat.sh [N]  (N: a number of runs, 1 or more)" >&2; exit 2 ;;
esac

tests='^(FaultTest|PluginProcessTest|HostToolTest|StartProgramTest|ConnectionManagerTest)\.'
targets=(fault_tests plugin_process_tests host_tool_tests platform_tests host_tests)
trees=(linux asan)

tools/install-deps.sh native clang
for tree in "${trees[@]}"; do
  cmake --preset "$tree" >/dev/null
  cmake --build --preset "$tree" --target "${targets[@]}"
done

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
trap stop_load EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
for _ in $(seq "$(nproc)"); do
  bash -c 'while :; do :; done' &
  load+=("$!")
done

logs=build/test-repeat
mkdir -p "$logs"
failures=()
for tree in "${trees[@]}"; do
  for run in $(seq "$runs"); do
    log="$logs/$tree-run$run.log"
    if ctest --preset "$tree" -R "$tests" -j "$(nproc)" >"$log" 2>&1; then
      echo "$tree run $run/$runs: passed"
    else
      # ctest lists each failed test as "  <number> - <name> (<reason>)" at the end.
      failed="$(sed -n '/The following tests FAILED:/,$s/^[[:space:]]*[0-9]* - //p' "$log")"
      [ -n "$failed" ] || failed="(no test named; see $log)"
      while IFS= read -r line; do
        failures+=("$tree run $run: $line")
        echo "$tree run $run/$runs: FAILED $line (output: $log)"
      done <<<"$failed"
    fi
  done
done
stop_load

echo
if [ ${#failures[@]} -eq 0 ]; then
  echo "All ${#trees[@]} x $runs runs passed under load."
  exit 0
fi
echo "${#failures[@]} failures in ${#trees[@]} x $runs runs under load:"
printf '  %s\n' "${failures[@]}"
exit 1
