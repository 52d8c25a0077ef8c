#!/bin/bash
# Rebuilds the golden recordings with the tests' record encoder and
# writes the expected decoder output of the golden recordings anew. Review the
# diff before committing it.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DKORVALIN_BENCHMARKS=OFF >/dev/null
cmake --build build -j2 --target make_recordings korvalin-decode
./build/tests/make_recordings tests/golden
tests/golden/golden.sh --update build/cli/korvalin-decode tests/golden
git status --short tests/golden
