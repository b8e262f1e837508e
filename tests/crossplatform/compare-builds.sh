#!/usr/bin/env bash
# Compares the Windows build of Murvo (run under Wine) with the Linux build:
#   - the rendered table (murvo-render-table render, render-vst3, render-lv2) byte for byte, on
#     every SIMD path, through VST 2, VST3 and LV2;
#   - a state saved by either build restores in the other, and saving it again gives the same
#     bytes; both builds save the same bytes for the same settings.
# Usage: compare-builds.sh LINUX_TOOL LINUX_VST2 LINUX_VST3_LIBRARY LINUX_LV2_LIBRARY
#                          WINE WINDOWS_TOOL WINDOWS_VST2 WINDOWS_VST3_LIBRARY WINDOWS_LV2_LIBRARY
set -euo pipefail
linuxTool=$1 linuxPlugin=$2 linuxVst3=$3 linuxLv2=$4 wine=$5 windowsTool=$6 windowsPlugin=$7 windowsVst3=$8 windowsLv2=$9
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

windows() { WINEDEBUG=-all "$wine" "$windowsTool" "$@"; }
# Wine hands the program its own view of the file system: Z: is the Linux root.
winpath() { echo "Z:${1//\//\\}"; }

for format in vst2 vst3 lv2; do
    case $format in
        vst2) mode=render linuxLibrary=$linuxPlugin windowsLibrary=$windowsPlugin ;;
        vst3) mode=render-vst3 linuxLibrary=$linuxVst3 windowsLibrary=$windowsVst3 ;;
        lv2)  mode=render-lv2 linuxLibrary=$linuxLv2 windowsLibrary=$windowsLv2 ;;
    esac
    for simd in scalar avx2 avx512; do
        "$linuxTool" $mode "$linuxLibrary" $simd "$work/linux-$format-$simd.txt"
        windows $mode "$(winpath "$windowsLibrary")" $simd "$(winpath "$work/windows-$format-$simd.txt")"
        cases=$(wc -l < "$work/linux-$format-$simd.txt")
        [ "$cases" -eq 35 ] || { echo "$format $simd: the Linux build rendered $cases cases, not 35"; exit 1; }
        if ! cmp -s "$work/linux-$format-$simd.txt" "$work/windows-$format-$simd.txt"; then
            echo "$format $simd: the Windows build's output differs from the Linux build's:"
            diff "$work/linux-$format-$simd.txt" "$work/windows-$format-$simd.txt" || true
            exit 1
        fi
        echo "$format $simd: $cases cases, output identical"
    done
done

# VST3 wraps the same processor as VST 2 and is driven the same way: the same bytes. (Two
# builds that were silent alike would otherwise pass the comparison above.)
for simd in scalar avx2 avx512; do
    if ! cmp -s "$work/linux-vst2-$simd.txt" "$work/linux-vst3-$simd.txt"; then
        echo "$simd: VST3 renders differently from VST 2:"
        diff "$work/linux-vst2-$simd.txt" "$work/linux-vst3-$simd.txt" || true
        exit 1
    fi
done
echo "VST3 renders exactly what VST 2 renders"

if cmp -s "$work/linux-vst2-scalar.txt" "$work/linux-vst2-avx2.txt" && cmp -s "$work/linux-vst2-avx2.txt" "$work/linux-vst2-avx512.txt"; then
    echo "(the three SIMD paths give identical outputs on this table)"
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
