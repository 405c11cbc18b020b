#!/usr/bin/env bash
# Builds the plugin into an installed plugin folder, the host stand-in tool and the companion
# stand-in (the plugin preset: no tests), and plays a short session between them, printing a
# transcript.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh native
cmake --preset plugin >/dev/null
cmake --build --preset plugin --target orvanta-plugin-folder orvanta-host companion_standin
# The plugin folder's name, as the tree's plugin-facts.json gives it.
folder="$(/usr/bin/python3 package/pluginfacts.py build/plugin folder)"
echo
# The plugin as a user installs it: from its plugin folder (the Linux variant, which holds the
# Linux executable), started the way the host starts it.
build/plugin/tools/orvanta-host/orvanta-host --demo --companion build/plugin/companion-standin \
  "build/plugin/installed/$folder"
