#!/bin/bash
# SPDX-License-Identifier: BSD-2-Clause
# Installs the Debian packages Korvalin needs (as root), or says which are
# missing. Sourced by the other scripts; each of them builds in a folder of its
# own with its own options, and every set-up message goes to standard error, so
# that a script's standard output is its result alone.
#
# KORVALIN_DPKG_ADMINDIR names another dpkg database to check against (the
# set-up test uses a made-up one).
set -euo pipefail

# What building the programs and the Debian packages needs.
KORVALIN_BUILD_PACKAGES=(
    build-essential cmake ninja-build pkg-config qt6-base-dev
    dpkg-dev file
)
# What the tests, the lint step, the sanitizer and fuzz builds and the package
# check need besides.
KORVALIN_TEST_PACKAGES=(
    "${KORVALIN_BUILD_PACKAGES[@]}"
    clang libclang-rt-14-dev clang-format clang-tidy
    libgtest-dev libgmock-dev googletest libbenchmark-dev
    xvfb xauth fonts-dejavu-core
    rtklib librtklib-dev python3-jsonschema
    lintian man-db
)

# usage: korvalin_missing_packages PACKAGE...
# Prints the packages dpkg does not hold in a usable state. One that waits only
# for a trigger (triggers-pending, triggers-awaited) is usable, and so is one on hold.
korvalin_missing_packages() {
    local admindir=()
    [[ -n "${KORVALIN_DPKG_ADMINDIR:-}" ]] && admindir=(--admindir="$KORVALIN_DPKG_ADMINDIR")
    local usable
    # A package of two architectures has a line for each; one usable line is enough.
    usable=$(dpkg-query "${admindir[@]}" -W -f='${Package} ${Status}\n' "$@" 2>/dev/null |
        awk '$2 ~ /^(install|hold)$/ && $3 == "ok" &&
             $4 ~ /^(installed|triggers-pending|triggers-awaited)$/ { print $1 }' || true)
    local pkg
    for pkg in "$@"; do
        grep -qxF "$pkg" <<<"$usable" || echo "$pkg"
    done
}

# usage: korvalin_setup [build|test] [PACKAGE...]
# Installs the build set or the test set (the default), and any package named
# besides, with one apt-get run at the most per script, child scripts included.
korvalin_setup() {
    local set=test
    if [[ $# -gt 0 ]]; then
        set=$1
        shift
    fi
    local wanted
    case $set in
        build) wanted=("${KORVALIN_BUILD_PACKAGES[@]}" "$@") ;;
        test) wanted=("${KORVALIN_TEST_PACKAGES[@]}" "$@") ;;
        *)
            echo "korvalin_setup: unknown package set '$set' (build or test)"
            exit 2
            ;;
    esac
    local missing
    missing=$(korvalin_missing_packages "${wanted[@]}" | tr '\n' ' ')
    missing=${missing% }
    if [[ -z "$missing" ]]; then
        return 0
    fi
    if [[ $(id -u) -ne 0 ]]; then
        echo "Missing Debian packages: $missing"
        echo "Run this script as root (or: sudo apt-get install $missing)."
        exit 1
    fi
    if [[ -n "${KORVALIN_APT_RAN:-}" ]]; then
        echo "Debian packages still missing after apt-get ran: $missing"
        exit 1
    fi
    export KORVALIN_APT_RAN=1
    echo "Installing Debian packages: $missing"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q
    # shellcheck disable=SC2086
    apt-get install -y -q --no-install-recommends $missing
} >&2

# Build folders of this script, handed to the checkout's owner when it ends.
KORVALIN_BUILD_DIRS=()

# usage: korvalin_hand_back
# Run as root in a checkout of another user (sudo, or a root shell), gives the
# build folders this script used back to the owner of the checkout, so that the
# user's own later runs can write them. Links are changed, never followed.
korvalin_hand_back() {
    [[ $(id -u) -eq 0 ]] || return 0
    local owner
    owner=$(stat -c '%u:%g' "$KORVALIN_ROOT")
    [[ "$owner" == 0:* ]] && return 0
    local dir path
    for dir in "${KORVALIN_BUILD_DIRS[@]}"; do
        path=$KORVALIN_ROOT/$dir
        if [[ -d "$path" && ! -L "$path" ]]; then
            chown -R -h -P "$owner" "$path"
        fi
    done
}

# usage: korvalin_use_build_dir DIR   (relative to the checkout)
korvalin_use_build_dir() {
    local dir
    for dir in "${KORVALIN_BUILD_DIRS[@]}"; do
        [[ "$dir" == "$1" ]] && return 0
    done
    KORVALIN_BUILD_DIRS+=("$1")
    trap korvalin_hand_back EXIT
}

# usage: korvalin_configure_and_build DIR [CMAKE OPTIONS...] [-- BUILD OPTIONS...]
korvalin_configure_and_build() {
    local dir=$1
    shift
    local configure=()
    while [[ $# -gt 0 && "$1" != "--" ]]; do
        configure+=("$1")
        shift
    done
    [[ $# -gt 0 ]] && shift
    korvalin_use_build_dir "$dir"
    local status=0
    cmake -S "$KORVALIN_ROOT" -B "$KORVALIN_ROOT/$dir" -G Ninja "${configure[@]}" >&2 &&
        cmake --build "$KORVALIN_ROOT/$dir" -j"$(nproc)" "$@" >&2 || status=$?
    # At once as well: a script may exec its program, which skips the exit trap.
    korvalin_hand_back
    return $status
}

KORVALIN_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
