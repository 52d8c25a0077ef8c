#!/bin/bash
# SPDX-License-Identifier: BSD-2-Clause
# Makes the test fixtures anew from their generators: the golden recordings and
# the fuzz seed corpus with the tests' record encoder (make_recordings), then the
# expected decoder output of the golden recordings. Review the diff before
# committing it; the test "fixtures" fails while the committed files differ.
set -euo pipefail
source "$(dirname "$0")/setup.sh"
korvalin_setup
cd "$KORVALIN_ROOT"
korvalin_configure_and_build build-fixtures -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKORVALIN_TESTS=ON -DKORVALIN_BENCHMARKS=OFF -DKORVALIN_FUZZ=OFF \
    -- --target make_recordings korvalin-decode
build-fixtures/tests/make_recordings tests/golden
rm -rf fuzz/corpus
build-fixtures/tests/make_recordings --fuzz-corpus fuzz/corpus
tests/golden/golden.sh --update build-fixtures/cli/korvalin-decode tests/golden
git status --short tests/golden fuzz/corpus
