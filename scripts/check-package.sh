#!/bin/bash
# SPDX-License-Identifier: BSD-2-Clause
# Builds the Debian packages korvalin and korvalin-tools, inspects them with
# lintian, installs them with apt-get, runs the installed programs on the
# installed sample, finds the manual pages, then purges both packages and checks
# that nothing of them remains. Installing needs root: run otherwise, it says
# that it skipped the check and why.
set -euo pipefail
if [[ $(id -u) -ne 0 ]]; then
    echo "package check skipped: installing and removing the Debian packages needs root" \
        "(running as $(id -un))"
    exit 0
fi
source "$(dirname "$0")/setup.sh"
korvalin_setup build lintian man-db python3-jsonschema
cd "$KORVALIN_ROOT"

fail() {
    echo "package check: $*" >&2
    exit 1
}
# The arrival time differs from run to run.
mask_time() {
    sed -E 's/^(Timestamp \(added by Korvalin\): )[0-9]+:[0-9]+:[0-9]+\.[0-9]{3}$/\1H:M:S.mmm/'
}
packages=(korvalin korvalin-tools)

mapfile -t debs < <(scripts/package.sh)
[[ ${#debs[@]} -eq 2 ]] || fail "package.sh made ${#debs[@]} packages, not 2: ${debs[*]}"
declare -A deb
arch=$(dpkg --print-architecture)
project_version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build-pkg/CMakeCache.txt)
version=$project_version
for i in 0 1; do
    package=${packages[$i]}
    deb[$package]=${debs[$i]}
    [[ "$(dpkg-deb -f "${deb[$package]}" Package)" == "$package" ]] ||
        fail "${deb[$package]} is not the package $package"
    [[ "$(dpkg-deb -f "${deb[$package]}" Version)" == "$project_version" ]] ||
        fail "$package's version is not the project version $project_version"
    [[ "$(basename "${deb[$package]}")" == "${package}_${version}_$arch.deb" ]] ||
        fail "unexpected package name $(basename "${deb[$package]}")"
    echo "built ${deb[$package]}"
done

# Pedantic: only notes that are overridden, each with its reason, may remain.
echo "lintian:"
lintian --pedantic --fail-on error,warning,info,pedantic "${debs[@]}" ||
    fail "lintian reports tags"

# What each package must hold, and the libraries it must depend on.
must_hold() {
    local package=$1 contents file
    shift
    contents=$(dpkg-deb -c "${deb[$package]}" | awk '{print $6}')
    for file in "$@" usr/share/doc/$package/README.md usr/share/doc/$package/CHANGELOG.md \
        usr/share/doc/$package/copyright usr/share/doc/$package/changelog.gz; do
        grep -qx "\./$file" <<<"$contents" || fail "$file is not in $package"
    done
}
must_hold korvalin usr/bin/korvalin usr/share/applications/korvalin.desktop \
    usr/share/icons/hicolor/48x48/apps/korvalin.png usr/share/man/man1/korvalin.1.gz \
    usr/share/mime/packages/korvalin.xml
samples=(samples/*.bnx)
must_hold korvalin-tools usr/bin/korvalin-decode usr/bin/korvalin-sim \
    usr/share/man/man1/korvalin-decode.1.gz usr/share/man/man1/korvalin-sim.1.gz \
    "${samples[@]/#/usr/share/korvalin/}" usr/share/korvalin/korvalin-record.schema.json
if dpkg-deb -c "${deb[korvalin]}" | grep -q 'usr/bin/korvalin-'; then
    fail "korvalin holds a program of korvalin-tools"
fi
has_dependency() { [[ "$1" == *"$2 "* || "$1" == *"$2," || "$1" == *"$2" ]]; }
depends=$(dpkg-deb -f "${deb[korvalin]}" Depends)
for lib in libc6 libstdc++6 libqt6widgets6; do
    has_dependency "$depends" "$lib" || fail "korvalin's Depends lacks $lib: $depends"
done
recommends=$(dpkg-deb -f "${deb[korvalin]}" Recommends)
[[ "$recommends" == "korvalin-tools (= $version)" ]] ||
    fail "korvalin recommends '$recommends', not korvalin-tools (= $version)"
depends=$(dpkg-deb -f "${deb[korvalin-tools]}" Depends)
for lib in libc6 libstdc++6; do
    has_dependency "$depends" "$lib" || fail "korvalin-tools' Depends lacks $lib: $depends"
done
[[ "$depends" != *libqt* ]] || fail "korvalin-tools depends on Qt: $depends"
echo "korvalin-tools depends on: $depends"

# dpkg's state of a package: empty or ending in not-installed when it is gone.
package_state() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null || true; }
gone() {
    local state
    state=$(package_state "$1")
    [[ -z "$state" || "$state" == *not-installed ]]
}
export DEBIAN_FRONTEND=noninteractive
for package in "${packages[@]}"; do
    if ! gone "$package"; then
        echo "removing the $package package a previous run left installed"
        apt-get purge -y -q "$package" >/dev/null
    fi
done
# Minimal images tell dpkg to leave out manual pages; ours are installed all the same.
apt-get install -y -q -o Dpkg::Options::=--path-include='/usr/share/man/man1/korvalin*' \
    "${debs[@]}"

[[ "$(/usr/bin/korvalin-decode --version)" == "korvalin-decode $version" ]] ||
    fail "korvalin-decode --version says '$(/usr/bin/korvalin-decode --version)'"
[[ "$(/usr/bin/korvalin-sim --version)" == "korvalin-sim $version" ]] ||
    fail "korvalin-sim --version says '$(/usr/bin/korvalin-sim --version)'"

# The installed decoder gives what the freshly built one gives on the installed sample.
sample=/usr/share/korvalin/samples/station-le.bnx
cmp -s "$sample" samples/station-le.bnx || fail "$sample is not samples/station-le.bnx"
installed_out=$(mktemp)
built_out=$(mktemp)
trap 'rm -f "$installed_out" "$built_out"' EXIT
status=0
/usr/bin/korvalin-decode "$sample" >"$installed_out" || status=$?
[[ $status -eq 0 ]] || fail "the installed korvalin-decode exited with $status on $sample"
build-pkg/cli/korvalin-decode samples/station-le.bnx >"$built_out"
grep -q "crc/checkum ok" "$installed_out" || fail "no verified record in the decoded sample"
! grep -q "error" "$installed_out" || fail "the decoded sample holds an error line"
cmp -s <(mask_time <"$installed_out") <(mask_time <"$built_out") ||
    fail "the installed and the built korvalin-decode differ on the sample"
echo "the installed korvalin-decode decodes $sample: $(wc -l <"$installed_out") lines"
# Its JSON Lines follow the installed schema.
/usr/bin/korvalin-decode --json "$sample" | python3 -c '
import json, sys, jsonschema
validator = jsonschema.Draft202012Validator(json.load(open(sys.argv[1])))
for line in sys.stdin:
    validator.validate(json.loads(line))
' /usr/share/korvalin/korvalin-record.schema.json ||
    fail "the installed korvalin-decode --json does not follow the installed schema"

# The desktop's MIME database learns *.bnx where it is kept up to date.
binex_mime=/usr/share/mime/application/x-binex.xml
if command -v update-mime-database >/dev/null; then
    [[ -e "$binex_mime" ]] || fail "the MIME database lacks application/x-binex"
fi

for name in korvalin korvalin-decode korvalin-sim; do
    page=$(man -w "$name") || fail "man -w $name finds no page"
    [[ "$page" == "/usr/share/man/man1/$name.1.gz" ]] ||
        fail "man -w $name finds $page, not the package's page"
    echo "man -w $name: $page"
done

# Purging leaves no file, no folder of its own and no trace in dpkg.
files=()
for package in "${packages[@]}"; do
    mapfile -t -O "${#files[@]}" files < <(dpkg -L "$package")
done
apt-get purge -y -q "${packages[@]}"
for package in "${packages[@]}"; do
    if dpkg -L "$package" >/dev/null 2>&1; then
        fail "dpkg still lists $package's files after the purge"
    fi
    gone "$package" || fail "dpkg's state of $package is '$(package_state "$package")'"
done
for file in "${files[@]}"; do
    if [[ -e "$file" && ! -d "$file" ]]; then
        fail "$file remains after the purge"
    fi
    case $file in
        /usr/share/doc/korvalin* | /usr/share/korvalin*)
            [[ ! -e "$file" ]] || fail "$file remains after the purge"
            ;;
    esac
done
[[ ! -e "$binex_mime" ]] || fail "$binex_mime remains after the purge"
echo "package check passed: korvalin and korvalin-tools $version built, installed, run and purged"
