// The plain C++ implementation of the vector passes (ChainSimd::Portable, the plain path on
// AArch64) against every implementation this processor has, bit for bit: the same floats out
// of the passes over the sweeps the chain meets (every level the clamp leaves open, every
// gain reduction the power can tell apart, a dense grid of the curve's arguments) and over
// edge values; and, from the sets that round every product and sum on its own as it does
// (SSE2 on x86-64, NEON on AArch64; AVX2 and AVX-512 fuse them), the same doubles out of the
// logarithm and the exponential.

#include "Effects/ChainVectorPasses.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

namespace
{
    using ChainVectorPasses::InstructionSet;

    /** Every implementation this processor has but the plain C++ one itself (on AArch64 the
        plain path, MURVO_SIMD=scalar, is that one). */
    std::vector<InstructionSet> otherSets()
    {
        std::vector<InstructionSet> sets;
        for (auto set : { InstructionSet::scalar, InstructionSet::avx2, InstructionSet::avx512, InstructionSet::neon })
           #if defined(__aarch64__)
            if (set != InstructionSet::scalar && set <= ChainVectorPasses::getBestInstructionSet())
           #else
            if (set <= ChainVectorPasses::getBestInstructionSet())
           #endif
                sets.push_back (set);
        return sets;
    }

    template <typename T>
    bool sameBits (T a, T b)
    {
        return std::memcmp (&a, &b, sizeof (T)) == 0 || (std::isnan (a) && std::isnan (b));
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

    using Pass = std::function<void (float*, int)>; // in place, over whole groups

    /** Runs the values through a set's pass and through the plain C++ one and counts the
        results that differ (reporting the first few). */
    int countDiffering (const std::vector<float>& values, const Pass& pass, const Pass& plain)
    {
        std::vector<float> a ((size_t) ChainVectorPasses::paddedCount ((int) values.size())), b;
        std::copy (values.begin(), values.end(), a.begin());
        b = a;
        pass (a.data(), (int) values.size());
        plain (b.data(), (int) values.size());
        int differing = 0;

        for (size_t i = 0; i < values.size(); ++i)
            if (! sameBits (a[i], b[i]) && differing++ < 5)
                ADD_FAILURE() << "argument " << std::hexfloat << values[i] << ": " << a[i] << " instead of " << b[i];

        return differing;
    }

    /** Every stride-th positive float from first to last, by bit pattern, through argumentOf:
        the sweeps of VectorPassSweepTests. */
    struct Sweep
    {
        float first, last;
        uint32_t stride;
        float (*argumentOf) (float);

        /** countDiffering over the whole sweep, a chunk at a time. */
        int countDiffering (const Pass& pass, const Pass& plain) const
        {
            int differing = 0;
            std::vector<float> chunk;

            for (uint32_t bits = bitsOf (first); bits <= bitsOf (last); bits += stride)
            {
                chunk.push_back (argumentOf (floatFromBits (bits)));

                if (chunk.size() == 65536 || bits + stride > bitsOf (last))
                {
                    differing += ::countDiffering (chunk, pass, plain);
                    chunk.clear();
                }
            }

            return differing;
        }
    };

    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> edgeValues { 0.0f, -0.0f, 1.0f, -1.0f, 0.0183f, 0.01829f, 1.0e-30f, -1.0e-30f, 1.0e-40f,
                                          0.5f, 2.0f, 1.0e30f, -1.0e30f, inf, -inf, nan, -nan, 3.0f, -3.0f, 0.999f };
} // namespace

TEST (PlainPath, PassesGiveTheSameFloatsAsEveryOtherImplementation)
{
    const auto logLevelPass = [] (InstructionSet set) -> Pass
    { return [set] (float* v, int n) { ChainVectorPasses::levelsToLogLevels (set, v, n); }; };
    const Pass plainLogLevels = [] (float* v, int n) { ChainVectorPasses::plainCpp::levelsToLogLevels (v, n); };

    // The gain pass on reductions t (input 1, post 0.5, slope -1) and the curve on arguments r
    // (no reduction, post 0.5, slopes 1 and -1), as the chain's sweeps take them.
    const auto gainPass = [] (auto shaped, bool onReductions, float slope) -> Pass
    {
        return [=] (float* v, int n)
        {
            const ChainVectorPasses::ShaperSettings settings { { 0.5f, 0.5f }, slope, 1.0f };
            std::vector<float> other ((size_t) ChainVectorPasses::paddedCount (n), onReductions ? 1.0f : 0.0f);
            if (onReductions)
                shaped (v, other.data(), n, settings);
            else
            {
                shaped (other.data(), v, n, settings);
                std::copy (other.begin(), other.end(), v);
            }
        };
    };
    const auto setShaped = [] (InstructionSet set)
    {
        return [set] (float* t, const float* a, int n, const ChainVectorPasses::ShaperSettings& s)
        { ChainVectorPasses::gainReductionsToShaped (set, t, a, n, s); };
    };
    const auto plainShaped = [] (float* t, const float* a, int n, const ChainVectorPasses::ShaperSettings& s)
    { ChainVectorPasses::plainCpp::gainReductionsToShaped (t, a, n, s); };

    const Sweep levels { 0x1p-6f, 1.0f, 1, [] (float x) { return x; } };
    const Sweep reductions { 0.5f, 1.0f, 1, [] (float w) { return 2.0f * (1.0f - w); } };
    const Sweep arguments { 0x1p-40f, 64.0f, 64, [] (float k) { return k; } };

    for (auto set : otherSets())
    {
        SCOPED_TRACE (ChainVectorPasses::getName (set));
        EXPECT_EQ (levels.countDiffering (logLevelPass (set), plainLogLevels), 0) << "log levels";
        EXPECT_EQ (countDiffering (edgeValues, logLevelPass (set), plainLogLevels), 0) << "log levels, edge values";
        EXPECT_EQ (reductions.countDiffering (gainPass (setShaped (set), true, -1.0f), gainPass (plainShaped, true, -1.0f)), 0) << "gains";
        EXPECT_EQ (countDiffering (edgeValues, gainPass (setShaped (set), true, -1.0f), gainPass (plainShaped, true, -1.0f)), 0) << "gains, edge values";

        for (float slope : { 1.0f, -1.0f })
        {
            EXPECT_EQ (arguments.countDiffering (gainPass (setShaped (set), false, slope), gainPass (plainShaped, false, slope)), 0) << "curve, slope " << slope;
            EXPECT_EQ (countDiffering (edgeValues, gainPass (setShaped (set), false, slope), gainPass (plainShaped, false, slope)), 0) << "curve, edge values, slope " << slope;
        }
    }
}

TEST (PlainPath, LogarithmAndExponentialGiveTheSameDoublesAsTheUnfusedImplementations)
{
    juce::Random random (3);
    std::vector<double> logIn, expIn;

    for (int i = 0; i < 100000; ++i)
    {
        logIn.push_back (std::pow (10.0, random.nextDouble() * 80.0 - 40.0)); // 1e-40 .. 1e40
        expIn.push_back (random.nextDouble() * 200.0 - 100.0);
    }

    const double dinf = std::numeric_limits<double>::infinity(), dnan = std::numeric_limits<double>::quiet_NaN();
    for (double special : { 0.0, -0.0, 1.0, -1.0, 1.4142135623730951, 0.7071067811865476, 2.0, 1.0e-20, -700.0, 709.0,
                            -745.0, 800.0, -800.0, dinf, -dinf, dnan, std::numeric_limits<double>::denorm_min() })
    {
        logIn.push_back (special);
        expIn.push_back (special);
    }

    const auto n = (int) logIn.size();
    std::vector<double> plainLog ((size_t) n), plainExp ((size_t) n), out ((size_t) n);
    ChainVectorPasses::plainCpp::logarithms (logIn.data(), plainLog.data(), n);
    ChainVectorPasses::plainCpp::exponentials (expIn.data(), plainExp.data(), n);

    for (auto set : otherSets())
    {
        if (set == InstructionSet::avx2 || set == InstructionSet::avx512)
            continue; // they fuse products and sums: the same floats, not the same doubles

        SCOPED_TRACE (ChainVectorPasses::getName (set));
        int differing = 0;

        ChainVectorPasses::logarithms (set, logIn.data(), out.data(), n);
        for (size_t i = 0; i < (size_t) n; ++i)
            if (! sameBits (out[i], plainLog[i]) && differing++ < 5)
                ADD_FAILURE() << "log " << std::hexfloat << logIn[i] << ": " << out[i] << " instead of " << plainLog[i];

        ChainVectorPasses::exponentials (set, expIn.data(), out.data(), n);
        for (size_t i = 0; i < (size_t) n; ++i)
            if (! sameBits (out[i], plainExp[i]) && differing++ < 5)
                ADD_FAILURE() << "exp " << std::hexfloat << expIn[i] << ": " << out[i] << " instead of " << plainExp[i];

        EXPECT_EQ (differing, 0);
    }
}
