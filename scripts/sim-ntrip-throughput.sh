#!/bin/bash
# SPDX-License-Identifier: BSD-2-Clause
# The NTRIP client's own ceiling: korvalin-decode --ntrip on loopback from a caster
# faster than it, MB/s and records lost. korvalin-sim makes a multi-GNSS recording
# first; a small caster here (Python) holds it in memory and hands it to the socket
# as fast as the socket takes it, after "ICY 200 OK" (NTRIP 1.0) or in HTTP chunks
# (2.0). The simulator itself makes its stream more slowly than the client reads, so
# it cannot be the source here. The same caster into a reader that only discards
# shows the source's own rate.
# usage: scripts/sim-ntrip-throughput.sh BUILD_DIR [NTRIP_VERSION [SECONDS_OF_DATA]]
#   SECONDS 14400 with --gnss all make about 20 MB.
set -euo pipefail
build=$(cd "${1:?usage: scripts/sim-ntrip-throughput.sh BUILD_DIR [VERSION [SECONDS]]}" && pwd)
version=${2:-2}
seconds=${3:-14400}
[[ $version == 1 || $version == 2 ]] || { echo "NTRIP_VERSION is 1 or 2" >&2; exit 2; }
work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
"$build/sim/korvalin-sim" --gnss all --fast --duration "$seconds" --start 2026-01-01T00:00:00 \
    --out "$work/rec.bnx"
records=$("$build/cli/korvalin-decode" --quiet --stats "$work/rec.bnx" 2>&1 >/dev/null |
    sed -n 's/^records: \([0-9]*\),.*/\1/p')

# Serves the recording to COUNT clients, one after the other; prints its port first.
cat >"$work/caster.py" <<'PY'
import socket, sys
data = open(sys.argv[1], 'rb').read()
step = 65536
chunked = b''.join(b'%x\r\n' % len(data[i:i + step]) + data[i:i + step] + b'\r\n'
                   for i in range(0, len(data), step)) + b'0\r\n\r\n'
listener = socket.socket()
listener.bind(('127.0.0.1', 0))
listener.listen(1)
print(listener.getsockname()[1], flush=True)
for _ in range(int(sys.argv[2])):
    client, _ = listener.accept()
    head = b''
    while b'\r\n\r\n' not in head:
        more = client.recv(4096)
        if not more:
            break
        head += more
    if b'\nntrip-version: ntrip/2' in head.lower():
        client.sendall(b'HTTP/1.1 200 OK\r\nNtrip-Version: Ntrip/2.0\r\nContent-Type: gnss/data\r\n'
                       b'Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n')
        client.sendall(chunked)
    else:
        client.sendall(b'ICY 200 OK\r\n\r\n')
        client.sendall(data)
    # The end of the stream: closing at once, with the request's rest unread, could
    # reset the connection before the client has read everything.
    client.shutdown(socket.SHUT_WR)
    while client.recv(65536):
        pass
    client.close()
PY
python3 "$work/caster.py" "$work/rec.bnx" 2 >"$work/caster.port" &
pids+=($!)
until [[ -s "$work/caster.port" ]]; do sleep 0.05; done
port=$(cat "$work/caster.port")

# The source alone: a reader that takes everything and discards it.
python3 - "$port" "$version" <<'PY'
import socket, sys, time
sock = socket.create_connection(('127.0.0.1', int(sys.argv[1])))
sock.sendall(b'GET /BIG HTTP/1.1\r\nHost: 127.0.0.1\r\n' +
             (b'Ntrip-Version: Ntrip/2.0\r\n' if sys.argv[2] == '2' else b'') + b'\r\n')
t0 = time.monotonic(); total = 0; buffer = bytearray(1 << 20)
while True:
    n = sock.recv_into(buffer)
    if n == 0:
        break
    total += n
t = time.monotonic() - t0
print(f'source alone: {total / 1e6:.1f} MB in {t:.3f} s: {total / 1e6 / t:.0f} MB/s')
PY

start=$(date +%s.%N)
status=0
"$build/cli/korvalin-decode" --quiet --stats --ntrip-version "$version" \
    --ntrip "ntrip://127.0.0.1:$port/BIG" >/dev/null 2>"$work/decode.err" || status=$?
end=$(date +%s.%N)
got=$(sed -n 's/^records: \([0-9]*\),.*/\1/p' "$work/decode.err")
bytes=$(sed -n 's/^bytes: \([0-9]*\) in records.*/\1/p' "$work/decode.err")
grep '^bytes: ' "$work/decode.err"
python3 -c "
t = $end - $start
print(f'NTRIP $version: {$bytes / 1e6:.1f} MB of records in {t:.2f} s: {$bytes / 1e6 / t:.1f} MB/s; '
      f'{$got} of $records records, {$records - $got} lost; exit status $status')"
