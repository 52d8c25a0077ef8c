#!/bin/bash
# SPDX-License-Identifier: BSD-2-Clause
# scripts/setup.sh against a made-up dpkg database and a stand-in apt-get that
# records its runs: which package states count as present, that apt-get runs
# once per script at the most, and (as root) that build folders go back to the
# checkout's owner without following links.
# usage: setup_test.sh SOURCE_DIR
set -euo pipefail
setup=$1/scripts/setup.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# Stand-ins: apt-get logs its arguments and leaves what it installs waiting for a
# trigger, as a real run does while another package's trigger is pending; id
# answers -u with FAKE_UID.
mkdir -p "$work/bin"
cat >"$work/bin/apt-get" <<'STUB'
#!/bin/bash
echo "$*" >>"$APT_LOG"
if [[ "$1" == install && -z "${APT_INSTALLS_NOTHING:-}" ]]; then
    for pkg in "$@"; do
        [[ "$pkg" == -* || "$pkg" == install ]] && continue
        printf 'Package: %s\nStatus: install ok triggers-pending\nTriggers-Pending: /usr/share/man\n%s\n' \
            "$pkg" "$FIELDS" >>"$KORVALIN_DPKG_ADMINDIR/status"
    done
fi
STUB
cat >"$work/bin/id" <<'STUB'
#!/bin/bash
if [[ "${1:-}" == -u ]]; then echo "$FAKE_UID"; else exec /usr/bin/id "$@"; fi
STUB
chmod +x "$work/bin/apt-get" "$work/bin/id"

# The fields dpkg wants of every package.
export FIELDS=$'Maintainer: nobody <nobody@example.org>\nArchitecture: all\nVersion: 1\nDescription: stand-in\n'
# usage: status_entry PACKAGE STATUS
status_entry() {
    local triggers=
    case $2 in
        *triggers-pending) triggers=$'Triggers-Pending: /usr/share/man\n' ;;
        *triggers-awaited) triggers=$'Triggers-Awaited: trigger-holder\n' ;;
    esac
    printf 'Package: %s\nStatus: %s\n%s%s\n' "$1" "$2" "$triggers" "$FIELDS"
}

