#!/bin/bash
# SPDX-License-Identifier: BSD-2-Clause
# Makes the bundled sample recordings with the receiver simulator: five minutes
# of the simulated station Wettzell (WTZR) across a two-hour ephemeris cut-over,
# once little-endian and once big-endian; and three minutes of the multi-GNSS
# receiver (GPS, GLONASS, Galileo, BeiDou) big-endian and forward-readable, the
# form RTKLIB reads too. A fixed start and seed make the files the same on every run.
# usage: scripts/make-samples.sh
set -euo pipefail
source "$(dirname "$0")/setup.sh"
korvalin_setup build
korvalin_configure_and_build build-samples -DCMAKE_BUILD_TYPE=Release -DKORVALIN_TESTS=OFF \
    -DKORVALIN_BENCHMARKS=OFF -DKORVALIN_FUZZ=OFF -- --target korvalin-sim
sim="$KORVALIN_ROOT/build-samples/sim/korvalin-sim"
common=(--fast --duration 300 --start 2026-12-15T09:58:30 --seed 1)
"$sim" "${common[@]}" --out "$KORVALIN_ROOT/samples/station-le.bnx"
"$sim" "${common[@]}" --big-endian --out "$KORVALIN_ROOT/samples/station-be.bnx"
"$sim" --fast --duration 180 --start 2026-12-15T09:58:30 --seed 1 --big-endian --gnss all \
    --out "$KORVALIN_ROOT/samples/station-gnss-be.bnx"
ls -l "$KORVALIN_ROOT/samples"
