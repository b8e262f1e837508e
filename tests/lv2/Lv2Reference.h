#pragma once

// What Murvo.lv2 must sound like: the processor itself, driven directly in blocks, with Bass
// set after preparing as a host does. And bass-heavy material to feed both.

#include "PluginProcessor.h"
#include "InProcessProcessor.h"

#include <cmath>
#include <vector>

namespace lv2reference
{
    using Channels = std::vector<std::vector<float>>;

    /** A 45 Hz tone with a 70 Hz one and a little high content, different on each channel,
        loud enough for the compressor and the curve to work. */
    inline Channels bassHeavy (int numChannels, int numSamples, double rate)
    {
        Channels channels ((std::size_t) numChannels, std::vector<float> ((std::size_t) numSamples));
        const double twoPi = 6.283185307179586;

        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < numSamples; ++i)
            {
                const double t = i / rate;
                channels[(std::size_t) c][(std::size_t) i]
                    = (float) (0.6 * std::sin (twoPi * 45.0 * t + c) + 0.25 * std::sin (twoPi * 70.0 * t)
                               + 0.05 * std::sin (twoPi * (1000.0 + 300.0 * c) * t));
            }

        return channels;
    }

    /** The processor's output for input, worked in blocks of blockSize samples. */
    inline Channels process (const Channels& input, double rate, float bass, int blockSize)
    {
        return testsupport::renderInProcess (input, rate, blockSize, bass);
    }

    /** The first index where a and b differ, or -1. Compared bit for bit. */
    inline long firstDifference (const std::vector<float>& a, const std::vector<float>& b)
    {
        if (a.size() != b.size())
            return 0;

        for (std::size_t i = 0; i < a.size(); ++i)
            if (std::memcmp (&a[i], &b[i], sizeof (float)) != 0)
                return (long) i;

        return -1;
    }
}
