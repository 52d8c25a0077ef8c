#!/bin/bash
# SPDX-License-Identifier: BSD-2-Clause
# Builds and runs every test: the plain build, the lint step, AddressSanitizer
# with UndefinedBehaviorSanitizer, ThreadSanitizer for the threaded tests, the
# fuzz targets for a bounded time and the Debian package check. Every step runs,
# also after one has failed, so that one run shows all that is wrong; a step
# whose build failed skips the tests of that build. The run ends with one line
# per step and fails when any step failed.
set -uo pipefail
source "$(dirname "$0")/setup.sh"
korvalin_setup test || exit 1
cd "$KORVALIN_ROOT" || exit 1
FUZZ_SECONDS=${KORVALIN_FUZZ_SECONDS:-60}

step_names=()
step_results=()
# usage: run_step NAME COMMAND...   (records passed, failed or skipped)
run_step() {
    local name=$1
    shift
    printf '\n=== %s\n' "$name"
    local started=$SECONDS status=0
    "$@" || status=$?
    local result
    case $status in
        0) result=passed ;;
        77) result=skipped ;;
        *) result="failed (status $status)" ;;
    esac
    step_names+=("$name")
    step_results+=("$result, $((SECONDS - started)) s")
    return 0
}

build_and_test() {
    korvalin_configure_and_build build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo || return
    ctest --test-dir build-test --output-on-failure
}

lint() {
    [[ -f build-test/compile_commands.json ]] || { echo "build-test was not configured"; return 77; }
    bash scripts/lint.sh build-test
}

asan() {
    korvalin_configure_and_build build-asan -DCMAKE_BUILD_TYPE=Debug \
        -DKORVALIN_SANITIZE=address,undefined -DKORVALIN_BENCHMARKS=OFF || return
    ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build-asan --output-on-failure
}

tsan() {
    korvalin_configure_and_build build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DKORVALIN_SANITIZE=thread -DKORVALIN_BENCHMARKS=OFF || return
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
        ctest --test-dir build-tsan -L threaded --output-on-failure
}

fuzz() {
    korvalin_configure_and_build build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link \
        -DKORVALIN_SANITIZE=address,undefined -DKORVALIN_FUZZ=ON -DKORVALIN_TESTS=OFF \
        -DKORVALIN_BENCHMARKS=OFF || return
    local failed=0 target
    # long grows each input into a stream of up to 4 MiB: long claims and long noise.
    for target in decode stream long; do
        # The checked-in corpus seeds the run; what the fuzzer finds stays in build-fuzz.
        local work="build-fuzz/corpus-$target" log="build-fuzz/$target.log" status=0
        mkdir -p "$work"
        "build-fuzz/fuzz/${target}_fuzz" -max_total_time="$FUZZ_SECONDS" -max_len=16384 \
            -timeout=30 -rss_limit_mb=2048 -print_final_stats=1 -dict=fuzz/binex.dict \
            -artifact_prefix="build-fuzz/$target-" "$work" "fuzz/corpus/$target" >"$log" 2>&1 ||
            status=$?
        if [[ $status -ne 0 ]]; then
            tail -n 60 "$log"
            echo "fuzz target $target found a fault (status $status); see $log" >&2
            failed=1
            continue
        fi
        grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' "$log"
    done
    return $failed
}

package_check() {
    # The check says itself why it skipped (not root).
    [[ $(id -u) -eq 0 ]] || { bash scripts/check-package.sh; return 77; }
    bash scripts/check-package.sh
}

run_step "Build and test" build_and_test
run_step "Lint: clang-format (check only) and clang-tidy" lint
run_step "AddressSanitizer + UndefinedBehaviorSanitizer" asan
run_step "ThreadSanitizer (threaded tests)" tsan
run_step "Fuzzing, ${FUZZ_SECONDS} s per target" fuzz
run_step "Debian package: build, lintian, install, run, purge" package_check

printf '\n=== Summary\n'
failed=0
for i in "${!step_names[@]}"; do
    printf '%-55s %s\n' "${step_names[$i]}" "${step_results[$i]}"
    [[ ${step_results[$i]} == failed* ]] && failed=1
done
if [[ $failed -ne 0 ]]; then
    echo "Some steps failed."
    exit 1
fi
echo "All steps passed."
