#!/usr/bin/env bash
# Builds the plugin and the whole Linux test suite with AddressSanitizer and
# UndefinedBehaviorSanitizer (clang-14, every finding fatal) and runs it, end-to-end tests
# included, and beside it fuzzes each fuzz target for the preset's time (the asan workflow). Its
# tests run as many at a time as there are cores: the fuzzing, which keeps a core busy, fills the
# time the suite's tests spend waiting for the processes they start.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh native clang
CTEST_PARALLEL_LEVEL="$(nproc)" cmake --workflow --preset asan
