#pragma once

// What the shared conformance cases do with a PluginUnderTest: test material in channels of
// their own, processed in blocks, and a description of the format and configuration for
// SCOPED_TRACE.

#include "ConformanceSupport.h"
#include "PluginUnderTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace conformance
{
    /** Channels of audio for one run, with the pointers a host hands a plug-in. */
    struct Channels
    {
        Channels (int numChannels, int numSamples)
            : samples ((std::size_t) numChannels, std::vector<float> ((std::size_t) numSamples))
        {
        }

        /** Full-scale noise then silence (noiseThenSilence), each channel its own seed. */
        static Channels noise (int numChannels, int numSamples, unsigned seed)
        {
            Channels channels (numChannels, numSamples);

            for (int c = 0; c < numChannels; ++c)
                channels.samples[(std::size_t) c] = noiseThenSilence (numSamples, seed + (unsigned) c);

            return channels;
        }

        int numChannels() const  { return (int) samples.size(); }
        int numSamples() const   { return samples.empty() ? 0 : (int) samples[0].size(); }

        /** Empty when every sample is normal or zero; otherwise the channel and the sample. */
        std::string firstBadSample() const { return conformance::firstBadSample (samples); }

        /** Processes length samples from start as one block. */
        void processBlock (PluginUnderTest& plugin, int start, int length)
        {
            std::vector<float*> at;

            for (auto& channel : samples)
                at.push_back (channel.data() + start);

            plugin.process (at.data(), numChannels(), length);
        }

        /** Processes everything, in blocks of blockSize samples (the last one shorter). */
        void processInBlocks (PluginUnderTest& plugin, int blockSize)
        {
            for (int start = 0; start < numSamples(); start += blockSize)
                processBlock (plugin, start, std::min (blockSize, numSamples() - start));
        }

        bool operator== (const Channels& other) const  { return samples == other.samples; }

        std::vector<std::vector<float>> samples;
    };

    /** Opens an instance of the format, failing the test when it cannot. */
    inline std::unique_ptr<PluginUnderTest> openInstance (const Format& format)
    {
        auto plugin = format.open();
        EXPECT_NE (plugin, nullptr) << format.name << " did not open";
        return plugin;
    }
}
