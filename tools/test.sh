#!/usr/bin/env bash
# Builds everything and runs the whole test suite, stage by stage; each stage's tests are CTest's
# (or a checking tool's), and this script only orders them: the formatting check, the native
# tree with the tests that run natively alone, clang-tidy's static analysis, the suite under
# AddressSanitizer and UndefinedBehaviorSanitizer with a bounded fuzzing run, the Windows tree and
# the package a user installs, made from it, and then the tests of both: the Windows tree's test
# programs under Wine, and the native tree's tests of the package (its plugin under Wine) and the
# release proofs on it (tests/release/). Three trees: linux, asan and windows; one release test
# (tests/release/reproducible_test.py) compiles the plugin once more, in a copy of the checkout.
set -euo pipefail
cd "$(dirname "$0")/.."

# First, and before anything a minimal Debian lacks: every package any stage uses (each stage
# script installs its own groups again, which then finds nothing missing).
tools/install-deps.sh native format tidy clang windows sign bom

# Every stage runs with its sources and build trees under a path that holds a space, brackets,
# parentheses, "+" and a non-ASCII letter: from a mirror of the checkout in such a folder, unless
# the checkout's own path holds them (tools/suite-folder.sh).
[ -n "${ORVANTA_SUITE_FOLDER:-}" ] || exec tools/suite-folder.sh tools/test.sh "$@"

# Each stage's wall time, shown as a table when the run ends, whether it passed or not: what a
# run costs is read off the run itself, on the machine it ran on.
stage_names=()
stage_seconds=()
run_started=$SECONDS
stage_started=$SECONDS
end_stage() {
  if [ ${#stage_names[@]} -gt ${#stage_seconds[@]} ]; then
    stage_seconds+=($((SECONDS - stage_started)))
  fi
}
stage() {
  end_stage
  stage_names+=("$1")
  stage_started=$SECONDS
  echo "== $1"
}
show_stage_times() {
  local status=$? i
  end_stage
  echo
  echo "Wall time of each stage:"
  for i in "${!stage_names[@]}"; do
    printf '  %3d min %02d s  %s\n' $((stage_seconds[i] / 60)) $((stage_seconds[i] % 60)) \
      "${stage_names[i]}"
  done
  local total=$((SECONDS - run_started)) outcome="passed"
  [ "$status" -eq 0 ] || outcome="failed in its last stage"
  printf '  %3d min %02d s  the whole run, which %s\n' $((total / 60)) $((total % 60)) "$outcome"
}
# Every ctest a stage runs (through a workflow too) runs as many tests at a time as there are
# cores.
export CTEST_PARALLEL_LEVEL="$(nproc)"
# The Wine server the Wine tests' fixtures keep up is ended by them; one that an interrupted run
# leaves is ended here.
finish() {
  local status=$?
  /bin/sh cmake/wine-server.sh stop-tree build/windows || true
  (exit "$status")
  show_stage_times
}
trap finish EXIT

stage "Format"
# Every C++ file as .clang-format lays it out (tools/format.sh rewrites them).
tools/format.sh --check

stage "Linux build and tests"
cmake --workflow --preset linux

stage "Static analysis"
# With the linux tree's compile database; the Windows platform file with the MinGW tree's, which
# is configured here when a fresh clone has none yet.
tools/tidy.sh

stage "Sanitizers and fuzzing"
tools/test-sanitizers.sh

stage "Windows build and package"
# The MinGW tree: the plugin as it ships, and the Windows test programs. Then the package a user
# installs, from that very tree, unsigned whatever the caller's environment holds: the Wine tests
# hold the .exe in the archive to the one they run, and the release tests sign copies of their
# own (tools/package.sh empties its folder first, so nothing below can meet a package left by an
# earlier run).
cmake --workflow --preset windows
env -u ORVANTA_SIGN_PKCS12 -u ORVANTA_SIGN_PASSWORD_FILE -u ORVANTA_SIGN_TIMESTAMP_URL \
  -u ORVANTA_SIGN_TIMESTAMP_TIMEOUT tools/package.sh

stage "Windows and release tests"
# Each tree tests its own programs: the MinGW tree its test programs under Wine; the native tree,
# in one ctest, the package (the end-to-end table on the archive's .exe and the Wine-only tests)
# and the release proofs. A failure of the first hides nothing of the second.
failed=0
ctest --preset windows || failed=1
ctest --preset wine-and-release || failed=1
[ "$failed" -eq 0 ]
