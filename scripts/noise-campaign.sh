#!/bin/bash
# SPDX-License-Identifier: BSD-2-Clause
# Bursts of noise between the records of the sample recordings, through the
# record assembler: real records lost and phantoms, per recording and noise kind,
# then the sums over every seed by noise kind.
#   scripts/noise-campaign.sh [SEEDS [BURSTS]]   (SEEDS: N or FIRST-LAST, default 1;
#   BURSTS per recording, noise kind and seed, default 40000)
# The exit status is 1 when a real record was lost.
set -euo pipefail
source "$(dirname "$0")/setup.sh"
korvalin_setup
cd "$KORVALIN_ROOT"
seeds=${1:-1}
bursts=${2:-40000}
first=${seeds%-*}
last=${seeds#*-}
[[ $first =~ ^[0-9]+$ && $last =~ ^[0-9]+$ && $first -le $last && $bursts =~ ^[0-9]+$ ]] ||
    { echo "usage: scripts/noise-campaign.sh [N|FIRST-LAST [BURSTS]]" >&2; exit 2; }
korvalin_configure_and_build build-campaign -DCMAKE_BUILD_TYPE=Release \
    -DKORVALIN_BENCHMARKS=OFF -- --target noise_campaign
table=$(mktemp)
trap 'rm -f "$table"' EXIT
status=0
for ((seed = first; seed <= last; seed++)); do
    echo "seed $seed"
    build-campaign/tests/noise_campaign "$seed" "$bursts" \
        samples/station-le.bnx samples/station-be.bnx samples/station-gnss-be.bnx |
        tee -a "$table" || status=1
done
# Columns: recording, noise, records, bursts, noise MB, lost, phantoms, per 100 MB, damaged.
awk -v seeds="$seeds" '$1 != "recording" {
        n[$2] += $4; mb[$2] += $5; lost[$2] += $6; ph[$2] += $7
        if (!($2 in lo) || $8 < lo[$2]) lo[$2] = $8
        if (!($2 in hi) || $8 > hi[$2]) hi[$2] = $8
    }
    END {
        for (k in n) {
            every = ph[k] > 0 ? sprintf(", one in %.0f bursts", n[k] / ph[k]) : ""
            printf "seeds %s, %s: %d bursts, %.1f MB of noise, %d lost, %d phantoms, " \
                "%.1f per 100 MB (%.0f to %.0f by recording and seed)%s\n",
                seeds, k, n[k], mb[k], lost[k], ph[k], ph[k] * 100 / mb[k], lo[k], hi[k], every
        }
    }' "$table" | sort
exit $status
