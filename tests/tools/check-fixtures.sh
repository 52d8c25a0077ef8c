#!/bin/bash
# SPDX-License-Identifier: BSD-2-Clause
# Makes the golden recordings and the fuzz seed corpus anew in a temporary folder
# and compares them byte for byte with the committed ones: a fixture that its
# generator no longer makes fails here. scripts/update-fixtures.sh makes them.
# usage: check-fixtures.sh MAKE_RECORDINGS SOURCE_ROOT
set -euo pipefail
make_recordings=$1
root=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/golden"
"$make_recordings" "$work/golden"
"$make_recordings" --fuzz-corpus "$work/corpus"
status=0
for made in "$work"/golden/*.bnx; do
    committed="$root/tests/golden/$(basename "$made")"
    if ! cmp "$made" "$committed"; then
        status=1
    fi
done
for committed in "$root"/tests/golden/*.bnx; do
    if [[ ! -e "$work/golden/$(basename "$committed")" ]]; then
        echo "$committed: no generator makes it" >&2
        status=1
    fi
done
if ! diff -r "$work/corpus" "$root/fuzz/corpus" >&2; then
    status=1
fi
if ((status)); then
    echo "fixtures differ from what make_recordings writes; run scripts/update-fixtures.sh" >&2
fi
exit $status
