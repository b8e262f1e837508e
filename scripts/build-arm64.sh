#!/usr/bin/env bash
# Cross-builds Murvo for 64-bit ARM Linux (aarch64-linux-gnu, cmake/aarch64-linux-gnu.cmake) on
# this Debian machine and runs, under qemu-user, what proves the ARM build so far: the DSP
# kernel's tests (tests/effects) on both AArch64 paths -- plain C++ (MURVO_SIMD=scalar) and NEON
# (the default) -- and the processor's render table on both, compared byte for byte with an
# x86-64 build of the same sources (tests/effects/compare-with-x86-64.sh).
# Installs the Debian packages it needs first (arm64 through multiarch). The ARM build folder is
# MURVO_ARM64_BUILD_DIR (default build-arm64); the x86-64 build compared with is
# MURVO_X86_64_BUILD_DIR (default build; configured and its table tool built if need be).
set -euo pipefail
cd "$(dirname "$0")/.."
start=$SECONDS
stage() { echo "build-arm64: $1 ($((SECONDS - start)) s)"; }

packages=(
    cmake ninja-build ccache pkg-config juce-modules-source
    # the cross compiler, and the emulator that runs the test programs
    g++-aarch64-linux-gnu qemu-user
    # GoogleTest, and the libraries the tree's configuration looks for, for arm64
    libgtest-dev:arm64 zlib1g-dev:arm64 libpng-dev:arm64 libjpeg-dev:arm64 libfreetype-dev:arm64
    libflac-dev:arm64 libogg-dev:arm64 libvorbis-dev:arm64 libx11-dev:arm64 libxtst-dev:arm64
    liblilv-dev:arm64 lv2-dev libpipewire-0.3-dev:arm64 libsndfile1-dev:arm64 libebur128-dev:arm64
)
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
apt=($SUDO apt-get -o DPkg::Lock::Timeout=300)
updated=""
if ! dpkg --print-foreign-architectures | grep -qx arm64; then
    echo "build-arm64: adding the arm64 architecture" >&2
    $SUDO dpkg --add-architecture arm64
    "${apt[@]}" update -qq >/dev/null
    updated=1
fi
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "build-arm64: installing ${missing[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    [ -n "$updated" ] || "${apt[@]}" update -qq >/dev/null
    "${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
stage "packages ready"

# Paths inside the checkout are hashed relative to it, so another clone reuses the cache.
export CCACHE_SLOPPINESS=time_macros CCACHE_NOHASHDIR=1 CCACHE_BASEDIR="$PWD"
x86=${MURVO_X86_64_BUILD_DIR:-build}
arm=${MURVO_ARM64_BUILD_DIR:-build-arm64}

# The x86-64 side of the comparison.
[ -f "$x86/build.ninja" ] || cmake -S . -B "$x86" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$x86" -j "$(nproc)" --target murvo-processor-table
stage "x86-64 table tool built"

# The whole tree configures for arm64; only the kernel's tests and the table tool are built
# for now (the plug-in formats, the tools and the app come later). No benchmarks: no timing
# under emulation means anything.
cmake -S . -B "$arm" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/aarch64-linux-gnu.cmake" -DBUILD_TESTING=ON \
      -DMURVO_BENCHMARKS=OFF -DMURVO_X86_64_BUILD_DIR="$(realpath "$x86")" >/dev/null
cmake --build "$arm" -j "$(nproc)" --target effects_tests effects_c_library_math_tests \
      effects_plain_path_tests murvo-processor-table
stage "arm64 build done"

# Under qemu: every kernel test on each path (the comparison runs both paths itself, once; the
# sweeps pick every implementation themselves, whatever MURVO_SIMD says, so they run once).
export DISPLAY=:-1
MURVO_SIMD=scalar ctest --test-dir "$arm/tests/effects" -j "$(nproc)" --output-on-failure -E arm64_matches
stage "tests on the plain C++ path passed"
MURVO_SIMD=neon ctest --test-dir "$arm/tests/effects" -j "$(nproc)" --output-on-failure -E "VectorPassSweep|PlainPath"
stage "tests on the NEON path and the comparison with x86-64 passed"
