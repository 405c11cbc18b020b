#!/usr/bin/env bash
# Makes what a user installs: cross-builds the Windows plugin (Release, stripped) in the windows
# tree, build/windows, the same tree whose .exe the tests run under Wine, and makes the package
# from it in build/package/plugin (docs/packaging.md lists its files), with
# `cmake --workflow --preset package` (which builds only what the package holds), installing the
# Debian packages it needs first. With ORVANTA_SIGN_PKCS12 and ORVANTA_SIGN_PASSWORD_FILE set
# (docs/packaging.md), the executable is signed.
# Its output is build/package/plugin whatever the tree's cache holds: the package step takes its
# folder and its certificate from no cache setting (package/make-package.py). Whatever is there
# afterwards was made by this run: the folder is emptied first, so a failed run leaves no earlier
# package behind.
set -euo pipefail
# The certificate's files as the caller named them, before the folder changes.
for variable in ORVANTA_SIGN_PKCS12 ORVANTA_SIGN_PASSWORD_FILE; do
  if [ -n "${!variable:-}" ]; then
    export "$variable=$(realpath -- "${!variable}")"
  fi
done
cd "$(dirname "$0")/.."

groups=(native windows)
[ -n "${ORVANTA_SIGN_PKCS12:-}" ] && groups+=(sign)
tools/install-deps.sh "${groups[@]}"
rm -rf -- build/package/plugin
cmake --workflow --preset package
