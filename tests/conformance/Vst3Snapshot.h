#pragma once

// The settings snapshot inside a VST3 component state of Murvo's: JUCE's VST3 wrapper appends
// a trailer to the processor's own bytes (eight zero bytes, its private record, the record's
// size as a 64-bit integer and "JUCEPrivateData").

#include "PluginUnderTest.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace conformance
{
    inline StateBytes withoutJuceTrailer (const StateBytes& bytes)
    {
        const std::string marker = "JUCEPrivateData";
        const auto trailerEnd = marker.size() + sizeof (std::uint64_t);

        if (bytes.size() < trailerEnd || std::string (bytes.end() - (long) marker.size(), bytes.end()) != marker)
            return bytes;

        std::uint64_t recordSize = 0;
        std::memcpy (&recordSize, bytes.data() + bytes.size() - trailerEnd, sizeof (recordSize));
        const auto trailerSize = recordSize + trailerEnd + sizeof (std::uint64_t);
        EXPECT_LE (trailerSize, bytes.size()) << "JUCE's trailer claims more than the state holds";
        return trailerSize <= bytes.size() ? StateBytes (bytes.begin(), bytes.end() - (long) trailerSize) : bytes;
    }
}
