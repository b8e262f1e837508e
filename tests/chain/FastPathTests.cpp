// The processor's block-wise chain (BassChainKernel and its vector passes) against the
// straightforward per-sample chain (ReferenceChain): every output sample bit for bit equal,
// on bass-heavy, gated, noisy and silent signals, with the parameter changing between
// blocks, for one to three channels, at several rates and block sizes. The processor runs
// the implementation MURVO_SIMD chooses; the build runs this program once per value, so
// every implementation the machine has is checked through the processor. Also the vector
// passes, in every implementation this processor has, element by element against the
// formulas they replace, on ordinary and hostile values.

#include "ChainTestSupport.h"
#include "Effects/BassChainKernel.h"
#include "Effects/ChainFormulas.h"
#include "Effects/ChainVectorPasses.h"
#include "ReferenceChain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

using namespace chaintest;

namespace
{

    enum class Signal
    {
        bassHeavy,
        gated, // bass bursts of 0.3 s, 0.2 s of silence between: attack, release, the floors
        noise,
        silence
    };

    const char* nameOf (Signal s)
    {
        switch (s)
        {
            case Signal::bassHeavy: return "bass-heavy";
            case Signal::gated: return "gated bass";
            case Signal::noise: return "noise";
            case Signal::silence: return "silence";
        }
        return "";
    }

    void fill (juce::AudioBuffer<float>& buffer, Signal kind, long long start, double rate, juce::Random& random)
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int k = 0; k < buffer.getNumSamples(); ++k)
            {
                const long long n = start + k;
                float v = 0.0f;

                if (kind == Signal::bassHeavy)
                    v = bassHeavy (c, n, rate);
                else if (kind == Signal::gated)
                    v = std::fmod ((double) n / rate, 0.5) < 0.3 ? 1.6f * bassHeavy (c, n, rate) : 0.0f;
                else if (kind == Signal::noise)
                    v = random.nextFloat() - 0.5f;

                buffer.setSample (c, k, v);
            }
    }

    /** Largest deviation seen by any case, reported at the end. */
    double largestDeviation = 0.0;

    struct Case
    {
        int channels;
        double rate;
        int blockSize;
        Signal signal;
        std::vector<float> bassPerSecond; // the parameter set at the start of each second; empty: never set
    };

    /** Runs processor and reference over `seconds` of the signal; returns the largest
        absolute difference between their outputs. */
    double largestDifference (const Case& c)
    {
        auto p = makePrepared (c.channels, c.channels, c.rate, c.blockSize);
        ReferenceChain ref (c.channels, c.rate);
        ref.applyMapping (0.22f); // what the preparation sets: the processor's initial Bass
        juce::Random random (1234);
        juce::AudioBuffer<float> a (c.channels, c.blockSize), b (c.channels, c.blockSize);
        juce::MidiBuffer midi;

        const long long length = (long long) c.rate * juce::jmax<long long> (1, (long long) c.bassPerSecond.size());
        const long long secondLength = (long long) c.rate;
        float bass = 0.22f; // the processor's initial value
        double largest = 0.0;

        for (long long position = 0; position < length; position += c.blockSize)
        {
            // The parameter changes at the first block boundary of every second.
            const auto second = (size_t) (position / secondLength);
            if (second < c.bassPerSecond.size() && position - (long long) second * secondLength < c.blockSize)
            {
                bass = c.bassPerSecond[second];
                p->setParameter (0, bass);
                ref.applyMapping (bass);
            }

            fill (a, c.signal, position, c.rate, random);
            b.makeCopyOf (a);
            p->processBlock (a, midi);
            ref.process (b, bass);

            for (int ch = 0; ch < c.channels; ++ch)
                for (int k = 0; k < c.blockSize; ++k)
                    largest = std::max (largest, std::abs ((double) a.getSample (ch, k) - (double) b.getSample (ch, k)));
        }

        return largest;
    }
} // namespace

