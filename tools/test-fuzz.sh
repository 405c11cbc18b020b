#!/usr/bin/env bash
# Builds the sanitizer tree (clang-14, AddressSanitizer and UndefinedBehaviorSanitizer, with
# libFuzzer's instrumentation) and fuzzes each fuzz target, starting from its seed corpus and
# its kept crash inputs, for as long as the asan preset says or SECONDS each. A crash input lands
# in build/asan/fuzz/<target>/artifacts/; copy it into fuzz/<target>/regressions/ so that the
# normal suite replays it from then on.
#   tools/test-fuzz.sh [SECONDS per target]
# Its own calls rather than the asan workflow: a time of its own is a -D, which a workflow does
# not take, and it runs the fuzzing alone. The next configure by the preset sets the preset's
# time again.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=()
if [ $# -gt 0 ]; then
  case "$1" in
    '' | *[!0-9]* | 0*) echo "usage: tools/test-fuzz.sh [seconds per target, 1 or more]" >&2; exit 2 ;;
  esac
  seconds=(-DORVANTA_FUZZ_SECONDS="$1")
fi
tools/install-deps.sh native clang
cmake --preset asan "${seconds[@]}"
cmake --build --preset asan
ctest --preset fuzz -j "$(nproc)"
