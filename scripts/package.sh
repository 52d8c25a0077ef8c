#!/bin/bash
# Builds the Debian package korvalin_<version>_<arch>.deb in build-pkg/ (a
# Release build for the prefix /usr, without tests and benchmarks, with
# Debian's hardening flags) and prints its path on standard output.
set -euo pipefail
source "$(dirname "$0")/setup.sh"
korvalin_setup >&2
cd "$KORVALIN_ROOT"
dir=build-pkg

# Debian's build flags: fortified sources, stack protector, read-only relocations.
export CPPFLAGS="$(dpkg-buildflags --get CPPFLAGS)"
export CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $CPPFLAGS"
export LDFLAGS="$(dpkg-buildflags --get LDFLAGS) -Wl,-z,now"
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DKORVALIN_TESTS=OFF -DKORVALIN_BENCHMARKS=OFF -DKORVALIN_FUZZ=OFF -DKORVALIN_SANITIZE= \
    -DCMAKE_CXX_FLAGS_RELEASE="-DNDEBUG" >&2
cmake --build "$dir" -j"$(nproc)" >&2
rm -f "$dir"/korvalin_*.deb
(cd "$dir" && cpack -G DEB >&2)
deb=$(ls "$dir"/korvalin_*.deb)
echo "$KORVALIN_ROOT/$deb"
