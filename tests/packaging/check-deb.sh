#!/usr/bin/env bash
# The Debian package: `cpack -G DEB` on the build folder (written to a scratch folder) must hold
# the plug-ins and the render tool in the system folders, no per-user path, the package's
# name, version and architecture, and no test-only code: JUCE's VST 2 host (built on a GPL
# interface header for the tests alone) must not be in any program or plug-in it ships.
# lintian, Debian's package checker, must find no error and no warning; the changelog's newest
# entry must be this version, and the manual pages of murvo-render and murvo-speakers must
# list the options the packaged programs list in their --help; the packaged murvo-render finds
# the packaged plug-in by itself.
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

# Debian's own package checker: no error and no warning.
if ! lintian_report=$(lintian --fail-on error,warning --tag-display-limit 0 "$deb" 2>&1); then
    echo "lintian: $lintian_report" >&2
    status=1
fi

# The changelog's newest entry is this version.
changelog_version=$(gzip -dc "$out/files/usr/share/doc/murvo/changelog.gz" | dpkg-parsechangelog -l - -S Version || true)
if [ "$changelog_version" != "$version" ]; then
    echo "the changelog's newest entry is $changelog_version, not $version" >&2
    status=1
fi

# Each program's manual page lists the options the packaged program itself lists (--help),
# and --help.
options() { grep -oE -- '--[a-z][a-z-]*' | grep -vx -- --help | sort -u || true; }
for program in murvo-render murvo-speakers; do
    tool_options=$("$out/files/usr/bin/$program" --help | options)
    page=$(gzip -dc "$out/files/usr/share/man/man1/$program.1.gz" || true)
    page_options=$(sed 's/\\-/-/g' <<<"$page" | options)
    if ! grep -qF '\-\-help' <<<"$page"; then
        echo "the manual page of $program does not point to --help" >&2
        status=1
    fi
    if [ "$tool_options" != "$page_options" ]; then
        echo "$program --help and its manual page list different options:" >&2
        diff <(echo "$tool_options") <(echo "$page_options") >&2 || true
        status=1
    fi
done

# The packaged murvo-render renders through the packaged plug-in when given none: its demo
# works from the unpacked tree, and fails once that copy of Murvo.so is broken (the plug-in in
# this build folder, which the tool was built beside, must not be what it falls back to).
packaged_tool=$out/files/usr/bin/murvo-render
packaged_plugin=$out/files/usr/lib/vst/Murvo.so
if ! "$packaged_tool" --demo "$out/demo" >"$out/demo.log" 2>&1; then
    echo "the packaged murvo-render could not render its demo:" >&2
    cat "$out/demo.log" >&2
    status=1
fi
: >"$packaged_plugin"
if "$packaged_tool" --demo "$out/demo-broken" >"$out/demo-broken.log" 2>&1; then
    echo "the packaged murvo-render rendered with the packaged plug-in emptied: it used another copy" >&2
    status=1
elif ! grep -qF "$packaged_plugin" "$out/demo-broken.log"; then
    echo "the packaged murvo-render's error does not name the plug-in it tried:" >&2
    cat "$out/demo-broken.log" >&2
    status=1
fi

check_field Package murvo
check_field Version "$version"
check_field Architecture "$(dpkg --print-architecture)"

# The dependencies: those dpkg-shlibdeps finds in the binaries and those JUCE opens at run time.
depends=$(dpkg-deb -f "$deb" Depends)
names=$(tr ',' '\n' <<<"$depends" | awk '{ print $1 }')
for library in libc6 libstdc++6 libfreetype6 libx11-6; do
    grep -qxF "$library" <<<"$names" || { echo "Depends lacks $library: $depends" >&2; status=1; }
done

exit $status
