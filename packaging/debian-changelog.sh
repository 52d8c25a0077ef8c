#!/bin/sh
# SPDX-License-Identifier: BSD-2-Clause
# Writes the Debian changelog (compressed, as /usr/share/doc/korvalin/changelog.gz)
# from CHANGELOG.md's entry for VERSION, whose heading is "## VERSION - YYYY-MM-DD".
# usage: debian-changelog.sh VERSION MAINTAINER CHANGELOG.md OUTPUT.gz
set -eu
version=$1
maintainer=$2
changelog=$3
output=$4

heading=$(grep -E "^## $(printf '%s' "$version" | sed 's/\./\\./g') - [0-9]{4}-[0-9]{2}-[0-9]{2}\$" \
    "$changelog" || true)
if [ -z "$heading" ]; then
    echo "debian-changelog.sh: $changelog has no heading \"## $version - YYYY-MM-DD\"" >&2
    exit 1
fi
day=${heading##* }
stamp=$(LC_ALL=C date -u -d "$day" '+%a, %d %b %Y %H:%M:%S +0000')

{
    printf 'korvalin (%s) unstable; urgency=medium\n\n' "$version"
    # The entry's items: "- " starts one, indented lines continue it; code marks go.
    awk -v heading="$heading" '
        $0 == heading { inside = 1; next }
        inside && /^## / { exit }
        inside && /^- / { sub(/^- /, "  * "); gsub(/`/, ""); print; next }
        inside && /^  +[^ ]/ { sub(/^ +/, "    "); gsub(/`/, ""); print }
    ' "$changelog"
    printf '\n -- %s  %s\n' "$maintainer" "$stamp"
} | gzip -9 -n >"$output"
