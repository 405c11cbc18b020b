#!/usr/bin/env bash
# Builds the fuzz targets with libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer
# (clang-14) and fuzzes each one for a bounded time, starting from its seed corpus and its kept
# crash inputs. A crash input lands in build/fuzz/fuzz/<target>/artifacts/; copy it into
# fuzz/<target>/regressions/ so that the normal suite replays it from then on.
#   tools/test-fuzz.sh [seconds per target, 12 by default]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-12}"
case "$seconds" in
  '' | *[!0-9]* | 0*) echo "usage: tools/test-fuzz.sh [seconds per target, 1 or more]" >&2; exit 2 ;;
esac
tools/install-deps.sh native clang
cmake --preset fuzz -DORVANTA_FUZZ_SECONDS="$seconds"
cmake --build --preset fuzz
ctest --preset fuzz -j "$(nproc)"
