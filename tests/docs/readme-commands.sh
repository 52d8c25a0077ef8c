#!/bin/bash
# SPDX-License-Identifier: BSD-2-Clause
# Runs the README's example commands as they are written, against a build.
# usage: readme-commands.sh BUILD_DIR SOURCE_DIR
#
# A command is an indented line of the README starting with "build/". It runs in
# a folder of its own where build/ is the build under test and samples/ the
# bundled recordings. A block holding a command that ends in "&" runs as one
# script (a server and its client); any other command runs alone. Commands that
# cannot end by themselves or need a device are left out and said so: a
# simulator without --duration, a real-time simulator run longer than 30 s, a
# serial device, a TCP/IP or NTRIP client without its server in the same block.
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ln -s "$build" "$work/build"
ln -s "$source/samples" "$work/samples"

failed=0
ran=0

# Why a command cannot run here, or nothing.
reason_to_skip() {
    local cmd=$1 in_server_block=$2
    if [[ "$cmd" == build/sim/korvalin-sim* ]]; then
        if [[ "$cmd" != *--duration* ]]; then
            echo "the simulator runs until stopped"
            return
        fi
        local seconds
        seconds=$(sed -E 's/.*--duration[ =]([0-9]+).*/\1/' <<<"$cmd")
        if [[ "$cmd" != *--fast* && $seconds -gt 30 ]]; then
            echo "a real-time run of $seconds s"
            return
        fi
    fi
    if [[ "$cmd" == *" --serial "* || "$cmd" == *" --pty"* ]]; then
        echo "it needs a serial device"
        return
    fi
    if [[ ("$cmd" == *" --tcp "* || "$cmd" == *" --ntrip"* || "$cmd" == *" --tcp-server "* ||
        "$cmd" == *" --udp "*) && $in_server_block -eq 0 ]]; then
        echo "its server is not in the same block"
        return
    fi
}

run() {
    local script=$1
    local out="$work/out"
    ran=$((ran + 1))
    if ! (cd "$work" && timeout 120 bash -euo pipefail -c "$script" >"$out" 2>&1); then
        echo "FAILED:"
        sed 's/^/    /' <<<"$script"
        tail -n 20 "$out" | sed 's/^/    | /'
        failed=$((failed + 1))
    else
        echo "ok: ${script//$'\n'/ ; }"
    fi
    # Files the commands wrote stay small but need not stay at all.
    find "$work" -mindepth 1 -maxdepth 1 ! -name build ! -name samples -exec rm -rf {} +
}

run_block() {
    local -a lines=("$@")
    [[ ${#lines[@]} -gt 0 ]] || return 0
    local server=0 line
    for line in "${lines[@]}"; do
        [[ "$line" == *"&" ]] && server=1
    done
    local script="" why
    for line in "${lines[@]}"; do
        why=$(reason_to_skip "$line" "$server")
        if [[ -n "$why" ]]; then
            echo "left out ($why): $line"
            [[ $server -eq 1 ]] && return 0
            continue
        fi
        if [[ $server -eq 1 ]]; then
            script+="$line"$'\n'
        else
            run "$line"
        fi
    done
    if [[ $server -eq 1 ]]; then
        run "${script}wait"
    fi
}

# Indented blocks: lines of four spaces after a blank line, up to the next blank line.
block=()
in_block=0
while IFS= read -r line || [[ -n "$line" ]]; do
    if [[ "$line" =~ ^\ \ \ \ (.*)$ ]]; then
        cmd=${BASH_REMATCH[1]}
        cmd=${cmd%%  #*}
        cmd=${cmd%"${cmd##*[![:space:]]}"}
        in_block=1
        if [[ "$cmd" == build/* || ( ${#block[@]} -gt 0 && "$cmd" == sleep* ) ]]; then
            block+=("$cmd")
        fi
    elif [[ $in_block -eq 1 && -z "$line" ]]; then
        run_block "${block[@]+"${block[@]}"}"
        block=()
        in_block=0
    fi
done <"$source/README.md"
run_block "${block[@]+"${block[@]}"}"

echo "$ran README commands run, $failed failed"
[[ $failed -eq 0 && $ran -gt 0 ]]
