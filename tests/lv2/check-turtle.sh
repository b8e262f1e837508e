#!/usr/bin/env bash
# Murvo.lv2's Turtle, read by tools that are not ours:
#   lv2_validate  (sord_validate with the installed LV2 schemas) finds no error;
#   sordi         parses it, and the statements hosts rely on are there: the UI's binary as
#                 lv2:binary (ui:binary is deprecated), the features it can use when offered
#                 (options, urid:map) and the option it reads (ui:scaleFactor);
#   lv2info       (lilv) reads the version, and where a copy published with release 1.1.1's
#                 numbers (minor 1, micro 1) is installed too, keeps this build's, whichever
#                 copy it finds first.
#
# usage: check-turtle.sh BUNDLE_DIR LV2_VERSION   (LV2_VERSION as lilv prints it: minor.micro)
set -euo pipefail

bundle=$(cd "$1" && pwd) version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
fail() { echo "$*" >&2; status=1; }

if ! report=$(lv2_validate "$bundle/manifest.ttl" "$bundle/murvo.ttl" 2>&1) \
        || ! grep -q "^Found 0 errors" <<<"$report"; then
    fail "lv2_validate: $report"
fi

# Every statement of both files, as N-Triples.
for ttl in manifest.ttl murvo.ttl; do
    sordi -i turtle -o ntriples "$bundle/$ttl" "file://$bundle/" >> "$work/all.nt" 2>"$work/sordi.log" || { cat "$work/sordi.log" >&2; exit 1; }
done

ui='<urn:razudozo:murvo:ui>'
lv2='http://lv2plug.in/ns/lv2core#' opts='http://lv2plug.in/ns/ext/options#'
while IFS= read -r triple; do
    grep -qxF "$triple ." "$work/all.nt" || fail "missing: $triple"
done <<TRIPLES
$ui <${lv2}binary> <file://$bundle/Murvo.so>
$ui <${lv2}optionalFeature> <${opts}options>
$ui <${lv2}optionalFeature> <http://lv2plug.in/ns/ext/urid#map>
$ui <${opts}supportedOption> <http://lv2plug.in/ns/extensions/ui#scaleFactor>
TRIPLES
if grep -F '<http://lv2plug.in/ns/extensions/ui#binary>' "$work/all.nt" >&2; then
    fail "the deprecated ui:binary is still used"
fi

# Two copies: this build's bundle, and the same Turtle with release 1.1.1's published numbers.
mkdir -p "$work/built" "$work/published/Murvo.lv2"
ln -s "$bundle" "$work/built/Murvo.lv2"
cp "$bundle/manifest.ttl" "$work/published/Murvo.lv2/"
sed -E 's/(lv2:minorVersion|lv2:microVersion) [0-9]+/\1 1/' "$bundle/murvo.ttl" > "$work/published/Murvo.lv2/murvo.ttl"

for path in "$work/published:$work/built" "$work/built:$work/published"; do
    for uri in urn:razudozo:murvo urn:razudozo:murvo:mono; do
        text=$(LV2_PATH=$path lv2info "$uri" 2>&1) || { fail "lv2info $uri: $text"; continue; }
        grep -qE "^[[:blank:]]Bundle: +file://$work/built/Murvo.lv2/$" <<<"$text" \
            || fail "LV2_PATH=$path: lilv did not keep this build's $uri: $text"
    done
done

# Found second, this build's copy replaces the published one, and lilv names both versions.
text=$(LV2_PATH="$work/published:$work/built" lv2info urn:razudozo:murvo 2>&1)
grep -qF "Replacing version 1.1 of <urn:razudozo:murvo>" <<<"$text" || fail "lilv did not read 1.1: $text"
grep -qF "New version $version found" <<<"$text" || fail "lilv did not read $version: $text"

exit $status
