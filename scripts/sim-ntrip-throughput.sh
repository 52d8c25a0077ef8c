#!/bin/bash
# SPDX-License-Identifier: BSD-2-Clause
# korvalin-decode --ntrip from korvalin-sim's own caster on loopback, the simulator
# running as fast as the client takes it: MB/s and records lost. The simulator's
# recording of the run (what its one client was sent) is the reference.
# usage: scripts/sim-ntrip-throughput.sh BUILD_DIR [NTRIP_VERSION [SECONDS_OF_DATA]]
#   SECONDS 14400 with --gnss all make about 20 MB.
set -euo pipefail
build=$(cd "${1:?usage: scripts/sim-ntrip-throughput.sh BUILD_DIR [VERSION [SECONDS]]}" && pwd)
version=${2:-2}
seconds=${3:-14400}
work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill -INT "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
KORVALIN_SIM_NTRIP_PASSWORD=secret "$build/sim/korvalin-sim" --ntrip-caster 0/BIG \
    --ntrip-user me --gnss all --fast --duration "$seconds" --start 2026-01-01T00:00:00 \
    --out "$work/rec.bnx" >"$work/sim.out" 2>"$work/sim.err" &
sim=$!
pids+=("$sim")
until grep -qs '^NTRIP caster: ' "$work/sim.out"; do sleep 0.05; done
address=$(sed -n 's/^NTRIP caster: //p' "$work/sim.out")
start=$(date +%s.%N)
status=0
KORVALIN_NTRIP_PASSWORD=secret "$build/cli/korvalin-decode" --quiet --stats \
    --ntrip-version "$version" --ntrip "ntrip://me@$address" >/dev/null 2>"$work/decode.err" ||
    status=$?
end=$(date +%s.%N)
wait "$sim"
pids=()
records=$("$build/cli/korvalin-decode" --quiet --stats "$work/rec.bnx" 2>&1 >/dev/null |
    sed -n 's/^records: \([0-9]*\),.*/\1/p')
got=$(sed -n 's/^records: \([0-9]*\),.*/\1/p' "$work/decode.err")
bytes=$(sed -n 's/^bytes: \([0-9]*\) in records.*/\1/p' "$work/decode.err")
grep '^bytes: ' "$work/decode.err"
python3 -c "
t = $end - $start
print(f'NTRIP $version: {$bytes / 1e6:.1f} MB of records in {t:.2f} s: {$bytes / 1e6 / t:.1f} MB/s; '
      f'{$got} of $records records, {$records - $got} lost; exit status $status')"
