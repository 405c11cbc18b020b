#!/usr/bin/env bash
# Builds everything and runs the whole test suite, stage by stage; each stage's tests are CTest's
# (or a checking tool's), and this script only orders them: the formatting check, the native
# build and its tests, clang-tidy's static analysis, the same suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, a bounded fuzzing run, the package a user installs, the Windows
# build with its tests under Wine (one of which installs that package), and the release tests
# on that package (the release tree: tests/release/).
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
trap show_stage_times EXIT

stage "Format"
# Every C++ file as .clang-format lays it out (tools/format.sh rewrites them).
tools/format.sh --check

stage "Linux build and tests"
cmake --preset linux
cmake --build --preset linux
ctest --preset linux

stage "Static analysis"
# With the linux tree's compile database; the Windows platform file with the MinGW tree's, which
# is configured here when a fresh clone has none yet.
tools/tidy.sh

stage "Sanitizers"
tools/test-sanitizers.sh

stage "Fuzzing"
tools/test-fuzz.sh

# The package: made once in a run, here, and used by everything after it (tools/package.sh
# empties its folder first, so nothing below can meet a package left by an earlier run).
stage "Package"
tools/package.sh

stage "Windows build and tests under Wine"
# One Wine test installs the package's archive: the one just made.
tools/test-windows.sh build/package/plugin

stage "Release tests"
# On what the package and Windows stages made: the check of what ships, signing and time
# stamps, the bills of materials, the signed archives under Wine, the package rebuilt bit for
# bit (ctest -N --preset release lists them).
cmake --preset release
ctest --preset release
