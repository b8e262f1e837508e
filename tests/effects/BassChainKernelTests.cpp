// The block-wise chain kernel against the units run one sample at a time, with every
// implementation of its vector steps that this processor has (plain, AVX2, AVX-512, NEON),
// on pieces of awkward lengths, a lone channel and a pair with different settings per
// channel (pre and post gains, soft knee), and the units' running state it leaves behind.
// Also the vector steps' own logarithm and exponential (the product's compiled code, through
// ChainVectorPasses), in every implementation, against the standard library's and against
// each other on edge cases.

#include "Effects/BassChainKernel.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <iterator>
#include <limits>
#include <vector>

namespace
{
    using ChainVectorPasses::InstructionSet;

    /** One channel's units, set up as the chain sets them, with per-channel extras. */
    struct ChannelUnits
    {
        BiquadFilter lowPass, highPass;
        ZKVCompression compressor;

        ChannelUnits (double rate, float threshold, float pre, float post, bool softKnee)
        {
            lowPass.makeLowPass (rate, 60.0);
            highPass.makeHighPass (rate, 150.0);
            compressor.Init ((float) rate);
            compressor.setAttack (0.01f);
            compressor.setRelease (0.1f);
            compressor.setTreshold (threshold);
            compressor.setRatio (0.8f);
            compressor.setSoftKnee (softKnee);
            compressor.setPre (pre);
            compressor.setPost (post);
        }

        BassChainKernel::Units units() { return { &lowPass, &highPass, &compressor }; }

        /** The chain for one sample, straight from the units. */
        float step (float x, BassChainKernel::Curve curve)
        {
            float low = x;
            lowPass.processSamples (&low, 1);
            float y = MurvoAudioProcessor::sigmoid (compressor.Run (low, low), curve.amount, curve.gain);
            highPass.processSamples (&y, 1);
            return y + (x - low);
        }
    };

    /** Bass bursts of 0.3 s with 0.2 s of silence between, plus some 1 kHz. */
    float signalAt (int channel, long long n, double rate)
    {
        const double t = (double) n / rate;
        const double twoPi = 2.0 * 3.141592653589793;
        const double burst = std::fmod (t, 0.5) < 0.3 ? 1.0 : 0.0;
        return (float) (burst * (0.7 * std::sin (twoPi * 45.0 * t + channel) + 0.2 * std::sin (twoPi * 90.0 * t))
                        + 0.05 * std::sin (twoPi * 1000.0 * t));
    }

    std::vector<InstructionSet> availableSets()
    {
        std::vector<InstructionSet> sets;
        for (auto set : { InstructionSet::scalar, InstructionSet::avx2, InstructionSet::avx512, InstructionSet::neon })
            if (set <= ChainVectorPasses::getBestInstructionSet())
                sets.push_back (set);
        return sets;
    }
} // namespace

TEST (BassChainKernel, EveryImplementationMatchesTheUnitsBitForBit)
{
    const double rate = 48000.0;
    const int pieceLengths[] = { 1, 7, 8, 9, 63, 300, 512 };
    const BassChainKernel::Curve curve { 0.3f, 0.57f };

    for (auto set : availableSets())
        for (bool pair : { false, true })
        {
            SCOPED_TRACE (testing::Message() << ChainVectorPasses::getName (set) << (pair ? ", pair" : ", lone channel"));

            // The second channel differs in every setting the kernel reads per channel.
            ChannelUnits fastA (rate, 0.4f, 0.5f, 0.5f, false), fastB (rate, 0.25f, 0.6f, 0.45f, true);
            ChannelUnits slowA (rate, 0.4f, 0.5f, 0.5f, false), slowB (rate, 0.25f, 0.6f, 0.45f, true);

            BassChainKernel kernel;
            kernel.setInstructionSet (set);
            kernel.prepare (512);

            std::vector<float> a (512), b (512);
            const auto unitsA = fastA.units(), unitsB = fastB.units();
            double largest = 0.0;
            long long position = 0;

            for (int round = 0; round < 60; ++round)
                for (int length : pieceLengths)
                {
                    for (int k = 0; k < length; ++k)
                    {
                        a[(size_t) k] = signalAt (0, position + k, rate);
                        b[(size_t) k] = signalAt (1, position + k, rate);
                    }

                    kernel.process (a.data(), unitsA, pair ? b.data() : nullptr, pair ? &unitsB : nullptr, length, curve);

                    for (int k = 0; k < length; ++k)
                    {
                        largest = std::max (largest, std::abs ((double) a[(size_t) k] - slowA.step (signalAt (0, position + k, rate), curve)));

                        if (pair)
                            largest = std::max (largest, std::abs ((double) b[(size_t) k] - slowB.step (signalAt (1, position + k, rate), curve)));
                    }

                    position += length;
                }

            EXPECT_EQ (largest, 0.0) << "bit for bit";

            // The running state carries on as if the units had run themselves.
            EXPECT_EQ (fastA.lowPass.getCoefficients().b0, slowA.lowPass.getCoefficients().b0);
            EXPECT_FLOAT_EQ (fastA.compressor.getInRMS()->getLevel(), slowA.compressor.getInRMS()->getLevel());
            EXPECT_FLOAT_EQ (fastA.compressor.getLevel(), slowA.compressor.getLevel());
            EXPECT_EQ (fastA.compressor.getActive(), slowA.compressor.getActive());

            if (pair)
            {
                EXPECT_FLOAT_EQ (fastB.compressor.getInRMS()->getLevel(), slowB.compressor.getInRMS()->getLevel());
            }

            float probeFast = 0.25f, probeSlow = 0.25f;
            fastA.highPass.processSamples (&probeFast, 1);
            slowA.highPass.processSamples (&probeSlow, 1);
            EXPECT_FLOAT_EQ (probeFast, probeSlow) << "high-pass history";
        }
}

