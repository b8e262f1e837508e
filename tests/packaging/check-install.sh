#!/usr/bin/env bash
# The per-user installation: `cmake --install` into a scratch DESTDIR must put every plug-in
# and the render tool into the folders hosts search, and nothing anywhere else.
#
# usage: check-install.sh BUILD_DIR EXPECTED_PATH...
#   EXPECTED_PATH: the absolute path of an installed file, or of a bundle folder (ending in /)
#   that must hold a manifest.ttl and may hold anything else.
set -euo pipefail

build=$1; shift
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

DESTDIR="$root" cmake --install "$build" >/dev/null

status=0
for path in "$@"; do
    case "$path" in
        */) [ -f "$root${path}manifest.ttl" ] || { echo "missing: ${path}manifest.ttl" >&2; status=1; } ;;
        *)  [ -f "$root$path" ] || { echo "missing: $path" >&2; status=1; } ;;
    esac
done

# Every installed file is one of the expected ones, or inside an expected bundle.
while IFS= read -r file; do
    found=0
    for path in "$@"; do
        case "$path" in
            */) [[ "$file" == "$root$path"* ]] && found=1 ;;
            *)  [ "$root$path" = "$file" ] && found=1 ;;
        esac
    done
    if [ $found -eq 0 ]; then
        echo "unexpected: ${file#"$root"}" >&2
        status=1
    fi
done < <(find "$root" -type f)

exit $status
