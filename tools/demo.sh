#!/usr/bin/env bash
# Builds the plugin and plays a short session against the host stand-in, printing a transcript.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh native
cmake --preset linux >/dev/null
cmake --build --preset linux --target orvanta-plugin orvanta-demo
echo
build/linux/tools/demo/orvanta-demo build/linux/src/orvanta-plugin