# usage: make_status STATE_OF_THE_REST [PACKAGE=STATE...]: every package of the
# test set in STATE_OF_THE_REST, those named in their own state ("absent": no entry).
make_status() {
    local rest=$1
    shift
    export KORVALIN_DPKG_ADMINDIR=$work/dpkg
    rm -rf "$KORVALIN_DPKG_ADMINDIR"
    mkdir -p "$KORVALIN_DPKG_ADMINDIR/info" "$KORVALIN_DPKG_ADMINDIR/updates"
    # The package whose trigger the ones in triggers-awaited wait for.
    status_entry trigger-holder "install ok triggers-pending" >"$KORVALIN_DPKG_ADMINDIR/status"
    local -A state
    local pair pkg
    for pair in "$@"; do
        state[${pair%%=*}]=${pair#*=}
    done
    # shellcheck source=/dev/null
    for pkg in $(source "$setup" && echo "${KORVALIN_TEST_PACKAGES[@]}"); do
        local status=${state[$pkg]:-$rest}
        [[ "$status" == absent ]] && continue
        status_entry "$pkg" "$status" >>"$KORVALIN_DPKG_ADMINDIR/status"
    done
}

# usage: run_setup UID SCRIPT: runs SCRIPT after sourcing setup.sh; sets out, status
run_setup() {
    export APT_LOG=$work/apt.log
    : >"$APT_LOG"
    status=0
    out=$(FAKE_UID=$1 PATH="$work/bin:$PATH" KORVALIN_APT_RAN='' \
        bash -c "source '$setup'; $2" 2>&1) || status=$?
}

# Usable states count as present: no apt-get run, for the build set and the test set.
for usable in "install ok installed" "install ok triggers-pending" \
    "install ok triggers-awaited" "hold ok installed"; do
    for set in build test; do
        make_status "$usable"
        run_setup 0 "korvalin_setup $set"
        [[ $status -eq 0 && ! -s "$APT_LOG" ]] ||
            fail "'$usable', $set set: status $status, apt-get ran: $(cat "$APT_LOG")"
    done
done

# Unusable states are missing: one apt-get run installs exactly that package.
for unusable in absent "deinstall ok config-files" "install ok unpacked" \
    "install ok half-configured" "install reinstreq half-installed" "purge ok not-installed"; do
    make_status "install ok installed" "qt6-base-dev=$unusable"
    run_setup 0 "korvalin_setup build"
    [[ $status -eq 0 && "$(cat "$APT_LOG")" == $'update -q\ninstall -y -q --no-install-recommends qt6-base-dev' ]] ||
        fail "qt6-base-dev '$unusable': status $status, apt-get ran: $(cat "$APT_LOG")"
done

# The build set does not ask for the tests' packages.
make_status "install ok installed" libgtest-dev=absent clang-tidy=absent
run_setup 0 "korvalin_setup build"
[[ $status -eq 0 && ! -s "$APT_LOG" ]] || fail "the build set wants a test package: $(cat "$APT_LOG")"
run_setup 0 "korvalin_setup build lintian"
[[ $status -eq 0 && ! -s "$APT_LOG" ]] || fail "build + lintian wants a test package: $(cat "$APT_LOG")"

# Not root: names what is missing and how to install it, without apt-get.
make_status "install ok installed" cmake=absent rtklib="deinstall ok config-files"
run_setup 1000 "korvalin_setup test"
[[ $status -eq 1 && ! -s "$APT_LOG" && "$out" == *"Missing Debian packages: cmake rtklib"* &&
    "$out" == *"sudo apt-get install cmake rtklib"* ]] ||
    fail "not root: status $status, output '$out', apt-get ran: $(cat "$APT_LOG")"

# One apt-get run per script, child scripts included, though what it installed
# still waits for a trigger.
make_status "install ok installed" cmake=absent lintian=absent
run_setup 0 "korvalin_setup test; korvalin_setup build; bash -c \"source '$setup'; korvalin_setup test\""
[[ $status -eq 0 && $(grep -c '^install' "$APT_LOG") -eq 1 ]] ||
    fail "setup run thrice: status $status, apt-get ran: $(cat "$APT_LOG")"
# When apt-get leaves a package missing, a second set-up fails instead of running it again.
make_status "install ok installed" cmake=absent
APT_INSTALLS_NOTHING=1 run_setup 0 "korvalin_setup build; korvalin_setup build"
[[ $status -eq 1 && $(grep -c '^install' "$APT_LOG") -eq 1 &&
    "$out" == *"still missing after apt-get ran: cmake"* ]] ||
    fail "apt-get without effect: status $status, output '$out', apt-get ran: $(cat "$APT_LOG")"

# Root in another user's checkout: the build folders go back to that user, at
# once and for what the script writes later; links are not followed.
if [[ $(/usr/bin/id -u) -eq 0 ]]; then
    checkout=$work/checkout
    mkdir -p "$checkout/scripts" "$work/outside"
    cp "$setup" "$checkout/scripts/"
    touch "$work/outside/file"
    chown 65534:65534 "$checkout"
    cat >"$checkout/scripts/build.sh" <<'SCRIPT'
set -euo pipefail
source "$(dirname "$0")/setup.sh"
korvalin_use_build_dir build
mkdir -p "$KORVALIN_ROOT/build/sub"
ln -s "$KORVALIN_ROOT/../outside/file" "$KORVALIN_ROOT/build/sub/link"
korvalin_hand_back
touch "$KORVALIN_ROOT/build/later"
korvalin_use_build_dir linked
ln -s "$KORVALIN_ROOT/../outside" "$KORVALIN_ROOT/linked"
SCRIPT
    bash "$checkout/scripts/build.sh" || fail "build.sh exited with $?"
    for file in build build/sub build/sub/link build/later linked; do
        owner=$(stat -c '%u:%g' "$checkout/$file")
        [[ "$owner" == 65534:65534 || ("$file" == linked && "$owner" == 0:*) ]] ||
            fail "$file belongs to $owner"
    done
    for file in "$work/outside" "$work/outside/file"; do
        [[ "$(stat -c '%u' "$file")" == 0 ]] || fail "a link was followed to $file"
    done
    # Root's own checkout stays as it is.
    rm -rf "${checkout:?}/build" "$checkout/linked"
    chown 0:0 "$checkout"
    bash "$checkout/scripts/build.sh" 2>/dev/null || true
    [[ "$(stat -c '%u' "$checkout/build/later")" == 0 ]] || fail "root's own checkout changed hands"
else
    echo "handing back build folders: skipped, needs root"
fi

if [[ $failures -ne 0 ]]; then
    echo "$failures failures" >&2
    exit 1
fi
echo "setup.sh: all cases passed"
