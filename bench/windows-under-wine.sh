#!/usr/bin/env bash
# Benchmark row: Murvo's VST 2 plug-in, Windows build under Wine beside the Linux build, on the
# same path (the same bare host, murvo-render-table bench, built for each system). Runs the two
# alternately, three times each, and prints each build's best in nanoseconds per sample and
# channel, and their ratio. A measurement, not a test: the machines are shared and noisy.
# Usage: bench/windows-under-wine.sh [LINUX_BUILD [WINDOWS_BUILD]] (default build, build-windows)
set -euo pipefail
cd "$(dirname "$0")/.."
linux=${1:-build} windows=${2:-build-windows}
export WINEPREFIX=${WINEPREFIX:-$PWD/$windows/wine-prefix} WINEDEBUG=-all
wine=$(command -v /usr/lib/wine/wine64 wine64 wine | head -1)

printf '%-8s %14s %16s %8s\n' path "Linux ns/smp" "Wine ns/smp" ratio
for simd in scalar avx2 avx512; do
    best_linux=1e9 best_windows=1e9
    for _ in 1 2 3; do
        l=$("$linux/tests/crossplatform/murvo-render-table" bench "$linux/plugin/Murvo.so" $simd)
        w=$("$wine" "$windows/tests/windows/crossplatform/murvo-render-table.exe" bench \
              "Z:$(realpath "$windows/plugin/Murvo.dll" | tr / '\\')" $simd | tr -d '\r')
        best_linux=$(echo "$l $best_linux" | awk '{print ($1 < $2) ? $1 : $2}')
        best_windows=$(echo "$w $best_windows" | awk '{print ($1 < $2) ? $1 : $2}')
    done
    printf '%-8s %14s %16s %8s\n' $simd "$best_linux" "$best_windows" \
        "$(echo "$best_windows $best_linux" | awk '{printf "%.3f", $1 / $2}')"
done
