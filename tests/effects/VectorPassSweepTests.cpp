// The vector passes, in every implementation (SSE2, AVX2, AVX-512, NEON), against ChainFormulas over
// the arguments the chain actually meets, float by float: every level whose log level is not
// fixed by the clamp, every gain reduction the gain's power can tell apart, and a dense grid of
// the curve's arguments. The passes' logarithm and exponential are our own and only within an
// ulp or two of the exact result in double precision; these sweeps show that rounded to single
// precision they give the standard library's floats wherever the chain can ask.

#include "Effects/ChainFormulas.h"
#include "Effects/ChainVectorPasses.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

namespace
{
    using ChainVectorPasses::InstructionSet;

    std::vector<InstructionSet> availableSets()
    {
        std::vector<InstructionSet> sets;
        for (auto set : { InstructionSet::scalar, InstructionSet::avx2, InstructionSet::avx512, InstructionSet::neon })
            if (set <= ChainVectorPasses::getBestInstructionSet())
                sets.push_back (set);
        return sets;
    }

    float floatFromBits (uint32_t bits)
    {
        float f;
        std::memcpy (&f, &bits, sizeof f);
        return f;
    }

    uint32_t bitsOf (float f)
    {
        uint32_t bits;
        std::memcpy (&bits, &f, sizeof bits);
        return bits;
    }

    bool sameFloat (float a, float b) { return bitsOf (a) == bitsOf (b); }

    /** Runs the floats from first to last (positive, by bit pattern, every stride-th) through
        a pass in chunks, and compares each result with the reference; reports the first
        few that differ and returns how many did. */
    int countDiffering (float first, float last, uint32_t stride,
                        const std::function<float (float)>& argumentOf,
                        const std::function<void (float*, int)>& pass,
                        const std::function<float (float)>& reference)
    {
        constexpr int chunk = 1 << 16;
        std::vector<float> in ((size_t) chunk), out ((size_t) chunk);
        int differing = 0;
        uint32_t bits = bitsOf (first);
        const uint32_t end = bitsOf (last);

        while (bits <= end)
        {
            int count = 0;
            for (; count < chunk && bits <= end; ++count, bits += stride)
                in[(size_t) count] = argumentOf (floatFromBits (bits));

            std::copy (in.begin(), in.begin() + count, out.begin());
            pass (out.data(), count);

            for (int i = 0; i < count; ++i)
            {
                const float expected = reference (in[(size_t) i]);

                if (! sameFloat (out[(size_t) i], expected) && differing++ < 5)
                    ADD_FAILURE() << "argument " << std::hexfloat << in[(size_t) i] << ": " << out[(size_t) i]
                                  << " instead of " << expected << std::defaultfloat;
            }
        }

        return differing;
    }

    /** Storage for a pass, which reads and writes whole groups. */
    std::vector<float> padded (const float* values, int count)
    {
        std::vector<float> v ((size_t) ChainVectorPasses::paddedCount (count), 0.0f);
        std::copy (values, values + count, v.begin());
        return v;
    }
} // namespace

TEST (VectorPassSweep, LogLevelOfEveryLevelTheClampLeavesOpen)
{
    // Every float from 2^-6 (below e^-4, where the log level is 0) to 1 (where it is 1).
    for (auto set : availableSets())
    {
        SCOPED_TRACE (ChainVectorPasses::getName (set));
        const int differing = countDiffering (
            0x1p-6f, 1.0f, 1, [] (float level) { return level; },
            [set] (float* levels, int count)
            {
                auto v = padded (levels, count);
                ChainVectorPasses::levelsToLogLevels (set, v.data(), count);
                std::copy (v.begin(), v.begin() + count, levels);
            },
            [] (float level) { return ChainFormulas::logLevelOf (level); });
        EXPECT_EQ (differing, 0);
    }
}

TEST (VectorPassSweep, GainOfEveryReductionThePowerCanTellApart)
{
    // The power sees t only through t / -2 + 1, a float w in [0.5, 1]: every such w, from
    // t = 2 (1 - w) (exact). The scaled input 1 and post gain 0.5 make the curve's argument
    // the gain times the slope -1, so a gain one float off changes the output.
    ChainVectorPasses::ShaperSettings settings { { 0.5f, 0.5f }, -1.0f, 1.0f };
    const auto reference = [&settings] (float t)
    {
        const float gain = ChainFormulas::gainForReduction (t);
        const float r = ChainFormulas::compressed (1.0f, gain, 0.5f);
        return ChainFormulas::curveOf (settings.curveSlope * r) * settings.curveGain;
    };

    for (auto set : availableSets())
    {
        SCOPED_TRACE (ChainVectorPasses::getName (set));
        const int differing = countDiffering (
            0.5f, 1.0f, 1, [] (float w) { return 2.0f * (1.0f - w); },
            [set, &settings] (float* t, int count)
            {
                auto v = padded (t, count);
                const std::vector<float> ones (v.size(), 1.0f);
                ChainVectorPasses::gainReductionsToShaped (set, v.data(), ones.data(), count, settings);
                std::copy (v.begin(), v.begin() + count, t);
            },
            reference);
        EXPECT_EQ (differing, 0);
    }
}

TEST (VectorPassSweep, CurveOverADenseGridOfItsArguments)
{
    // With no gain reduction, a scaled input r, post gain 0.5 and slope s, the curve's
    // argument is s r exactly. Every 64th float k from 2^-40 to 64 (the curve is flat
    // beyond), both signs: slope +1 and -1.
    for (float slope : { 1.0f, -1.0f })
    {
        ChainVectorPasses::ShaperSettings settings { { 0.5f, 0.5f }, slope, 1.0f };

        for (auto set : availableSets())
        {
            SCOPED_TRACE (testing::Message() << ChainVectorPasses::getName (set) << ", slope " << slope);
            const int differing = countDiffering (
                0x1p-40f, 64.0f, 64, [] (float k) { return k; },
                [set, &settings] (float* r, int count)
                {
                    auto v = padded (r, count);
                    const std::vector<float> noReduction (v.size(), 0.0f);
                    std::vector<float> t (noReduction);
                    ChainVectorPasses::gainReductionsToShaped (set, t.data(), v.data(), count, settings);
                    std::copy (t.begin(), t.begin() + count, r);
                },
                [&settings] (float r) { return ChainFormulas::curveOf (settings.curveSlope * r) * settings.curveGain; });
            EXPECT_EQ (differing, 0);
        }
    }
}