// A NaN or infinite input sample enters the chain as silence on every implementation: the
// output, the same piece's other samples and everything after are bit for bit those of the
// same input with +0 in its place, and the units' running state is exactly that twin's,
// finite. Positions: a piece's first and last sample, inside the full pipeline, a burst, and
// a whole piece, in a lone channel and in either channel of a pair.
TEST (BassChainKernel, NonFiniteInputSamplesEnterAsSilence)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const struct { const char* name; float value; int channel, from, to; bool pair; } cases[] = {
        { "NaN, mid-piece, first channel",          nan,  0, 200, 201, true },
        { "+inf, first sample, second channel",     inf,  1,   0,   1, true },
        { "-inf, last sample",                     -inf,  0, 511, 512, true },
        { "NaN burst in a lone channel",            nan,  0, 100, 164, false },
        { "+inf, lone channel, odd position",       inf,  0,  37,  38, false },
        { "-inf for a whole piece",                -inf,  1,   0, 512, true },
        { "negative NaN",                          -nan,  1, 333, 334, true },
    };
    const BassChainKernel::Curve curve { 0.22f, 0.575071633f };
    const double rate = 44100.0;

    const auto bitsOf = [] (float x) { uint32_t b; std::memcpy (&b, &x, sizeof b); return b; };
    const auto sameBits = [&] (const std::vector<float>& x, const std::vector<float>& y)
    {
        for (size_t k = 0; k < x.size(); ++k)
            if (bitsOf (x[k]) != bitsOf (y[k]))
                return false;
        return true;
    };
    const auto allFinite = [] (const std::vector<float>& x) { return std::all_of (x.begin(), x.end(), [] (float v) { return std::isfinite (v); }); };

    for (auto set : availableSets())
        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << ChainVectorPasses::getName (set) << ", " << c.name);

            ChannelUnits badA (rate, 0.412f, 0.5f, 0.5f, false), badB (rate, 0.412f, 0.5f, 0.5f, false);
            ChannelUnits zeroA (rate, 0.412f, 0.5f, 0.5f, false), zeroB (rate, 0.412f, 0.5f, 0.5f, false);
            BassChainKernel bad, zero;
            bad.setInstructionSet (set);
            zero.setInstructionSet (set);
            bad.prepare (512);
            zero.prepare (512);

            const auto run = [&] (BassChainKernel& kernel, ChannelUnits& a, ChannelUnits& b, std::vector<float>& x, std::vector<float>& y)
            {
                const auto unitsA = a.units(), unitsB = b.units();
                kernel.process (x.data(), unitsA, c.pair ? y.data() : nullptr, c.pair ? &unitsB : nullptr, 512, curve);
            };

            for (int piece = 0; piece < 30; ++piece)
            {
                std::vector<float> x (512), y (512);

                for (int k = 0; k < 512; ++k)
                {
                    x[(size_t) k] = 1.5f * signalAt (0, piece * 512 + k, rate);
                    y[(size_t) k] = 1.5f * signalAt (1, piece * 512 + k, rate);
                }

                auto xBad = x, yBad = y;

                if (piece == 10)
                    for (int k = c.from; k < c.to; ++k)
                    {
                        (c.channel == 0 ? xBad : yBad)[(size_t) k] = c.value;
                        (c.channel == 0 ? x : y)[(size_t) k] = 0.0f;
                    }

                run (bad, badA, badB, xBad, yBad);
                run (zero, zeroA, zeroB, x, y);

                ASSERT_TRUE (allFinite (xBad) && (! c.pair || allFinite (yBad))) << "piece " << piece;
                ASSERT_TRUE (sameBits (xBad, x) && (! c.pair || sameBits (yBad, y))) << "piece " << piece;
            }

            for (auto* units : { &badA, &badB })
            {
                const auto h = units->lowPass.getHistory(), g = units->highPass.getHistory();
                const auto state = units->compressor.getRunningState();
                EXPECT_TRUE (std::isfinite (h.x1) && std::isfinite (h.y1) && std::isfinite (g.x1) && std::isfinite (g.y1)
                             && std::isfinite (state.rmsLevel) && std::isfinite (state.gainReduction));
            }
        }
}

