#pragma once

// What every conformance test needs: the grid of sample rates and block sizes a host may use,
// full-scale test material, and the check that no output sample is NaN, infinite or
// subnormal, which names the first bad sample it finds.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace conformance
{
    /** Every rate a host is expected to run the plug-in at, in Hz. */
    inline const std::vector<double> sampleRates { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };

    /** Every block size a host is expected to use, in samples. */
    inline const std::vector<int> blockSizes { 1, 7, 32, 256, 512, 1024, 4096, 8192 };

    /** How many samples each configuration processes: at least two blocks, and enough for the
        filters to ring out into the silent half of the material. */
    inline int samplesPerConfiguration (int blockSize)
    {
        return std::max (2 * blockSize, 4096);
    }

    /** Full-scale white noise (every sample in [-1, 1], with exact +1 and -1 among them) for the
        first half, then silence: the silent half is where a filter's decaying history would
        turn subnormal. Deterministic for a given seed. */
    inline std::vector<float> noiseThenSilence (int numSamples, unsigned seed)
    {
        std::mt19937 random (seed);
        std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
        std::vector<float> samples ((std::size_t) numSamples, 0.0f);

        for (int i = 0; i < numSamples / 2; ++i)
            samples[(std::size_t) i] = (i % 97 == 0) ? (i % 2 == 0 ? 1.0f : -1.0f) : uniform (random);

        return samples;
    }

    /** Empty when every sample is a normal number or zero; otherwise which sample is not, and
        what it is. */
    inline std::string firstBadSample (const float* samples, int numSamples)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const float v = samples[i];
            const int kind = std::fpclassify (v);

            if (kind == FP_NAN || kind == FP_INFINITE || kind == FP_SUBNORMAL)
            {
                std::ostringstream out;
                out << "sample " << i << " is " << (kind == FP_NAN ? "NaN" : kind == FP_INFINITE ? "infinite" : "subnormal")
                    << " (" << v << ")";
                return out.str();
            }
        }

        return {};
    }

    /** The same over several channels: empty when every sample of every channel is normal or
        zero; otherwise the channel and the sample. */
    inline std::string firstBadSample (const std::vector<std::vector<float>>& channels)
    {
        for (std::size_t c = 0; c < channels.size(); ++c)
            if (auto bad = firstBadSample (channels[c].data(), (int) channels[c].size()); ! bad.empty())
                return "channel " + std::to_string (c) + ", " + bad;

        return {};
    }

    /** A description of one configuration, for SCOPED_TRACE and failure messages. */
    inline std::string describe (const char* host, double rate, int blockSize, int numChannels, const char* how = "")
    {
        std::ostringstream out;
        out << host << ": " << rate << " Hz, blocks of " << blockSize << ", "
            << (numChannels == 1 ? "mono" : numChannels == 2 ? "stereo" : "multichannel") << (*how != 0 ? ", " : "") << how;
        return out.str();
    }
}
