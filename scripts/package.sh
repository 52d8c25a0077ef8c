#!/bin/bash
# SPDX-License-Identifier: BSD-2-Clause
# Builds the Debian packages korvalin_<version>_<arch>.deb (the window) and
# korvalin-tools_<version>_<arch>.deb (korvalin-decode, korvalin-sim, the sample
# recordings) in build-pkg/ (a Release build for the prefix /usr, without tests
# and benchmarks, with Debian's hardening flags) and prints their paths on
# standard output, one a line.
set -euo pipefail
source "$(dirname "$0")/setup.sh"
korvalin_setup build
cd "$KORVALIN_ROOT"
dir=build-pkg
korvalin_use_build_dir "$dir"

# Debian's build flags: fortified sources, stack protector, read-only relocations.
CPPFLAGS=$(dpkg-buildflags --get CPPFLAGS)
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $CPPFLAGS"
LDFLAGS="$(dpkg-buildflags --get LDFLAGS) -Wl,-z,now"
export CPPFLAGS CXXFLAGS LDFLAGS
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DKORVALIN_TESTS=OFF -DKORVALIN_BENCHMARKS=OFF -DKORVALIN_FUZZ=OFF -DKORVALIN_SANITIZE= \
    -DCMAKE_CXX_FLAGS_RELEASE="-DNDEBUG" >&2
cmake --build "$dir" -j"$(nproc)" >&2
rm -f "$dir"/korvalin_*.deb "$dir"/korvalin-tools_*.deb
(cd "$dir" && cpack -G DEB >&2)
for package in korvalin korvalin-tools; do
    deb=$(ls "$dir/${package}"_*.deb)
    echo "$KORVALIN_ROOT/$deb"
done
