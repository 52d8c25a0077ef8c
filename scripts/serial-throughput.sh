#!/bin/bash
# SPDX-License-Identifier: BSD-2-Clause
# Measures what korvalin-decode's COM reader takes from a serial line at its full
# rate: korvalin-sim plays ten minutes of the multi-GNSS receiver at --fast into
# a pseudo-terminal at BAUD (default 921600), korvalin-decode reads it with the
# same rate, and the script prints the bytes that arrived, the seconds they took
# against the line's own rate (10 bits a byte) and whether the binary log holds
# the simulator's recording byte for byte.
# usage: scripts/serial-throughput.sh [BAUD [SECONDS_OF_DATA]]
set -euo pipefail
source "$(dirname "$0")/setup.sh"
korvalin_setup build
cd "$KORVALIN_ROOT"
baud=${1:-921600}
duration=${2:-600}
korvalin_configure_and_build build-serial -DCMAKE_BUILD_TYPE=Release -DKORVALIN_TESTS=OFF \
    -DKORVALIN_BENCHMARKS=OFF -- --target korvalin-sim korvalin-decode
work=$(mktemp -d)
sim_pid=
cleanup() {
    [[ -n "$sim_pid" ]] && kill "$sim_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

build-serial/sim/korvalin-sim --gnss all --pty --baud "$baud" --fast --duration "$duration" \
    --start 2026-12-15T10:00:00 --seed 1 --out "$work/sent.bnx" >"$work/sim.out" 2>"$work/sim.err" &
sim_pid=$!
device=
for _ in $(seq 1 200); do
    device=$(sed -n 's/^serial device: //p' "$work/sim.out")
    [[ -n "$device" ]] && break
    kill -0 "$sim_pid" 2>/dev/null || break
    sleep 0.05
done
[[ -n "$device" ]] || { cat "$work/sim.err" >&2; echo "korvalin-sim announced no device" >&2; exit 1; }

started=$(date +%s.%N)
# The simulator's end closes the pseudo-terminal, which ends the reader (status 1).
build-serial/cli/korvalin-decode --serial "$device" --baud "$baud" --no-values \
    --bin-log "$work/received.bnx" >/dev/null 2>"$work/decode.err" || true
ended=$(date +%s.%N)
wait "$sim_pid" || { cat "$work/sim.err" >&2; echo "korvalin-sim failed" >&2; exit 1; }
sim_pid=

sent=$(stat -c %s "$work/sent.bnx")
received=$(stat -c %s "$work/received.bnx")
verdict="differs from the recording"
cmp -s "$work/sent.bnx" "$work/received.bnx" && verdict="equals the recording byte for byte"
awk -v baud="$baud" -v sent="$sent" -v received="$received" -v t0="$started" -v t1="$ended" \
    -v verdict="$verdict" 'BEGIN {
        seconds = t1 - t0; line = sent * 10 / baud
        printf "%d baud: %d of %d bytes in %.1f s (the line needs %.1f s: %.0f %% of its rate); the binary log %s\n",
            baud, received, sent, seconds, line, 100 * line / seconds, verdict
    }'
[[ "$verdict" == equals* ]]
