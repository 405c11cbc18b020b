#!/usr/bin/env bash
# Builds the plugin and the whole Linux test suite with AddressSanitizer and
# UndefinedBehaviorSanitizer (clang-14, every finding fatal) and runs it, end-to-end tests included.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh native clang
cmake --preset asan
cmake --build --preset asan
ctest --preset asan -j "$(nproc)"
