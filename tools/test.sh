#!/usr/bin/env bash
# Builds everything and runs the whole test suite: the native build, the same suite under
# AddressSanitizer and UndefinedBehaviorSanitizer, a bounded fuzzing run, and the Windows build
# with its tests under Wine; then the package a user installs, read by the check of what ships
# and rebuilt bit for bit from another folder.
set -euo pipefail
cd "$(dirname "$0")/.."

strict=()
[ "${CI:-}" = "true" ] && strict=(-DORVANTA_WARNINGS_AS_ERRORS=ON)

echo "== Linux build and tests"
tools/install-deps.sh native
cmake --preset linux "${strict[@]}"
cmake --build --preset linux
ctest --preset linux

echo "== Sanitizers"
tools/test-sanitizers.sh

echo "== Fuzzing"
tools/test-fuzz.sh

echo "== Windows build and tests under Wine"
tools/test-windows.sh

echo "== Package"
tools/package.sh
build/linux/tools/shipcheck/orvanta-shipcheck --package build/package/plugin \
  --linked build/package/linked-libraries.txt --require-version-resource

echo "== The package, rebuilt bit for bit from another folder"
tools/test-reproducible.sh
