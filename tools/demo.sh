#!/usr/bin/env bash
# Builds the plugin into an installed plugin folder, the host stand-in tool and the companion
# stand-in, and plays a short session between them, printing a transcript.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh native
cmake --preset linux >/dev/null
cmake --build --preset linux --target orvanta-plugin-folder orvanta-host companion_standin
echo
# The plugin as a user installs it: from its plugin folder (the Linux variant, which holds the
# Linux executable), started the way the host starts it.
build/linux/tools/orvanta-host --demo --companion build/linux/standin-bin \
  build/linux/installed/com.orvanta.launcher.sdPlugin
