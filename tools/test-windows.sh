#!/usr/bin/env bash
# Builds the Windows plugin with MinGW-w64 and tests it under Wine: the unit tests in the cross
# tree (build/windows), then the package (tools/package.sh), then the end-to-end tests from a
# native tree (build/windows-e2e) that drive build/windows/src/orvanta-plugin.exe, and the
# plugin installed from the package's archive, against the Linux host stand-in.
set -euo pipefail
cd "$(dirname "$0")/.."

strict=()
[ "${CI:-}" = "true" ] && strict=(-DORVANTA_WARNINGS_AS_ERRORS=ON)

tools/install-deps.sh native windows

# The tests keep the Wine server of the cross tree's prefix up for a few seconds after the
# last program; end it, so nothing this script started is left running.
stop_wine() {
  WINEPREFIX="$PWD/build/windows/wineprefix" /usr/lib/wine/wineserver -k 2>/dev/null || true
}
trap stop_wine EXIT

cmake --preset windows "${strict[@]}"
cmake --build --preset windows
ctest --preset windows

# One end-to-end test installs the package's archive and starts the plugin from there.
tools/package.sh

cmake --preset windows-e2e "${strict[@]}"
cmake --build --preset windows-e2e
ctest --preset windows-e2e
