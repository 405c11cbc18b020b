#!/usr/bin/env bash
# Makes what a user installs: cross-builds the Windows plugin (Release, stripped) and produces
#   build/package/plugin/com.orvanta.launcher.sdPlugin           the plugin folder
#   build/package/plugin/com.orvanta.launcher.streamDeckPlugin   its archive
# with `cmake --workflow --preset package`, installing the Debian packages it needs first.
# Whatever is in build/package/plugin afterwards was made by this run: the folder is emptied
# first, so a failed run leaves no earlier package behind.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh native windows
rm -rf -- build/package/plugin

# A workflow takes no cache settings of its own; CI's strict warnings go in by configuring first.
if [ "${CI:-}" = "true" ]; then
  cmake --preset package -DORVANTA_WARNINGS_AS_ERRORS=ON >/dev/null
fi
cmake --workflow --preset package
