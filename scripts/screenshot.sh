#!/bin/bash
# SPDX-License-Identifier: BSD-2-Clause
# Takes docs/screenshot.png: korvalin's main window under Xvfb at the size it
# opens with, the multi-GNSS sample recording decoded into its list; one picture
# per view beside the list (docs/screenshot-satellites.png, ...); and
# docs/hexview.png: the hex view of one of its observation records.
set -euo pipefail
source "$(dirname "$0")/setup.sh"
korvalin_setup
cd "$KORVALIN_ROOT"
korvalin_configure_and_build build-screenshot -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKORVALIN_TESTS=OFF -DKORVALIN_BENCHMARKS=OFF -DKORVALIN_FUZZ=OFF -- --target korvalin-screenshot
mkdir -p docs
xvfb-run -a -s "-screen 0 1280x800x24" \
    build-screenshot/app/korvalin-screenshot "${1:-samples/station-gnss-be.bnx}" docs/screenshot.png
# The hex view of a GPS observation record, from the single-system sample.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
xvfb-run -a -s "-screen 0 1280x800x24" \
    build-screenshot/app/korvalin-screenshot samples/station-le.bnx "$scratch/window.png" \
    docs/hexview.png
echo "docs/screenshot.png, docs/screenshot-*.png and docs/hexview.png written"
