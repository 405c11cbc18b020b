#!/usr/bin/env bash
# Builds the plugin, the host stand-in tool and the companion stand-in, and plays a short
# session between them, printing a transcript.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh native
cmake --preset linux >/dev/null
cmake --build --preset linux --target orvanta-plugin orvanta-host companion_standin
echo
build/linux/tools/orvanta-host --demo --companion build/linux/standin-bin build/linux/src/orvanta-plugin
