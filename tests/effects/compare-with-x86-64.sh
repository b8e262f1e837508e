#!/usr/bin/env bash
# Compares the AArch64 build's chain with the x86-64 build's: the table of signals x Bass values
# rendered through the processor (murvo-processor-table), byte for byte, on each AArch64 path
# (plain C++ and NEON) against the x86-64 build on its plain path (SSE2).
# Usage: compare-with-x86-64.sh X86_64_TABLE_TOOL ARM64_TABLE_TOOL EMULATOR...
set -euo pipefail
x86Tool=$1 armTool=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

MURVO_SIMD=scalar "$x86Tool" "$work/x86-64.txt" > /dev/null
cases=$(wc -l < "$work/x86-64.txt")
[ "$cases" -eq 35 ] || { echo "the x86-64 build rendered $cases cases, not 35"; exit 1; }

for simd in scalar neon; do
    path=$(MURVO_SIMD=$simd "$@" "$armTool" "$work/arm64-$simd.txt")
    expected=$([ $simd = neon ] && echo NEON || echo scalar)
    [ "$path" = "$expected" ] || { echo "MURVO_SIMD=$simd: the AArch64 build took the path $path"; exit 1; }
    if ! cmp -s "$work/x86-64.txt" "$work/arm64-$simd.txt"; then
        echo "$simd: the AArch64 build's output differs from the x86-64 build's:"
        diff "$work/x86-64.txt" "$work/arm64-$simd.txt" || true
        exit 1
    fi
    echo "$simd ($path): $cases cases, output identical to the x86-64 build's"
done
