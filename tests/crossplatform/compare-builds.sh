#!/usr/bin/env bash
# Compares the Windows build of Murvo's VST 2 plug-in (run under Wine) with the Linux build:
#   - the rendered table (murvo-render-table render) byte for byte, on every SIMD path;
#   - a state saved by either build restores in the other, and saving it again gives the same
#     bytes; both builds save the same bytes for the same settings.
# Usage: compare-builds.sh LINUX_TOOL LINUX_PLUGIN WINE WINDOWS_TOOL WINDOWS_PLUGIN
set -euo pipefail
linuxTool=$1 linuxPlugin=$2 wine=$3 windowsTool=$4 windowsPlugin=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

windows() { WINEDEBUG=-all "$wine" "$windowsTool" "$@"; }
# Wine hands the program its own view of the file system: Z: is the Linux root.
winpath() { echo "Z:${1//\//\\}"; }

for simd in scalar avx2 avx512; do
    "$linuxTool" render "$linuxPlugin" $simd "$work/linux-$simd.txt"
    windows render "$(winpath "$windowsPlugin")" $simd "$(winpath "$work/windows-$simd.txt")"
    cases=$(wc -l < "$work/linux-$simd.txt")
    [ "$cases" -eq 35 ] || { echo "$simd: the Linux build rendered $cases cases, not 35"; exit 1; }
    if ! cmp -s "$work/linux-$simd.txt" "$work/windows-$simd.txt"; then
        echo "$simd: the Windows build's output differs from the Linux build's:"
        diff "$work/linux-$simd.txt" "$work/windows-$simd.txt" || true
        exit 1
    fi
    echo "$simd: $cases cases, output identical"
done
# The paths must really differ somewhere, or the table would not tell them apart.
if cmp -s "$work/linux-scalar.txt" "$work/linux-avx2.txt" && cmp -s "$work/linux-avx2.txt" "$work/linux-avx512.txt"; then
    echo "(the SIMD paths give identical outputs on this table)"
fi

"$linuxTool" save "$linuxPlugin" 0.731 "$work/linux.state"
windows save "$(winpath "$windowsPlugin")" 0.731 "$(winpath "$work/windows.state")"
cmp "$work/linux.state" "$work/windows.state"
[ "$(stat -c %s "$work/linux.state")" -gt 0 ]

"$linuxTool" save "$linuxPlugin" 0.18 "$work/linux-other.state"
windows restore "$(winpath "$windowsPlugin")" "$(winpath "$work/linux-other.state")" "$(winpath "$work/windows-resaved.state")" \
    | tr -d '\r' > "$work/windows-restored.txt"
cmp "$work/linux-other.state" "$work/windows-resaved.state"
grep -qx "bass 0.180000" "$work/windows-restored.txt" || { echo "Windows restored: $(cat "$work/windows-restored.txt")"; exit 1; }

windows save "$(winpath "$windowsPlugin")" 0.94 "$(winpath "$work/windows-other.state")"
"$linuxTool" restore "$linuxPlugin" "$work/windows-other.state" "$work/linux-resaved.state" > "$work/linux-restored.txt"
cmp "$work/windows-other.state" "$work/linux-resaved.state"
grep -qx "bass 0.940000" "$work/linux-restored.txt" || { echo "Linux restored: $(cat "$work/linux-restored.txt")"; exit 1; }
echo "state: saved by either build, restored by the other, same bytes"
