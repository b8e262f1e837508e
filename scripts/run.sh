#!/usr/bin/env bash
# Sets up a fresh machine, builds Murvo and runs its main job.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
# Paths inside the checkout are hashed relative to it, so another clone reuses the cache.
export CCACHE_SLOPPINESS=time_macros CCACHE_NOHASHDIR=1 CCACHE_BASEDIR="$PWD"

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)" --target murvo-render
# The main job: render the built-in demo bass line through the plug-in, as a host loads it,
# into ./murvo-demo (input, output and their spectra). Arguments, if any, go to murvo-render
# instead.
./build/tools/render/murvo-render "${@:---demo}"
