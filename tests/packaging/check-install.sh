#!/usr/bin/env bash
# The per-user installation: `cmake --install` into a scratch DESTDIR must put every plug-in
# and the render tool into the folders hosts search, and nothing anywhere else.
#
# usage: check-install.sh BUILD_DIR EXPECTED_PATH...   (absolute paths of the installed files)
set -euo pipefail

build=$1; shift
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

DESTDIR="$root" cmake --install "$build" >/dev/null

status=0
for path in "$@"; do
    if [ ! -f "$root$path" ]; then
        echo "missing: $path" >&2
        status=1
    fi
done

# Every installed file is one of the expected ones.
while IFS= read -r file; do
    found=0
    for path in "$@"; do [ "$root$path" = "$file" ] && found=1; done
    if [ $found -eq 0 ]; then
        echo "unexpected: ${file#"$root"}" >&2
        status=1
    fi
done < <(find "$root" -type f)

exit $status