TEST (BassChainKernel, PiecesLongerThanPreparedOrEmptyAreLeftAlone)
{
    ChannelUnits units (44100.0, 0.4f, 0.5f, 0.5f, false);
    const auto u = units.units();
    BassChainKernel kernel;
    std::vector<float> samples (64, 0.5f);

    kernel.process (samples.data(), u, nullptr, nullptr, 64, { 0.22f, 0.575f }); // not prepared
    kernel.prepare (32);
    kernel.process (samples.data(), u, nullptr, nullptr, 64, { 0.22f, 0.575f }); // too long
    kernel.process (samples.data(), u, nullptr, nullptr, 0, { 0.22f, 0.575f });

    for (float s : samples)
        EXPECT_EQ (s, 0.5f);
}

//==============================================================================
namespace
{
    /** Distance in units in the last place between two finite doubles of the same sign. */
    double ulpsBetween (double x, double y)
    {
        if (x == y)
            return 0.0;
        return std::abs (x - y) / std::abs (std::nextafter (y, 2.0 * y) - y);
    }

    void logOf8 (InstructionSet set, const double* in, double* out) { ChainVectorPasses::logarithms (set, in, out, 8); }
    void expOf8 (InstructionSet set, const double* in, double* out) { ChainVectorPasses::exponentials (set, in, out, 8); }
} // namespace

TEST (BassChainKernel, OwnLogarithmAndExponentialAreWithinTwoUlps)
{
    juce::Random random (3);
    double worstLog = 0.0, worstExp = 0.0;

    for (int round = 0; round < 4000; ++round)
    {
        double logIn[8], expIn[8], out[8];

        for (int i = 0; i < 8; ++i)
        {
            logIn[i] = std::pow (10.0, random.nextDouble() * 80.0 - 40.0); // 1e-40 .. 1e40
            expIn[i] = random.nextDouble() * 200.0 - 100.0;
        }

        if (round == 0)
        {
            logIn[0] = 1.0; logIn[1] = 1.4142135623730951; logIn[2] = 0.7071067811865476; logIn[3] = 2.0;
            expIn[0] = 0.0; expIn[1] = -0.0; expIn[2] = 1.0e-20; expIn[3] = -700.0;
        }

        for (auto set : availableSets())
        {
            logOf8 (set, logIn, out);
            for (int i = 0; i < 8; ++i)
                worstLog = std::max (worstLog, ulpsBetween (out[i], std::log (logIn[i])));

            expOf8 (set, expIn, out);
            for (int i = 0; i < 8; ++i)
                worstExp = std::max (worstExp, ulpsBetween (out[i], std::exp (expIn[i])));
        }
    }

    EXPECT_LE (worstLog, 2.0);
    EXPECT_LE (worstExp, 2.0);
    std::cout << "worst log " << worstLog << " ulp, worst exp " << worstExp << " ulp\n";

    const double inf = std::numeric_limits<double>::infinity();
    double specials[8] = { 0.0, inf, -1.0, std::nan (""), 1.0, -0.0, -inf, 0.5 }, out[8];

    for (auto set : availableSets())
    {
        SCOPED_TRACE (ChainVectorPasses::getName (set));
        logOf8 (set, specials, out);
        EXPECT_EQ (out[0], -inf);
        EXPECT_EQ (out[1], inf);
        EXPECT_TRUE (std::isnan (out[2]));
        EXPECT_TRUE (std::isnan (out[3]));
        EXPECT_EQ (out[4], 0.0);
        EXPECT_EQ (out[5], -inf);
        EXPECT_TRUE (std::isnan (out[6]));
    }

    if (ChainVectorPasses::getBestInstructionSet() >= InstructionSet::avx512)
    {

        double e[8] = { inf, -inf, std::nan (""), 800.0, -800.0, 0.0, 709.0, -745.0 };
        expOf8 (InstructionSet::avx512, e, out);
        EXPECT_EQ (out[0], inf);
        EXPECT_EQ (out[1], 0.0);
        EXPECT_TRUE (std::isnan (out[2]));
        EXPECT_EQ (out[3], inf);
        EXPECT_EQ (out[4], 0.0);
        EXPECT_EQ (out[5], 1.0);
    }
}

