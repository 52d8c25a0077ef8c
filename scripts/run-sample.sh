#!/bin/bash
# SPDX-License-Identifier: BSD-2-Clause
# Builds Korvalin in build/ and decodes the bundled sample recording of a station
# to the terminal. Run as root in another user's checkout, it hands build/ back
# to that user.
# usage: scripts/run-sample.sh [korvalin-decode options] [RECORDING]
set -euo pipefail
source "$(dirname "$0")/setup.sh"
korvalin_setup build
korvalin_configure_and_build build -DCMAKE_BUILD_TYPE=Release -DKORVALIN_TESTS=OFF \
    -DKORVALIN_BENCHMARKS=OFF -DKORVALIN_FUZZ=OFF
if [[ $# -eq 0 ]]; then
    set -- "$KORVALIN_ROOT/samples/station-le.bnx"
fi
exec "$KORVALIN_ROOT/build/cli/korvalin-decode" "$@"
