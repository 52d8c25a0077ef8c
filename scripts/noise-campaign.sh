#!/bin/bash
# SPDX-License-Identifier: BSD-2-Clause
# Bursts of noise between the records of the sample recordings, through the
# record assembler: real records lost and phantoms, per recording and noise kind.
#   scripts/noise-campaign.sh [SEED [BURSTS]]   (BURSTS per recording and noise kind)
set -euo pipefail
source "$(dirname "$0")/setup.sh"
korvalin_setup
cd "$KORVALIN_ROOT"
seed=${1:-1}
bursts=${2:-40000}
korvalin_configure_and_build build-campaign -DCMAKE_BUILD_TYPE=Release \
    -DKORVALIN_BENCHMARKS=OFF -- --target noise_campaign
exec build-campaign/tests/noise_campaign "$seed" "$bursts" \
    samples/station-le.bnx samples/station-be.bnx samples/station-gnss-be.bnx
