#!/usr/bin/env bash
# Builds the Windows plugin with MinGW-w64 and tests it under Wine: the unit tests in the cross
# tree (build/windows), then the end-to-end tests from a native tree (build/windows-e2e) that
# drive build/windows/src/orvanta-plugin.exe, and the plugin installed from the package's
# archive, against the Linux host stand-in.
#   tools/test-windows.sh [PACKAGE]
# PACKAGE is the folder holding the package that the calling run has just made (tools/test.sh);
# without it, this script makes the package itself first (tools/package.sh). Either way the test
# that installs it is told where it is, and never finds one left by an earlier run.
set -euo pipefail
package="${1:-}"
if [ -n "$package" ]; then
  [ -d "$package" ] || { echo "no package in $package" >&2; exit 2; }
  package="$(realpath -- "$package")"
fi
cd "$(dirname "$0")/.."

tools/install-deps.sh native windows

# Test discovery leaves the Wine server of the cross tree's prefix up for a few seconds, and an
# interrupted run the one the tests' fixture keeps up for the run: end it, so nothing this script
# started is left running.
stop_wine() {
  /bin/sh cmake/wine-server.sh stop-tree build/windows || true
}
trap stop_wine EXIT

cmake --preset windows
cmake --build --preset windows
ctest --preset windows

# One end-to-end test installs the package's archive and starts the plugin from there.
if [ -z "$package" ]; then
  tools/package.sh
  package="$PWD/build/package/plugin"
fi

cmake --preset windows-e2e
cmake --build --preset windows-e2e
ORVANTA_PACKAGE_OUTPUT="$package" ctest --preset windows-e2e
