#!/usr/bin/env bash
# Builds the Windows plugin with MinGW-w64 (the windows workflow: the plugin as it ships and the
# Windows test programs), makes the package from it (tools/package.sh), builds the native tree
# and runs its Wine tests: the Windows test programs' cases, the end-to-end table on the .exe
# (/Wine), the Wine-only tests (one installs the package's archive) and where the shell finds the
# companion, against the Linux host stand-in (the wine test preset).
#   tools/test-windows.sh
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh native windows

# The Wine server the tests' fixture keeps up for the run is ended by the fixture; one that an
# interrupted run leaves is ended here, so nothing this script started is left running.
stop_wine() {
  /bin/sh cmake/wine-server.sh stop-tree build/linux || true
}
trap stop_wine EXIT

cmake --workflow --preset windows
tools/package.sh
cmake --preset linux
cmake --build --preset linux
ctest --preset wine -j "$(nproc)"
