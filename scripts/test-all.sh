#!/bin/bash
# SPDX-License-Identifier: BSD-2-Clause
# Builds and runs every test: the plain build, the lint step, AddressSanitizer
# with UndefinedBehaviorSanitizer, ThreadSanitizer for the threaded tests, the
# fuzz targets for a bounded time and the Debian package check.
set -euo pipefail
source "$(dirname "$0")/setup.sh"
korvalin_setup test
cd "$KORVALIN_ROOT"
FUZZ_SECONDS=${KORVALIN_FUZZ_SECONDS:-60}

step() { printf '\n=== %s\n' "$*"; }

step "Build and test"
korvalin_configure_and_build build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo
ctest --test-dir build-test --output-on-failure

step "Lint: clang-format (check only) and clang-tidy"
bash scripts/lint.sh build-test

step "AddressSanitizer + UndefinedBehaviorSanitizer"
korvalin_configure_and_build build-asan -DCMAKE_BUILD_TYPE=Debug \
    -DKORVALIN_SANITIZE=address,undefined -DKORVALIN_BENCHMARKS=OFF
ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build-asan --output-on-failure

step "ThreadSanitizer (threaded tests)"
korvalin_configure_and_build build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKORVALIN_SANITIZE=thread -DKORVALIN_BENCHMARKS=OFF
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    ctest --test-dir build-tsan -L threaded --output-on-failure

step "Fuzzing, ${FUZZ_SECONDS} s per target"
korvalin_configure_and_build build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link \
    -DKORVALIN_SANITIZE=address,undefined -DKORVALIN_FUZZ=ON -DKORVALIN_TESTS=OFF \
    -DKORVALIN_BENCHMARKS=OFF
# long grows each input into a stream of up to 4 MiB: long claims and long noise.
for target in decode stream long; do
    # The checked-in corpus seeds the run; what the fuzzer finds stays in build-fuzz.
    work="build-fuzz/corpus-$target"
    mkdir -p "$work"
    log="build-fuzz/$target.log"
    status=0
    "build-fuzz/fuzz/${target}_fuzz" -max_total_time="$FUZZ_SECONDS" -max_len=16384 \
        -timeout=30 -rss_limit_mb=2048 -print_final_stats=1 -dict=fuzz/binex.dict \
        -artifact_prefix="build-fuzz/$target-" "$work" "fuzz/corpus/$target" >"$log" 2>&1 ||
        status=$?
    if [[ $status -ne 0 ]]; then
        tail -n 60 "$log"
        echo "fuzz target $target found a fault (status $status); see $log" >&2
        exit 1
    fi
    grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' "$log"
done

step "Debian package: build, lintian, install, run, purge"
bash scripts/check-package.sh

step "All tests passed"
