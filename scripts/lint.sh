#!/bin/bash
# SPDX-License-Identifier: BSD-2-Clause
# Checks the formatting of every C++ source against .clang-format, and runs
# clang-tidy with .clang-tidy over the program's own sources. Both must stay
# quiet. usage: scripts/lint.sh BUILD_DIR   (a configured build: its
# compile_commands.json and generated sources are what clang-tidy reads)
set -euo pipefail
source "$(dirname "$0")/setup.sh"
korvalin_setup
cd "$KORVALIN_ROOT"
build_dir=${1:?usage: scripts/lint.sh BUILD_DIR}
status=0

mapfile -t sources < <(git ls-files '*.cpp' '*.h')
if ! clang-format --dry-run --Werror "${sources[@]}"; then
    echo "lint: clang-format would change the files above (run clang-format -i on them)" >&2
    status=1
fi

[[ -f "$build_dir/compile_commands.json" ]] ||
    { echo "lint: $build_dir/compile_commands.json is missing: configure $build_dir first" >&2; exit 1; }
log="$build_dir/clang-tidy.log"
run-clang-tidy -quiet -p "$build_dir" -j"$(nproc)" \
    "^$KORVALIN_ROOT/(acquisition|app|binex|cli|cmdline|orbits|serialcom|sim)/" >"$log" 2>&1 || true
if grep -E '(warning|error):' "$log" >&2; then
    echo "lint: clang-tidy reports the findings above (all of it in $log)" >&2
    status=1
fi
exit $status
