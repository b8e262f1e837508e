#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a while.
#   scripts/fuzz.sh [seconds per target]     (default 300; CI uses a short run)
# MURVO_FUZZ_BUILD_DIR names the build directory (default build-fuzz). An input that takes
# longer than 25 s is a failure (a hang), like a crash.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-300}
build=${MURVO_FUZZ_BUILD_DIR:-build-fuzz}
bash scripts/setup.sh
export CCACHE_SLOPPINESS=time_macros CCACHE_NOHASHDIR=1

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DMURVO_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null

cmake --build "$build" -j "$(nproc)" --target murvo_fuzzers
targets=$(cat "$build/fuzzers.txt")

for t in $targets; do
    corpus_seed=tests/fuzz/corpus/${t#fuzz_}
    work=$build/corpus/$t
    mkdir -p "$work"
    echo "fuzz: $t for ${seconds}s"
    "./$build/tests/fuzz/$t" -max_total_time="$seconds" -print_final_stats=1 -timeout=25 -artifact_prefix="$work/" \
        "$work" "$corpus_seed" 2>&1 | grep -E '^(stat::number_of_executed_units|stat::new_units_added|==|SUMMARY|INFO: (seed|Done))' || true
    # libFuzzer exits non-zero on a crash; PIPESTATUS keeps that visible.
    [ "${PIPESTATUS[0]}" -eq 0 ] || { echo "fuzz: $t FAILED"; exit 1; }
done