TEST (BassChainKernel, EveryImplementationGivesTheSameFloatsOnEdgeCases)
{
    // The chain hands the logarithm and the exponential floats and keeps their results as
    // floats: for every float argument of the table, every implementation gives the same
    // float, the one the standard library's result rounds to. Zeros, float denormals,
    // negative numbers, NaN, infinities, huge and tiny numbers, and the limits of the
    // exponential's range (where the implementations clamp differently in double).
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const float max = std::numeric_limits<float>::max(), smallest = std::numeric_limits<float>::denorm_min();
    const float edges[] = { 0.0f, -0.0f, smallest, -smallest, 1.0e-40f, std::numeric_limits<float>::min(),
                            -std::numeric_limits<float>::min(), 1.0e-30f, 0x1p-28f, -0x1p-28f, 0.0183f, 0.5f,
                            0.70710677f, 0.99999994f, 1.0f, 1.0000001f, 1.4142135f, 2.0f, -1.0f, -0.5f, 88.0f,
                            -87.0f, -104.0f, 700.0f, 708.5f, 709.0f, 709.8f, 710.0f, -708.0f, -709.0f, -745.0f,
                            -746.0f, -800.0f, 800.0f, 1.0e30f, -1.0e30f, max, -max, inf, -inf, nan, -nan };
    const int count = (int) std::size (edges);
    std::vector<double> in (edges, edges + count), out ((size_t) count);

    const auto sameFloat = [] (float a, float b) { return a == b ? std::signbit (a) == std::signbit (b) : std::isnan (a) && std::isnan (b); };

    for (auto set : availableSets())
    {
        SCOPED_TRACE (ChainVectorPasses::getName (set));

        ChainVectorPasses::logarithms (set, in.data(), out.data(), count);
        for (int i = 0; i < count; ++i)
            EXPECT_TRUE (sameFloat ((float) out[(size_t) i], (float) std::log (in[(size_t) i])))
                << "log " << edges[i] << ": " << (float) out[(size_t) i] << " instead of " << (float) std::log (in[(size_t) i]);

        ChainVectorPasses::exponentials (set, in.data(), out.data(), count);
        for (int i = 0; i < count; ++i)
            EXPECT_TRUE (sameFloat ((float) out[(size_t) i], (float) std::exp (in[(size_t) i])))
                << "exp " << edges[i] << ": " << (float) out[(size_t) i] << " instead of " << (float) std::exp (in[(size_t) i]);
    }
}

TEST (BassChainKernel, ExponentialOfTinyFloatsIsCorrectlyRounded)
{
    // Floats k from 2^-31 to 2^-28, both signs: e^k = 1 + k + k^2 / 2 + ..., where 1 + k can
    // fall exactly halfway between two doubles and only k^2 / 2 decides the rounding. Every
    // mantissa whose last bit lands on such a tie, and random ones besides.
    std::vector<double> arguments;
    juce::Random random (17);

    for (int exponent = -31; exponent < -28; ++exponent)
        for (int i = 0; i < 2000; ++i)
        {
            const int mantissa = (1 << 23) | (random.nextInt (1 << 23) | (i % 2)); // odd half the time: a tie
            const float k = std::ldexp ((float) mantissa, exponent - 23);
            arguments.push_back (k);
            arguments.push_back (-k);
        }

    arguments.push_back (std::ldexp (1.0, -28));
    arguments.push_back (-std::ldexp (1.0, -28));
    arguments.push_back ((float) 1.5e-9);
    arguments.push_back (-(float) 1.5e-9);

    const int count = (int) arguments.size();

    for (auto set : availableSets())
    {
        SCOPED_TRACE (ChainVectorPasses::getName (set));
        std::vector<double> out ((size_t) count);
        ChainVectorPasses::exponentials (set, arguments.data(), out.data(), count);

        int differing = 0;
        for (int i = 0; i < count; ++i)
            if (out[(size_t) i] != std::exp (arguments[(size_t) i]) && differing++ < 5)
                ADD_FAILURE() << "e^" << arguments[(size_t) i] << ": " << std::hexfloat << out[(size_t) i] << " instead of "
                              << std::exp (arguments[(size_t) i]) << std::defaultfloat;

        EXPECT_EQ (differing, 0) << "of " << count;
    }
}

TEST (BassChainKernel, NormalisationFollowsEveryChangeOfTheAmount)
{
    // Computed again only for a new amount: a sequence that repeats, returns to earlier
    // values and crosses signed zeros and a NaN gives the formula's value every time.
    BassChainKernel kernel;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float amounts[] = { 0.22f, 0.22f, 0.5f, 0.22f, 1.0f, 1.0f, 0.0f, -0.0f, 0.0f, nan, nan, 0.22f, 0.75f, -0.3f };

    for (float amount : amounts)
    {
        const float expected = ChainFormulas::normalisation (amount);
        const float got = kernel.normalisationFor (amount);

        if (std::isnan (expected))
            EXPECT_TRUE (std::isnan (got)) << amount;
        else
            EXPECT_EQ (got, expected) << amount;
    }
}
