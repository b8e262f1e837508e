#!/usr/bin/env bash
# Installs every Debian package that building, testing and benchmarking Murvo needs.
# Idempotent: prints nothing and changes nothing when everything is already there.
set -euo pipefail

packages=(
    # build
    cmake ninja-build g++ pkg-config ccache juce-modules-source
    # codecs that Debian's JUCE leaves to the system
    libpng-dev libjpeg-dev libflac-dev libogg-dev libvorbis-dev
    # X11 and fonts for the editor
    libx11-dev libxext-dev libxrandr-dev libxinerama-dev libxcursor-dev libfreetype-dev
    fonts-dejavu-core xvfb xauth imagemagick libxtst-dev
    # tests, sanitizers, fuzzing
    libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev
    # test-only VST 2 host interface, LV2 hosting for the peer benchmark
    fst-dev lv2-dev liblilv-dev mda-lv2
    # the Debian package (cpack -G DEB finds its dependencies with dpkg-shlibdeps)
    dpkg-dev
    # Debian's package checker, run on the built .deb
    lintian
    # independent LV2 hosts for Murvo.lv2's tests (lv2info, lv2apply), and PipeWire's
    # filter-chain for the system-wide test
    lilv-utils pipewire pipewire-bin
    # the Turtle checked against the LV2 schemas (sord_validate, which lv2_validate runs) and
    # parsed by a tool that is not ours (sordi)
    sordi
    # Ardour's plug-in scanners (ardour-vst-scanner, ardour-vst3-scanner), independent VST hosts
    ardour
    # murvo-render's audio files (WAV, RF64, W64, AIFF, FLAC, Ogg Vorbis, Opus, MP3) and loudness
    libsndfile1-dev libebur128-dev
    # other encoders for murvo-render's tests: MP3s from sox/LAME and ffmpeg, a WAV streamed
    # to a pipe
    sox libsox-fmt-mp3 ffmpeg lame
    # murvo-speakers: PipeWire's client library, and for its tests a private WirePlumber on a
    # private D-Bus session bus
    libpipewire-0.3-dev wireplumber dbus-daemon
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "setup: installing ${missing[*]}" >&2
    SUDO=""
    [ "$(id -u)" -ne 0 ] && SUDO="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -qq >/dev/null
    $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
