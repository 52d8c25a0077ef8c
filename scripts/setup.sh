#!/bin/bash
# Installs the Debian packages Korvalin needs to build and test (as root), or
# says which are missing. Sourced by the other scripts; each of them builds in a
# folder of its own with its own options, and every set-up message goes to
# standard error, so that a script's standard output is its result alone.
set -euo pipefail

KORVALIN_PACKAGES=(
    build-essential cmake ninja-build pkg-config
    clang libclang-rt-14-dev clang-format clang-tidy
    libgtest-dev libgmock-dev googletest libbenchmark-dev
    qt6-base-dev xvfb xauth fonts-dejavu-core
    rtklib
    dpkg-dev file lintian man-db
)

korvalin_missing_packages() {
    local pkg
    for pkg in "${KORVALIN_PACKAGES[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
            echo "$pkg"
        fi
    done
}

korvalin_setup() {
    local missing
    missing=$(korvalin_missing_packages | tr '\n' ' ')
    if [[ -z "${missing// /}" ]]; then
        return 0
    fi
    if [[ $(id -u) -ne 0 ]]; then
        echo "Missing Debian packages: $missing" >&2
        echo "Run this script as root (or: sudo apt-get install $missing)." >&2
        exit 1
    fi
    echo "Installing Debian packages: $missing"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q
    # shellcheck disable=SC2086
    apt-get install -y -q --no-install-recommends $missing
} >&2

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
    cmake -S "$KORVALIN_ROOT" -B "$KORVALIN_ROOT/$dir" -G Ninja "${configure[@]}" >&2
    cmake --build "$KORVALIN_ROOT/$dir" -j"$(nproc)" "$@" >&2
}

KORVALIN_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
