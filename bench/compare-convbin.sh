#!/bin/bash
# SPDX-License-Identifier: BSD-2-Clause
# CPU time of korvalin-decode beside RTKLIB's convbin on the same recordings, both
# writing real files: a multi-GNSS recording of the simulator and the broadcast
# ephemerides cut out of a day of it. The two run alternately, so that both see the
# same machine; the median of the rounds counts.
# usage: [KORVALIN_DECODE=PROGRAM] bench/compare-convbin.sh [ROUNDS]   (default 5)
set -euo pipefail
source "$(dirname "$0")/../scripts/setup.sh"
rounds=${1:-5}
korvalin_setup build rtklib python3
korvalin_configure_and_build build-bench -DCMAKE_BUILD_TYPE=Release -DKORVALIN_TESTS=OFF \
    -DKORVALIN_BENCHMARKS=OFF -DKORVALIN_FUZZ=OFF -- --target korvalin-decode korvalin-sim
# KORVALIN_DECODE names another korvalin-decode to measure (an earlier build).
decode=${KORVALIN_DECODE:-$KORVALIN_ROOT/build-bench/cli/korvalin-decode}
sim=$KORVALIN_ROOT/build-bench/sim/korvalin-sim

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

echo "making the recordings ..." >&2
"$sim" --gnss all --big-endian --fast --duration 13200 --start 2026-01-01T00:00:00 --out multi.bnx
"$sim" --gnss all --big-endian --fast --duration 86400 --start 2026-01-01T00:00:00 --out day.bnx
# Every ephemeris record of the day, whole, in the order it came.
"$decode" --json --no-values --select 0x01 day.bnx |
    python3 -c '
import json, sys
data = open("day.bnx", "rb").read()
with open("ephemerides.bnx", "wb") as out:
    for line in sys.stdin:
        o = json.loads(line)
        if o.get("type") == "record" and o.get("verdict") == "ok":
            out.write(data[o["offset"]:o["offset"] + o["length"]])
'
# usage: peak_mb COMMAND...  -> the command's peak resident memory in MB
peak_mb() {
    python3 -c '
import resource, subprocess, sys
subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
print(f"{resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024:.1f}")' "$@"
}
# Whether korvalin-decode's memory grows with its input: the day against a part of it.
peak_multi=$(peak_mb "$decode" --quiet multi.bnx)
peak_day=$(peak_mb "$decode" --quiet day.bnx)
day_mb=$(stat -c %s day.bnx | awk '{ printf "%.1f", $1 / 1e6 }')
rm day.bnx

# usage: cpu_seconds COMMAND...  -> user+system seconds of the command
cpu_seconds() {
    local TIMEFORMAT='%3U %3S' times
    times=$({ time "$@" >/dev/null 2>&1; } 2>&1)
    awk '{ printf "%.3f\n", $1 + $2 }' <<<"$times"
}
median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

run_korvalin() { "$decode" --quiet "$@" >korvalin.txt; }
run_korvalin_no_values() { "$decode" --quiet --no-values "$1" >korvalin-no-values.txt; }
run_convbin() { convbin -r binex -v 3.04 -od -os -o convbin.obs -n convbin.nav "$1"; }
# Each run writes new files: the previous outputs are removed first, outside the
# timing (truncating 634 MB of text in the timed shell cost about 0.07 s).
fresh() { rm -f korvalin.txt korvalin-no-values.txt convbin.obs convbin.nav; }

compare() {
    local name=$1 file=$2 k=() c=() n=() i
    for ((i = 0; i < rounds; i++)); do
        fresh
        k+=("$(cpu_seconds run_korvalin "$file")")
        c+=("$(cpu_seconds run_convbin "$file")")
        n+=("$(cpu_seconds run_korvalin_no_values "$file")")
    done
    local mb ks cs ns
    mb=$(stat -c %s "$file" | awk '{ printf "%.1f", $1 / 1e6 }')
    ks=$(printf '%s\n' "${k[@]}" | median)
    cs=$(printf '%s\n' "${c[@]}" | median)
    ns=$(printf '%s\n' "${n[@]}" | median)
    awk -v name="$name" -v mb="$mb" -v k="$ks" -v c="$cs" -v n="$ns" -v out="$(stat -c %s korvalin.txt)" 'BEGIN {
        printf "%s (%s MB, %.0f MB of text):\n", name, mb, out / 1e6
        printf "  korvalin-decode       %6.3f s CPU  %7.1f MB/s\n", k, mb / k
        printf "  convbin (RINEX 3.04)  %6.3f s CPU  %7.1f MB/s\n", c, mb / c
        printf "  korvalin-decode --no-values %6.3f s CPU  %7.1f MB/s\n", n, mb / n
        printf "  convbin CPU / korvalin-decode CPU: x%.2f\n", c / k
    }'
}

echo "$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) cores;" \
    "median of $rounds rounds, user+system CPU seconds"
compare "multi-GNSS recording" multi.bnx
compare "ephemeris-only recording" ephemerides.bnx
multi_mb=$(stat -c %s multi.bnx | awk '{ printf "%.1f", $1 / 1e6 }')
echo "peak memory of korvalin-decode (every value, text discarded): $peak_multi MB on the" \
    "$multi_mb MB recording, $peak_day MB on the day it is part of ($day_mb MB)"
