#!/usr/bin/env bash
# Measures Murvo against its peers: installs the peer plug-ins (Calf Bass Enhancer, MDA
# SubSynth; benchmarking only, so not in setup.sh), builds a Release tree in build-bench and
# runs the interleaved peer benchmark (the matrix of Murvo's instruction sets, Bass settings
# and block sizes beside the peers), then the processBlock micro-benchmark for the instruction
# set MURVO_SIMD chooses (avx512, avx2 or scalar; unset: the best this processor has), then
# murvo-render's peak memory and speed on a 1-minute and a 1-hour 96 kHz file
# (murvo-bench-render; it needs about 4 GB of free space in the temporary folder).
# Extra arguments go to murvo-bench-peers (--quick, --rounds n, --seconds s, --plugin file).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

peers=(calf-plugins mda-lv2)
missing=()
for p in "${peers[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
    SUDO=""
    [ "$(id -u)" -ne 0 ] && SUDO="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -qq >/dev/null
    $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Paths inside the checkout are hashed relative to it, so another clone reuses the cache.
export CCACHE_SLOPPINESS=time_macros CCACHE_NOHASHDIR=1 CCACHE_BASEDIR="$PWD"
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-bench -j "$(nproc)" --target murvo-bench-peers chain_benchmark chain_call_cost murvo-bench-render

./build-bench/bench/murvo-bench-peers "$@"
./build-bench/bench/chain_benchmark --benchmark_min_time=1
./build-bench/bench/murvo-bench-render
