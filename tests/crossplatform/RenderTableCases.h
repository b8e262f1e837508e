#pragma once

// The table of cases murvo-render-table renders through each format (signals x Bass values,
// one line of hashes per case), shared with the programs that render the same table through
// other ways in (tests/effects: the product's processor, in process), so that every build and
// way in can be compared byte for byte.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace rendertable
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    constexpr int numSamples = 48000;   // one second

    //==============================================================================
    /** A deterministic source, the same bits on every system: integer noise and sines from
        the sample index. The inputs are hashed too, so that a difference of input would show
        as such, not as a difference of Murvo's output. */
    struct Signal
    {
        const char* name;
        float (*sample) (int index, int channel);
    };

    inline std::uint32_t noiseState (int index, int channel)
    {
        std::uint32_t x = (std::uint32_t) index * 2654435761u + (std::uint32_t) channel * 40503u + 12345u;
        x ^= x >> 15; x *= 2246822519u; x ^= x >> 13; x *= 3266489917u; x ^= x >> 16;
        return x;
    }

    inline float noise (int index, int channel)
    {
        return (float) ((double) (noiseState (index, channel) >> 8) / 8388608.0 - 1.0) * 0.5f;
    }

    /** sin (2 pi hz t) from basic operations only (which IEEE 754 rounds the same everywhere),
        not from the C library's sin, which differs between C libraries in the last bit. */
    inline float sine (double hz, int index)
    {
        const double turns = std::fmod (hz * index / sampleRate, 1.0);
        const double x = 2.0 * 3.141592653589793 * (turns - 0.5);   // -pi .. pi, sin (x) = -sin (2 pi turns)
        const double x2 = x * x;
        double term = x, sum = x;
        for (int n = 1; n < 12; ++n)
        {
            term = -term * x2 / (double) ((2 * n) * (2 * n + 1));
            sum += term;
        }
        return (float) -sum;
    }

    const Signal signals[] = {
        { "silence",     [] (int, int) { return 0.0f; } },
        { "sine-40Hz",   [] (int i, int) { return 0.5f * sine (40.0, i); } },
        { "sine-mix",    [] (int i, int c) { return 0.3f * sine (60.0, i) + 0.2f * sine (c == 0 ? 440.0 : 880.0, i); } },
        { "noise",       noise },
        { "full-square", [] (int i, int) { return (i / 300) % 2 == 0 ? 1.0f : -1.0f; } },
        { "clicks",      [] (int i, int c) { return i % (4800 + 100 * c) == 0 ? 1.0f : 0.0f; } },
        { "burst",       [] (int i, int c) { return i < 24000 ? 0.0f : noise (i, c) + 0.5f * sine (50.0, i); } },
    };

    const float bassValues[] = { 0.0f, 0.22f, 0.5f, 0.87f, 1.0f };

    inline std::uint64_t hashBytes (std::uint64_t h, const void* data, size_t size)
    {
        auto* bytes = static_cast<const unsigned char*> (data);
        for (size_t i = 0; i < size; ++i)
            h = (h ^ bytes[i]) * 1099511628211ull;
        return h;
    }

    //==============================================================================
    /** One way into the plug-in: start afresh at a Bass value, then process blocks. */
    struct Format
    {
        virtual ~Format() = default;
        virtual void restart (float bass) = 0;
        virtual void process (float** ins, float** outs, int numFrames) = 0;
    };


    inline void render (Format& format, const char* outPath)
    {
        std::vector<float> in[2], out[2];
        for (int c = 0; c < 2; ++c)
        {
            in[c].resize (numSamples);
            out[c].resize (numSamples);
        }

        std::string lines;

        for (auto& signal : signals)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < numSamples; ++i)
                    in[c][(size_t) i] = signal.sample (i, c);

            for (auto bass : bassValues)
            {
                // Every case starts from a freshly prepared chain.
                format.restart (bass);

                for (int start = 0; start < numSamples; start += blockSize)
                {
                    float* ins[] = { in[0].data() + start, in[1].data() + start };
                    float* outs[] = { out[0].data() + start, out[1].data() + start };
                    format.process (ins, outs, std::min (blockSize, numSamples - start));
                }

                std::uint64_t inputHash = 14695981039346656037ull, outputHash = 14695981039346656037ull;
                float peak = 0.0f;
                for (int c = 0; c < 2; ++c)
                {
                    inputHash = hashBytes (inputHash, in[c].data(), in[c].size() * sizeof (float));
                    outputHash = hashBytes (outputHash, out[c].data(), out[c].size() * sizeof (float));
                    for (auto s : out[c])
                        peak = std::max (peak, std::abs (s));
                }

                char line[200];
                std::snprintf (line, sizeof (line), "%-12s bass %.2f in %016llx out %016llx peak %.6f\n", signal.name,
                               (double) bass, (unsigned long long) inputHash, (unsigned long long) outputHash, (double) peak);
                lines += line;
            }
        }

        std::ofstream (outPath, std::ios::binary) << lines;
    }

} // namespace rendertable