TEST (FastPath, MatchesThePerSampleChainBitForBit)
{
    const std::vector<float> sweep { 0.22f, 0.9f, 0.0f, 0.5f, 1.0f };
    const Case cases[] = {
        { 2, 44100, 512, Signal::bassHeavy, sweep },
        { 2, 44100, 512, Signal::gated, { 0.22f, 0.22f, 0.7f } },
        { 2, 44100, 512, Signal::noise, sweep },
        { 2, 44100, 512, Signal::silence, { 0.22f } },
        { 2, 44100, 512, Signal::bassHeavy, {} }, // never set: the initial Bass, mapped when prepared
        { 1, 44100, 512, Signal::bassHeavy, sweep },
        { 1, 48000, 1, Signal::gated, { 0.3f } },
        { 3, 48000, 31, Signal::noise, { 0.6f, 0.1f } },
        { 2, 96000, 1000, Signal::gated, { 0.22f, 1.0f } },
        { 2, 192000, 4096, Signal::bassHeavy, { 0.4f, 0.8f } },
        { 2, 44100, 9000, Signal::gated, { 0.22f, 0.5f } }, // longer than the longest piece
        { 1, 22050, 256, Signal::noise, { 0.9f } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.channels << " ch at " << c.rate << " Hz, blocks of " << c.blockSize
                                         << ", " << nameOf (c.signal) << ", " << c.bassPerSecond.size()
                                         << " parameter changes");
        const double deviation = largestDifference (c);
        largestDeviation = std::max (largestDeviation, deviation);
        EXPECT_EQ (deviation, 0.0);
    }

    std::cout << ChainVectorPasses::getName (ChainVectorPasses::getChosenInstructionSet())
              << ": largest deviation from the per-sample chain: " << largestDeviation << "\n";
    RecordProperty ("largestDeviation", testing::PrintToString (largestDeviation));
}

TEST (FastPath, TheEnvironmentChoosesTheImplementation)
{
    using Set = ChainVectorPasses::InstructionSet;
    struct Choice
    {
        const char* name;
        Set best, expected;
    };

    const Choice choices[] = {
        { "scalar", Set::avx512, Set::scalar },  { "avx2", Set::avx512, Set::avx2 },
        { "avx512", Set::avx512, Set::avx512 },  { "avx512", Set::avx2, Set::avx2 }, // never richer than the processor
        { "avx2", Set::scalar, Set::scalar },    { "AVX2", Set::avx2, Set::avx2 },   // unknown: the best
        { "sse", Set::avx2, Set::avx2 },         { "", Set::avx512, Set::avx512 },
        { nullptr, Set::avx2, Set::avx2 },       { "scalar", Set::scalar, Set::scalar },
    };

    for (const auto& c : choices)
        EXPECT_EQ (ChainVectorPasses::chooseInstructionSet (c.name, c.best), c.expected) << (c.name != nullptr ? c.name : "(none)");

    // This program's own environment: what it names is what a new processor's chain runs.
    const char* name = std::getenv ("MURVO_SIMD");
    const std::string value = name != nullptr ? name : "";
    const Set best = ChainVectorPasses::getBestInstructionSet();
    const Set expected = value == "scalar" ? Set::scalar : value == "avx2" ? std::min (Set::avx2, best) : best;

    EXPECT_EQ (ChainVectorPasses::getChosenInstructionSet(), expected);
    EXPECT_EQ (BassChainKernel().getInstructionSet(), expected);
    std::cout << "MURVO_SIMD=" << value << ": the chain runs " << ChainVectorPasses::getName (expected) << "\n";
}

TEST (FastPath, SilenceInGivesExactSilenceOut)
{
    for (int channels : { 1, 2, 3 })
    {
        auto p = makePrepared (channels, channels, 44100.0, 512);
        p->setParameter (0, 0.22f);
        juce::AudioBuffer<float> buffer (channels, 512);
        juce::MidiBuffer midi;

        for (int block = 0; block < 100; ++block)
        {
            buffer.clear();
            p->processBlock (buffer, midi);

            for (int c = 0; c < channels; ++c)
                for (int k = 0; k < 512; ++k)
                    ASSERT_EQ (buffer.getSample (c, k), 0.0f) << channels << " ch, block " << block;
        }
    }
}

