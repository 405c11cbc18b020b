#!/usr/bin/env bash
# Builds the Windows plugin with MinGW-w64 (the windows workflow: the plugin as it ships and the
# Windows test programs), makes the package from it (tools/package.sh), builds the native tree,
# and runs the Wine tests of both: the MinGW tree's test programs (the windows test preset), and
# the native tree's end-to-end table on the archive's .exe (/Wine), its Wine-only tests and
# where the shell finds the companion, against the Linux host stand-in (the wine test preset).
#   tools/test-windows.sh
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh native windows

# The Wine server the tests' fixtures keep up for a run is ended by them; one that an
# interrupted run leaves is ended here, so nothing this script started is left running.
stop_wine() {
  /bin/sh cmake/wine-server.sh stop-tree build/windows || true
}
trap stop_wine EXIT

cmake --workflow --preset windows
tools/package.sh
cmake --preset linux
cmake --build --preset linux
failed=0
ctest --preset windows -j "$(nproc)" || failed=1
ctest --preset wine -j "$(nproc)" || failed=1
[ "$failed" -eq 0 ]
