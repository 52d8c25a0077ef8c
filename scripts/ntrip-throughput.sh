#!/bin/bash
# SPDX-License-Identifier: BSD-2-Clause
# korvalin-decode --ntrip from RTKLIB's str2str caster on loopback, replaying a
# large multi-GNSS recording of the simulator: MB/s and records lost.
# usage: scripts/ntrip-throughput.sh BUILD_DIR [RATE_MB_PER_S [SECONDS_OF_DATA]]
#   RATE (default 2) paces the feeder; 0 feeds str2str as fast as it reads, which
#   it does not keep up with. SECONDS 14400 make about 20 MB.
# str2str drops a client as soon as one write to it does not fit its socket's 32 KB
# buffer, and sends nothing to a client it has not taken in yet: the recording goes
# out once a probe byte has reached the client, and at a pace, in small steps.
set -euo pipefail
build=$(cd "${1:?usage: scripts/ntrip-throughput.sh BUILD_DIR [RATE [SECONDS]]}" && pwd)
rate=${2:-2}
seconds=${3:-14400}
command -v str2str >/dev/null || { echo "str2str (Debian package rtklib) is needed" >&2; exit 1; }
command -v ss >/dev/null || { echo "ss (Debian package iproute2) is needed" >&2; exit 1; }
work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill -INT "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
"$build/sim/korvalin-sim" --gnss all --fast --duration "$seconds" --start 2026-01-01T00:00:00 \
    --out "$work/rec.bnx"
records=$("$build/cli/korvalin-decode" --quiet --stats "$work/rec.bnx" 2>&1 >/dev/null |
    sed -n 's/^records: \([0-9]*\),.*/\1/p')
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')

# The caster reads a FIFO, so that the recording goes out once the client is there.
mkfifo "$work/in"
exec 7<>"$work/in"
str2str -out "ntripc://me:secret@:$port/BIG" <"$work/in" >"$work/str2str.log" 2>&1 &
pids+=($!)
until python3 -c "import socket; socket.create_connection(('127.0.0.1',$port)).close()" 2>/dev/null; do
    sleep 0.1
done
KORVALIN_NTRIP_PASSWORD=secret "$build/cli/korvalin-decode" --quiet --stats --count "$records" \
    --ntrip "ntrip://me@127.0.0.1:$port/BIG" >/dev/null 2>"$work/decode.err" &
decode=$!
until grep -q receiving "$work/decode.err"; do sleep 0.05; done
# "receiving" comes with the caster's answer, before str2str streams to the client:
# zero bytes (noise to the decoder) go in until one has reached the client's socket.
received() {
    ss -Htin state established "( dport = :$port )" |
        sed -n 's/.*bytes_received:\([0-9]*\).*/\1/p' | head -n 1
}
answer=$(received)
answer=${answer:-0}
probes=0
until [[ $(received) -gt $answer ]]; do
    ((++probes <= 200)) || { echo "str2str streamed nothing to the client in 10 s" >&2; exit 1; }
    printf '\0' >&7
    sleep 0.05
done
start=$(date +%s.%N)
python3 - "$work/rec.bnx" "$rate" >&7 <<'PY'
import sys, time
data = open(sys.argv[1], 'rb').read(); rate = float(sys.argv[2]) * 1e6
out = sys.stdout.buffer; step = 4096; t0 = time.monotonic()
for i in range(0, len(data), step):
    out.write(data[i:i + step]); out.flush()
    if rate > 0:
        ahead = (i + step) / rate - (time.monotonic() - t0)
        if ahead > 0:
            time.sleep(ahead)
PY
status=0
wait "$decode" || status=$?
end=$(date +%s.%N)
got=$(sed -n 's/^records: \([0-9]*\),.*/\1/p' "$work/decode.err")
bytes=$(sed -n 's/^bytes: \([0-9]*\) in records.*/\1/p' "$work/decode.err")
python3 -c "
t = $end - $start
print(f'{$bytes / 1e6:.1f} MB of records in {t:.2f} s: {$bytes / 1e6 / t:.1f} MB/s; '
      f'{$got} of $records records, {$records - $got} lost; exit status $status')"
