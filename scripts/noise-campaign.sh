#!/bin/sh
# Bursts of noise between the records of the sample recordings, through the
# record assembler: real records lost and phantoms, per recording and noise kind.
#   scripts/noise-campaign.sh [SEED [BURSTS]]   (BURSTS per recording and noise kind)
set -eu
cd "$(dirname "$0")/.."
seed=${1:-1}
bursts=${2:-40000}
CCACHE_BASEDIR=$(pwd) cmake -S . -B build-campaign -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DKORVALIN_BENCHMARKS=OFF >/dev/null
CCACHE_BASEDIR=$(pwd) cmake --build build-campaign -j2 --target noise_campaign >/dev/null
exec build-campaign/tests/noise_campaign "$seed" "$bursts" \
    samples/station-le.bnx samples/station-be.bnx samples/station-gnss-be.bnx
