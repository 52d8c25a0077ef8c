#!/bin/bash
# Builds the Debian package, inspects it with lintian, installs it with apt-get,
# runs the installed programs, finds the manual page, then purges the package
# and checks that nothing of it remains. Installing needs root: run otherwise,
# it says that it skipped the check and why.
set -euo pipefail
if [[ $(id -u) -ne 0 ]]; then
    echo "package check skipped: installing and removing the Debian package needs root" \
        "(running as $(id -un))"
    exit 0
fi
source "$(dirname "$0")/setup.sh"
korvalin_setup
cd "$KORVALIN_ROOT"

fail() {
    echo "package check: $*" >&2
    exit 1
}
# The arrival time differs from run to run.
mask_time() {
    sed -E 's/^(Timestamp \(added by Korvalin\): )[0-9]+:[0-9]+:[0-9]+\.[0-9]{3}$/\1H:M:S.mmm/'
}

deb=$(scripts/package.sh)
version=$(dpkg-deb -f "$deb" Version)
project_version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build-pkg/CMakeCache.txt)
[[ "$version" == "$project_version" ]] ||
    fail "package version $version is not the project version $project_version"
[[ "$(basename "$deb")" == "korvalin_${version}_$(dpkg --print-architecture).deb" ]] ||
    fail "unexpected package name $(basename "$deb")"
echo "built $deb"

echo "lintian:"
lintian --fail-on error "$deb" ||
    fail "lintian reports errors"

# What the package must hold, and the libraries it must depend on.
contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for file in usr/bin/korvalin usr/bin/korvalin-decode usr/bin/korvalin-sim \
    usr/share/applications/korvalin.desktop usr/share/icons/hicolor/48x48/apps/korvalin.png \
    usr/share/man/man1/korvalin.1.gz usr/share/man/man1/korvalin-decode.1.gz \
    usr/share/man/man1/korvalin-sim.1.gz usr/share/doc/korvalin/README.md \
    usr/share/doc/korvalin/CHANGELOG.md usr/share/doc/korvalin/copyright \
    usr/share/doc/korvalin/changelog.gz; do
    grep -qx "\./$file" <<<"$contents" || fail "$file is not in the package"
done
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libstdc++6 libqt6widgets6; do
    [[ "$depends" == *"$lib "* || "$depends" == *"$lib," ]] ||
        fail "Depends lacks $lib: $depends"
done

# dpkg's state of korvalin: empty or ending in not-installed when it is gone.
korvalin_state() { dpkg-query -W -f='${Status}' korvalin 2>/dev/null || true; }
export DEBIAN_FRONTEND=noninteractive
state=$(korvalin_state)
if [[ -n "$state" && "$state" != *not-installed ]]; then
    echo "removing the korvalin package a previous run left installed"
    apt-get purge -y -q korvalin >/dev/null
fi
# Minimal images tell dpkg to leave out manual pages; ours are installed all the same.
apt-get install -y -q -o Dpkg::Options::=--path-include='/usr/share/man/man1/korvalin*' "$deb"

[[ "$(/usr/bin/korvalin-decode --version)" == "korvalin-decode $version" ]] ||
    fail "korvalin-decode --version says '$(/usr/bin/korvalin-decode --version)'"
[[ "$(/usr/bin/korvalin-sim --version)" == "korvalin-sim $version" ]] ||
    fail "korvalin-sim --version says '$(/usr/bin/korvalin-sim --version)'"

# The installed decoder gives what the freshly built one gives on the sample.
installed_out=$(mktemp)
built_out=$(mktemp)
trap 'rm -f "$installed_out" "$built_out"' EXIT
status=0
/usr/bin/korvalin-decode samples/station-le.bnx >"$installed_out" || status=$?
[[ $status -eq 0 ]] || fail "the installed korvalin-decode exited with $status on the sample"
build-pkg/cli/korvalin-decode samples/station-le.bnx >"$built_out"
grep -q "crc/checkum ok" "$installed_out" || fail "no verified record in the decoded sample"
! grep -q "error" "$installed_out" || fail "the decoded sample holds an error line"
cmp -s <(mask_time <"$installed_out") <(mask_time <"$built_out") ||
    fail "the installed and the built korvalin-decode differ on the sample"
echo "the installed korvalin-decode decodes the sample: $(wc -l <"$installed_out") lines"

page=$(man -w korvalin-decode) || fail "man -w korvalin-decode finds no page"
[[ "$page" == /usr/share/man/man1/korvalin-decode.1.gz ]] ||
    fail "man -w korvalin-decode finds $page, not the package's page"
echo "man -w korvalin-decode: $page"

# Purging leaves no file, no folder of its own and no trace in dpkg.
mapfile -t files < <(dpkg -L korvalin)
apt-get purge -y -q korvalin
if dpkg -L korvalin >/dev/null 2>&1; then
    fail "dpkg still lists korvalin's files after the purge"
fi
state=$(korvalin_state)
[[ -z "$state" || "$state" == *not-installed ]] || fail "dpkg's state of korvalin is '$state'"
for file in "${files[@]}"; do
    if [[ -e "$file" && ! -d "$file" ]] || [[ "$file" == /usr/share/doc/korvalin && -e "$file" ]]; then
        fail "$file remains after the purge"
    fi
done
echo "package check passed: korvalin $version built, installed, run and purged"
