#!/usr/bin/env bash
# Sets up a fresh machine, builds Murvo and runs every test:
#   1. the whole suite on the release build;
#   then the Windows build (scripts/build-windows.sh) and its tests under Wine;
#   2. the whole suite again under AddressSanitizer + UndefinedBehaviorSanitizer, less the tests
#      labelled "timing" (limits in time, which the instrumentation would stretch); our code and
#      juce_audio_basics are instrumented (-O1 -g1), JUCE's plug-in hosts keep frame pointers,
#      JUCE's other modules are compiled as in the release build;
#   3. the threaded tests under ThreadSanitizer, JUCE instrumented too (every piece of code
#      that synchronises must be, for ThreadSanitizer to see the order of events);
#   4. a short libFuzzer run of every fuzz target, one per core at a time.
# MURVO_QUICK=1 runs the first stage only. MURVO_BUILD_PREFIX (default "build") names the build
# directories: <prefix>, <prefix>-windows, <prefix>-asan, <prefix>-tsan and <prefix>-fuzz.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
# Paths inside the checkout are hashed relative to it, so another clone reuses the cache.
export CCACHE_SLOPPINESS=time_macros CCACHE_NOHASHDIR=1 CCACHE_BASEDIR="$PWD"
jobs=$(nproc)
# Test programs run side by side. One with no display of its own must not fall back to :0,
# which may be another program's private Xvfb (each windowed test starts its own server and
# points DISPLAY at it): a display name that cannot exist keeps them apart.
export DISPLAY=:-1
b=${MURVO_BUILD_PREFIX:-build}

# Each stage says how long it took, so that the whole run can be kept well inside CI's limit.
current_stage=""
stage_start=$SECONDS
end_stage() { [ -z "$current_stage" ] || printf '==== %s: %d s ====\n' "$current_stage" $((SECONDS - stage_start)); }
stage() { end_stage; current_stage="$*"; stage_start=$SECONDS; printf '\n==== %s ====\n' "$*"; }
trap end_stage EXIT

stage "release build and tests"
cmake -S . -B "$b" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$b" -j "$jobs"
ctest --test-dir "$b" --output-on-failure -j "$jobs"

[ "${MURVO_QUICK:-0}" = 1 ] && exit 0

# Windows: cross-built with MinGW-w64 (zip and installer included), tested under Wine on a
# virtual display, and compared with the release build above.
stage "Windows cross-build (MinGW-w64)"
MURVO_WINDOWS_BUILD_DIR="$b-windows" MURVO_LINUX_BUILD_DIR="$(realpath "$b")" bash scripts/build-windows.sh

stage "Windows tests under Wine"
# The editor tests drag with the pointer in windows at the screen's right; the other windowed
# tests keep to its left (tests/windows/WindowsTestHost.h).
xvfb-run -a -s "-screen 0 2560x1600x24" ctest --test-dir "$b-windows" --output-on-failure -j "$jobs"

# Our code instrumented; JUCE's modules compiled with the release build's own commands, so the
# compiler cache gives them back (CMakeLists.txt: MURVO_SANITIZE=address wants Release).
stage "AddressSanitizer + UndefinedBehaviorSanitizer"
cmake -S . -B "$b-asan" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMURVO_SANITIZE=address -DMURVO_BENCHMARKS=OFF >/dev/null
cmake --build "$b-asan" -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
LSAN_OPTIONS=suppressions=$PWD/tests/conformance/lsan-suppressions.txt \
    ctest --test-dir "$b-asan" --output-on-failure -j "$jobs" -LE timing

stage "ThreadSanitizer (threaded tests)"
cmake -S . -B "$b-tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMURVO_SANITIZE=thread -DMURVO_BENCHMARKS=OFF >/dev/null
cmake --build "$b-tsan" -j "$jobs" --target murvo_threaded_tests
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    ctest --test-dir "$b-tsan" --output-on-failure -L threads

stage "fuzzing (short run)"
MURVO_FUZZ_BUILD_DIR="$b-fuzz" bash scripts/fuzz.sh "${MURVO_FUZZ_SECONDS:-30}"