// Through the processor, on the implementation MURVO_SIMD chooses: a NaN or infinite input
// sample comes out as the chain's answer to a 0 in its place, and so does everything after it
// (bit for bit, on every channel, for 40 blocks), so no filter or compressor kept a
// non-finite value. Blocks longer than the longest piece put a bad sample on either side of
// a piece boundary.
TEST (FastPath, NonFiniteInputSamplesEnterAsSilence)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Bad { int channel, position; float value; };
    const struct { const char* name; int channels, blockSize; std::vector<Bad> bad; } cases[] = {
        { "NaN mid-block",              2, 512,  { { 0, 200, nan } } },
        { "+inf as first sample",       2, 512,  { { 1, 0, inf } } },
        { "-inf as last sample",        2, 512,  { { 0, 511, -inf } } },
        { "all three, both channels",   2, 512,  { { 0, 3, nan }, { 1, 3, inf }, { 0, 400, -inf }, { 1, 401, nan } } },
        { "mono",                       1, 256,  { { 0, 17, inf }, { 0, 18, nan } } },
        { "a pair and a lone channel",  3, 100,  { { 2, 50, -inf }, { 0, 99, nan } } },
        { "across a piece boundary",    2, 9000, { { 0, 8191, nan }, { 1, 8192, inf } } },
    };

    const auto same = [] (float a, float b) { return std::memcmp (&a, &b, sizeof (float)) == 0; };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto p = makePrepared (c.channels, c.channels, 44100.0, c.blockSize);
        auto twin = makePrepared (c.channels, c.channels, 44100.0, c.blockSize);
        juce::AudioBuffer<float> a (c.channels, c.blockSize), b (c.channels, c.blockSize);
        juce::MidiBuffer midi;

        for (int block = 0; block < 40; ++block)
        {
            fillBassHeavy (a, (long long) block * c.blockSize, 44100.0);
            a.applyGain (2.0f);
            b.makeCopyOf (a);

            if (block == 3)
                for (const auto& bad : c.bad)
                {
                    a.setSample (bad.channel, bad.position, bad.value);
                    b.setSample (bad.channel, bad.position, 0.0f);
                }

            p->processBlock (a, midi);
            twin->processBlock (b, midi);

            for (int ch = 0; ch < c.channels; ++ch)
                for (int k = 0; k < c.blockSize; ++k)
                {
                    ASSERT_TRUE (std::isfinite (a.getSample (ch, k))) << "block " << block << ", channel " << ch << ", sample " << k;
                    ASSERT_TRUE (same (a.getSample (ch, k), b.getSample (ch, k))) << "block " << block << ", channel " << ch << ", sample " << k;
                }
        }
    }
}

//==============================================================================
namespace
{
    // The reference the passes are held to: ChainFormulas' steps, one element at a time.
    float logLevelOf (float level) { return ChainFormulas::logLevelOf (level); }

    float shapedOf (float t, float a, float post, float slope, float gain)
    {
        const float r = ChainFormulas::compressed (a, ChainFormulas::gainForReduction (t), post);
        return ChainFormulas::curveOf (slope * r) * gain;
    }

    bool sameOrBothNaN (float x, float y) { return x == y || (std::isnan (x) && std::isnan (y)); }

    /** Every implementation of the passes that this processor can run. */
    std::vector<ChainVectorPasses::InstructionSet> availableSets()
    {
        using Set = ChainVectorPasses::InstructionSet;
        std::vector<Set> sets;
        for (auto set : { Set::scalar, Set::avx2, Set::avx512 })
            if (set <= ChainVectorPasses::getBestInstructionSet())
                sets.push_back (set);
        return sets;
    }
} // namespace

