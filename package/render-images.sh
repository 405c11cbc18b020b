#!/usr/bin/env bash
# Renders the plugin folder's PNG images (shipped/images/) from the SVG sources beside them, at 1x
# and 2x. The PNGs are committed, so a build needs no SVG renderer; run this after changing an SVG
# and commit both. It installs rsvg-convert first (the images group of tools/install-deps.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh images
cd shipped/images

render() {  # render SOURCE NAME SIZE: NAME.png at SIZE pixels square and NAME@2x.png at twice that
  rsvg-convert --width "$3" --height "$3" --output "$2.png" "$1"
  rsvg-convert --width "$(($3 * 2))" --height "$(($3 * 2))" --output "$2@2x.png" "$1"
}

render tile.svg pluginIcon 256
render mark.svg categoryIcon 28
render mark.svg actionIcon 20
render tile.svg actionKey 72
