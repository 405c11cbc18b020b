#!/usr/bin/env bash
# Builds the Windows plugin with MinGW-w64 and tests it under Wine: the unit tests in the cross
# tree (build/windows), then the end-to-end tests from a native tree (build/windows-e2e) that
# drive build/windows/src/orvanta-plugin.exe against the Linux host stand-in.
# Installs what it needs from Debian's packages when missing (as root).
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  g++-mingw-w64-x86-64-posix wine64   # the cross compiler and the runner of its programs
  googletest                          # GoogleTest sources, built with the cross compiler
  libwebsocketpp-dev libasio-dev nlohmann-json3-dev libgtest-dev g++ cmake ninja-build
)
missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ $status == "install ok installed" ]] || missing+=("$package")
done
if ((${#missing[@]})); then
  if ((EUID != 0)); then
    echo "test-windows.sh: missing packages ${missing[*]}; run as root to install them" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The tests keep the Wine server of the cross tree's prefix up for a few seconds after the
# last program; end it, so nothing this script started is left running.
stop_wine() {
  WINEPREFIX="$PWD/build/windows/wineprefix" /usr/lib/wine/wineserver -k 2>/dev/null || true
}
trap stop_wine EXIT

cmake --workflow --preset windows
cmake --workflow --preset windows-e2e
