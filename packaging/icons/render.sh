#!/bin/sh
# Renders the checked-in 256 x 256 icon from the drawing, so building needs no
# SVG renderer. Run after changing zorivel.svg (needs librsvg2-bin).
set -eu
cd "$(dirname "$0")"
rsvg-convert --width 256 --height 256 zorivel.svg --output zorivel-256.png
