#!/usr/bin/env bash
# Builds everything and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."

strict=()
[ "${CI:-}" = "true" ] && strict=(-DORVANTA_WARNINGS_AS_ERRORS=ON)

tools/install-deps.sh native
cmake --preset linux "${strict[@]}"
cmake --build --preset linux
ctest --preset linux
