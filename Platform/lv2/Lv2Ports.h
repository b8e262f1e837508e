#pragma once

#include <cstdint>

//==============================================================================
/**
    What Murvo.lv2 declares to hosts: the plug-in URIs, the port indices and the state key.
    The Turtle files of the bundle are generated from the same values (the .ttl.in templates in this folder),
    and the tests include this header to address the ports.

    Two plug-ins share the bundle, one per channel layout, because an LV2 plug-in has a fixed
    set of ports: "Murvo" (stereo in, stereo out) and "Murvo Mono" (mono in, mono out). The
    control port comes first in both, so the one UI writes "Bass" at the same index for either.
*/
namespace lv2ports
{
    /** Permanent identities: projects and PipeWire configurations store them. */
    constexpr const char* stereoUri = "urn:razudozo:murvo";
    constexpr const char* monoUri   = "urn:razudozo:murvo:mono";
    constexpr const char* uiUri     = "urn:razudozo:murvo:ui";

    /** The state property that carries the settings snapshot, as an atom:Chunk. */
    constexpr const char* settingsKeyUri = "urn:razudozo:murvo:settings";

    /** "Bass", symbol `bass`: 0 to 1, default 0.22. */
    constexpr std::uint32_t bass = 0;

    /** Audio inputs are ports 1 .. n, outputs n + 1 .. 2n, for n channels. */
    constexpr std::uint32_t firstInput = 1;

    constexpr std::uint32_t firstOutput (int numChannels) noexcept  { return firstInput + (std::uint32_t) numChannels; }
    constexpr std::uint32_t numPorts (int numChannels) noexcept     { return 1 + 2 * (std::uint32_t) numChannels; }

    constexpr float bassDefault = 0.22f;
    constexpr float bassMinimum = 0.0f;
    constexpr float bassMaximum = 1.0f;
}