TEST (FastPath, LogLevelPassFollowsTheFormula)
{
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> levels { 1.0e-5f, 0.0031623f, 0.0183f, 0.018315638f, 0.0183157f, 0.13534f, 0.5f,
                                0.99999994f, 1.0f, 1.0000001f, 22.67f, inf, nan, 0.0f, -1.0f, 1.0e-38f };

    ASSERT_EQ (levels.size(), 16u); // the next group of 16: low levels and one negative one
    for (int i = 0; i < 16; ++i)
        levels.push_back (i == 9 ? -0.001f : 0.001f);

    // Whole runs just inside the range where the logarithm matters, where skipping it by
    // mistake would show.
    for (int i = 0; i < 64; ++i)
        levels.push_back (0.018315640f + 0.0002f * (float) i);

    for (int i = 0; i < 64; ++i)
        levels.push_back (0.99999994f - 0.0002f * (float) i);

    juce::Random random (7);
    for (int i = 0; i < 4000; ++i) // log-uniform from 1e-6 to 10
        levels.push_back (std::pow (10.0f, random.nextFloat() * 7.0f - 6.0f));

    for (auto set : availableSets())
    {
        SCOPED_TRACE (ChainVectorPasses::getName (set));
        std::vector<float> pass (levels);
        pass.resize ((size_t) ChainVectorPasses::paddedCount ((int) levels.size()));
        ChainVectorPasses::levelsToLogLevels (set, pass.data(), (int) levels.size());

        int differing = 0;
        for (size_t i = 0; i < levels.size(); ++i)
        {
            const float expected = logLevelOf (levels[i]);
            ASSERT_NEAR (pass[i], expected, 1.0e-7) << "level " << levels[i];
            ASSERT_TRUE (pass[i] >= 0.0f && pass[i] <= 1.0f) << "level " << levels[i];
            differing += pass[i] != expected ? 1 : 0;
        }

        EXPECT_EQ (pass[12], 1.0f); // NaN reads 1
        EXPECT_LE (differing, 2) << "rounding to float should almost never differ";
    }
}

TEST (FastPath, GainAndCurvePassFollowsTheFormula)
{
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const ChainVectorPasses::ShaperSettings settings { { 0.5f, 0.7f }, ChainFormulas::curveSlope (0.22f), 0.575071633f };

    // Pairs of (gain reduction, scaled input), interleaved lanes 0 and 1.
    std::vector<float> t { 0.0f, 0.0f, 1.0e-8f, 0.4f, 0.72f, 5.0f, 0.0f, 0.3f, nan, 0.1f, 0.2f, 0.2f, -0.0f, 0.1f };
    std::vector<float> a { 0.0f, -0.0f, 0.5f, -0.5f, 1.0f, 1.0f, inf, -inf, 0.3f, nan, 1.0e-30f, 30.0f, 0.25f, 0.0f };

    juce::Random random (11);
    for (int i = 0; i < 4000; ++i)
    {
        t.push_back (random.nextFloat() < 0.2f ? 0.0f : random.nextFloat() * 0.8f);
        a.push_back ((random.nextFloat() - 0.5f) * 3.0f);
    }

    const int count = (int) t.size();

    for (auto set : availableSets())
    {
        SCOPED_TRACE (ChainVectorPasses::getName (set));
        std::vector<float> pass (t), scaled (a);
        pass.resize ((size_t) ChainVectorPasses::paddedCount (count));
        scaled.resize (pass.size());
        ChainVectorPasses::gainReductionsToShaped (set, pass.data(), scaled.data(), count, settings);

        int differing = 0;
        for (int i = 0; i < count; ++i)
        {
            const float expected = shapedOf (t[(size_t) i], a[(size_t) i], settings.post[i & 1], settings.curveSlope,
                                             settings.curveGain);
            ASSERT_TRUE (sameOrBothNaN (pass[(size_t) i], expected) || std::abs (pass[(size_t) i] - expected) <= 1.0e-7f)
                << "t " << t[(size_t) i] << ", a " << a[(size_t) i] << ": " << pass[(size_t) i] << " vs " << expected;
            differing += sameOrBothNaN (pass[(size_t) i], expected) ? 0 : 1;
        }

        EXPECT_LE (differing, 2) << "rounding to float should almost never differ";
    }
}
