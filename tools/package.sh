#!/usr/bin/env bash
# Makes what a user installs: cross-builds the Windows plugin (Release, stripped) in the windows
# tree, build/windows, the same tree whose .exe the tests run under Wine, and produces
#   build/package/plugin/com.orvanta.launcher.sdPlugin                    the plugin folder
#   build/package/plugin/com.orvanta.launcher.streamDeckPlugin            its archive
#   build/package/plugin/com.orvanta.launcher.streamDeckPlugin.sha256     its checksum
#   build/package/plugin/com.orvanta.launcher.streamDeckPlugin.cdx.json   its bill of materials
# with `cmake --workflow --preset package` (which builds only what the package holds), installing
# the Debian packages it needs first. With
# ORVANTA_SIGN_PKCS12 and ORVANTA_SIGN_PASSWORD_FILE set (docs/packaging.md), the executable is
# signed.
# Whatever is in build/package/plugin afterwards was made by this run: the folder is emptied
# first, so a failed run leaves no earlier package behind.
set -euo pipefail
# Its output is build/package/plugin, whatever folder the package step would otherwise be given.
unset ORVANTA_PACKAGE_OUTPUT_DIR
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
