#!/usr/bin/env bash
# The Debian package: `cpack -G DEB` on the build folder (written to a scratch folder) must hold
# the plug-ins and the render tool in the system folders, no per-user path, the package's
# name, version and architecture, and no test-only code: JUCE's VST 2 host (built on a GPL
# interface header for the tests alone) must not be in any program or plug-in it ships.
#
# usage: check-deb.sh BUILD_DIR VERSION EXPECTED_ENTRY...   (entries as dpkg-deb -c lists them)
set -euo pipefail

build=$1; version=$2; shift 2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

(cd "$build" && cpack -G DEB -B "$out" >"$out/cpack.log" 2>&1) || { cat "$out/cpack.log" >&2; exit 1; }
deb=$(ls "$out"/*.deb)

status=0
listing=$(dpkg-deb -c "$deb" | awk '{ print $6 }')

for entry in "$@"; do
    if ! grep -qxF "$entry" <<<"$listing"; then
        echo "not in the package: $entry" >&2
        status=1
    fi
done

if grep -E '^\./(home|root)/' <<<"$listing" >&2; then
    echo "a per-user folder went into the package" >&2
    status=1
fi

check_field() {
    local value
    value=$(dpkg-deb -f "$deb" "$1")
    if [ "$value" != "$2" ]; then
        echo "$1 is '$value', not '$2'" >&2
        status=1
    fi
}
# JUCE's VST 2 host announces every load with this text; our own VST 2 host does not.
mkdir "$out/files"
dpkg-deb -x "$deb" "$out/files"
if grep -rlF "Attempting to load VST:" "$out/files" >&2; then
    echo "JUCE's VST 2 host went into the package" >&2
    status=1
fi

check_field Package murvo
check_field Version "$version"
check_field Architecture "$(dpkg --print-architecture)"

exit $status
