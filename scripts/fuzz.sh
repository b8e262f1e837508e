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
# Paths inside the checkout are hashed relative to it, so another clone reuses the cache.
export CCACHE_SLOPPINESS=time_macros CCACHE_NOHASHDIR=1 CCACHE_BASEDIR="$PWD"
# The fuzzers need no display. Left unset, JUCE would connect to :0, which may be another
# program's private Xvfb; when that server goes away JUCE ends the process mid-run.
export DISPLAY=:-1

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DMURVO_FUZZ=ON -DBUILD_TESTING=OFF -DMURVO_BENCHMARKS=OFF >/dev/null

cmake --build "$build" -j "$(nproc)" --target murvo_fuzzers
targets=$(cat "$build/fuzzers.txt")

# Runs fuzz target $1 for the given time; its output goes to its log.
run_target() {
    local t=$1
    local work=$build/corpus/$t
    mkdir -p "$work"
    # libFuzzer (or the sanitizer, also at exit) ends non-zero on a crash, a hang or a leak.
    local status=0
    "./$build/tests/fuzz/$t" -max_total_time="$seconds" -print_final_stats=1 -timeout=25 -artifact_prefix="$work/" \
        "$work" "tests/fuzz/corpus/${t#fuzz_}" >"$build/corpus/$t.log" 2>&1 || status=$?
    echo "$status" > "$build/corpus/$t.status"
}

# One target per core at a time, each for the full time: a fuzzer is single-threaded.
jobs=$(nproc)
for t in $targets; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
    echo "fuzz: $t for ${seconds}s"
    rm -f "$build/corpus/$t.status"
    run_target "$t" &
done
wait

failed=0
for t in $targets; do
    status=$(cat "$build/corpus/$t.status" 2>/dev/null || echo "no status")
    log=$build/corpus/$t.log
    echo "fuzz: $t"
    grep -E '^(stat::number_of_executed_units|stat::new_units_added|INFO: (seed|Done))' "$log" || true
    if [ "$status" != 0 ]; then
        echo "fuzz: $t FAILED (exit $status)"
        grep -E -A40 '^==[0-9]+==ERROR' "$log" | head -60 || tail -40 "$log"
        failed=1
    fi
done
exit $failed
