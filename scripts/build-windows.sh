#!/usr/bin/env bash
# Cross-builds Murvo for 64-bit Windows on this Debian machine (MinGW-w64) and packages it:
#   <build>/packages/Murvo-<version>-windows-x64.zip  Murvo.dll (VST 2), Murvo.vst3, Murvo.lv2, README
#   <build>/packages/Murvo-<version>-setup.exe        the installer (NSIS)
# Installs the Debian packages it needs first, as setup.sh does. The build folder is
# MURVO_WINDOWS_BUILD_DIR (default build-windows).
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
    cmake ninja-build ccache juce-modules-source
    # the cross compiler (the posix flavour has std::thread), zlib for it, image decoding
    g++-mingw-w64-x86-64-posix libz-mingw-w64-dev libstb-dev lv2-dev
    # the installer, the zip
    nsis zip
    # running the tests: Wine and a virtual display for its windows; GoogleTest's sources
    wine64 wine xvfb xauth googletest
)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "build-windows: installing ${missing[*]}" >&2
    SUDO=""
    [ "$(id -u)" -ne 0 ] && SUDO="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -qq >/dev/null
    $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Paths inside the checkout are hashed relative to it, so another clone reuses the cache.
export CCACHE_SLOPPINESS=time_macros CCACHE_NOHASHDIR=1 CCACHE_BASEDIR="$PWD"
b=${MURVO_WINDOWS_BUILD_DIR:-build-windows}
# The tests compare this build with a Linux one: they are built when MURVO_LINUX_BUILD_DIR names
# a Linux build folder of the same sources (scripts/test.sh does).
if [ -n "${MURVO_LINUX_BUILD_DIR:-}" ]; then
    testing=(-DBUILD_TESTING=ON -DMURVO_LINUX_BUILD_DIR="$MURVO_LINUX_BUILD_DIR")
else
    testing=(-DBUILD_TESTING=OFF)
fi
cmake -S . -B "$b" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/MinGW-w64-x86_64.cmake" "${testing[@]}" >/dev/null
cmake --build "$b" -j "$(nproc)"
cmake --build "$b" --target murvo_windows_packages
ls -l "$b"/packages/
