#!/bin/bash
# SPDX-License-Identifier: BSD-2-Clause
# Compares korvalin-decode's output on the golden recordings with the expected
# text, or (with --update) writes the expected text anew.
# usage: golden.sh [--update] KORVALIN_DECODE GOLDEN_DIR
set -euo pipefail
bUpdate=0
if [[ "${1:-}" == "--update" ]]; then
    bUpdate=1
    shift
fi
decoder=$1
dir=$2
status=0
# The arrival time differs from run to run.
mask_time() {
    sed -E 's/^(Timestamp \(added by Korvalin\): )[0-9]+:[0-9]+:[0-9]+\.[0-9]{3}$/\1H:M:S.mmm/'
}
while read -r expected input options; do
    [[ -z "$expected" || "$expected" == \#* ]] && continue
    # shellcheck disable=SC2086
    actual=$("$decoder" $options "$dir/$input" | mask_time; echo x)
    actual=${actual%x}
    if ((bUpdate)); then
        printf '%s' "$actual" >"$dir/$expected"
    elif ! diff -u "$dir/$expected" <(printf '%s' "$actual") >&2; then
        echo "golden: $expected differs (korvalin-decode $options $input)" >&2
        status=1
    fi
done <"$dir/cases"
exit $status
