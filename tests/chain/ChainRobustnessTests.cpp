#include "ChainTestSupport.h"
#include "ReferenceChain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace chaintest;

namespace
{
    bool channelsEqual (const juce::AudioBuffer<float>& a, int channelA,
                        const juce::AudioBuffer<float>& b, int channelB)
    {
        for (int k = 0; k < a.getNumSamples(); ++k)
            if (a.getSample (channelA, k) != b.getSample (channelB, k))
                return false;
        return true;
    }
}

TEST (ChainRobustness, UnpreparedChannelsPassThroughUnchanged)
{
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> in (2, 300), buffer;

    // Never prepared.
    {
        MurvoAudioProcessor p;
        p.setParameter (0, 0.5f);
        fillBassHeavy (in, 0, 44100);
        buffer.makeCopyOf (in);
        p.processBlock (buffer, midi);
        EXPECT_TRUE (channelsEqual (buffer, 0, in, 0) && channelsEqual (buffer, 1, in, 1));
    }

    // Released.
    {
        auto p = makePrepared (2, 2, 44100, 300);
        p->releaseResources();
        p->setParameter (0, 0.5f);
        buffer.makeCopyOf (in);
        p->processBlock (buffer, midi);
        EXPECT_TRUE (channelsEqual (buffer, 0, in, 0) && channelsEqual (buffer, 1, in, 1));
    }

    // Prepared for one input, then given two without a new preparation.
    {
        auto p = makePrepared (1, 1, 44100, 300);
        p->setPlayConfigDetails (2, 2, 44100, 300);
        ReferenceChain ref (1, 44100);
        ref.applyMapping (0.22f);
        juce::AudioBuffer<float> expected (1, 300);
        expected.copyFrom (0, 0, in, 0, 0, 300);
        ref.process (expected, 0.22f);

        buffer.makeCopyOf (in);
        p->processBlock (buffer, midi);
        EXPECT_TRUE (channelsEqual (buffer, 0, expected, 0));
        EXPECT_TRUE (channelsEqual (buffer, 1, in, 1));
    }
}

TEST (ChainRobustness, UnusableSampleRatesPassThrough)
{
    const double rates[] = { 0.0, -44100.0, 100.0, 300.0,
                             std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity() };

    for (double rate : rates)
    {
        auto p = makePrepared (2, 2, rate, 512);
        p->setParameter (0, 0.3f);

        juce::AudioBuffer<float> in (2, 512), buffer;
        juce::MidiBuffer midi;
        fillBassHeavy (in, 0, 44100);
        buffer.makeCopyOf (in);
        p->processBlock (buffer, midi);
        EXPECT_TRUE (channelsEqual (buffer, 0, in, 0) && channelsEqual (buffer, 1, in, 1)) << rate;
    }

    // The lowest rate that builds the chain gives finite output.
    auto p = makePrepared (2, 2, 301.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    for (int block = 0; block < 20; ++block)
    {
        fillBassHeavy (buffer, block * 512, 44100);
        p->processBlock (buffer, midi);
        EXPECT_TRUE (allFinite (buffer));
    }
}

TEST (ChainRobustness, EmptyAndOddBuffersAreSafe)
{
    auto p = makePrepared (2, 2, 44100, 512);
    juce::MidiBuffer midi;

    juce::AudioBuffer<float> empty (2, 0);
    p->processBlock (empty, midi);

    juce::AudioBuffer<float> noChannels (0, 512);
    p->processBlock (noChannels, midi);

    // Fewer channels in the buffer than the processor has inputs.
    juce::AudioBuffer<float> mono (1, 512);
    fillBassHeavy (mono, 0, 44100);
    p->processBlock (mono, midi);
    EXPECT_TRUE (allFinite (mono));

    // An absurd announced block size costs no absurd memory and still works.
    auto huge = makePrepared (2, 2, 44100, 1 << 30);
    juce::AudioBuffer<float> buffer (2, 512);
    fillBassHeavy (buffer, 0, 44100);
    huge->processBlock (buffer, midi);
    EXPECT_TRUE (allFinite (buffer));
}

TEST (ChainRobustness, OutputIsFiniteAgainInTheBlockAfterANonFiniteInput)
{
    const struct { const char* name; float value; int position; } cases[] = {
        { "NaN mid-block",        std::numeric_limits<float>::quiet_NaN(), 200 },
        { "NaN as last sample",   std::numeric_limits<float>::quiet_NaN(), 511 },
        { "+inf",                 std::numeric_limits<float>::infinity(),   10 },
        { "-inf",                -std::numeric_limits<float>::infinity(),   0 },
        { "finite but huge",      1.0e30f,                                  300 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto p = makePrepared (2, 2, 44100, 512);
        p->setParameter (0, 0.22f);
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;

        for (int block = 0; block < 40; ++block)
        {
            fillBassHeavy (buffer, block * 512, 44100);

            if (block == 20)
                buffer.setSample (0, c.position, c.value);

            p->processBlock (buffer, midi);

            if (block != 20)
            {
                ASSERT_TRUE (allFinite (buffer)) << "block " << block;
            }
        }

        // Not stuck fully compressed either: it comes back to sound as a chain that never saw
        // the bad sample. (A huge finite sample is measured as such; the follower needs
        // about 0.23 s per decade to come back down from it.)
        auto clean = makePrepared (2, 2, 44100, 512);
        clean->setParameter (0, 0.22f);
        juce::AudioBuffer<float> a (2, 512), b (2, 512);
        float largestDifference = 0.0f;

        for (int block = 0; block < 44100 * 10 / 512; ++block)
        {
            fillBassHeavy (a, block * 512, 44100);
            b.makeCopyOf (a);
            p->processBlock (a, midi);
            clean->processBlock (b, midi);

            if (block > 44100 * 9 / 512)
                for (int k = 0; k < 512; ++k)
                    largestDifference = juce::jmax (largestDifference, std::abs (a.getSample (0, k) - b.getSample (0, k)));
        }

        EXPECT_LT (largestDifference, 1e-3f);
    }
}

TEST (ChainRobustness, NonFiniteParameterRecoversOnceTheParameterIsFinite)
{
    auto p = makePrepared (2, 2, 44100, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;

    for (float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        p->setParameter (0, bad);
        for (int block = 0; block < 5; ++block)
        {
            fillBassHeavy (buffer, block * 512, 44100);
            p->processBlock (buffer, midi);
        }

        p->setParameter (0, 0.22f);
        for (int block = 0; block < 5; ++block)
        {
            fillBassHeavy (buffer, block * 512, 44100);
            p->processBlock (buffer, midi);
            EXPECT_TRUE (allFinite (buffer)) << "block " << block << " after " << bad;
        }
    }
}

// The audio thread flushes denormals while it runs the chain (flush to zero, denormal inputs
// read as zero): a denormal input sample comes out as exact zero, in a block of silence and
// in a signal, while the smallest normal numbers pass through the dry path unchanged. The
// caller's floating-point mode is its own again after the block.
TEST (ChainRobustness, DenormalInputSamplesComeOutFlushed)
{
    const float smallestNormal = std::numeric_limits<float>::min();
    const float denormal = std::numeric_limits<float>::denorm_min() * 12345.0f;
    ASSERT_EQ (std::fpclassify (denormal), FP_SUBNORMAL);

    const struct { const char* name; float value; float expected; } cases[] = {
        { "positive denormal",      denormal,           0.0f },
        { "negative denormal",     -denormal,           0.0f },
        { "smallest denormal",      std::numeric_limits<float>::denorm_min(), 0.0f },
        { "smallest normal",        smallestNormal,     smallestNormal },
        { "negative tiny normal",  -1.0e-30f,          -1.0e-30f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto p = makePrepared (2, 2, 44100, 256);
        p->setParameter (0, 0.22f);
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;

        buffer.clear();
        buffer.setSample (0, 100, c.value);
        buffer.setSample (1, 0, c.value);
        p->processBlock (buffer, midi);

        EXPECT_EQ (buffer.getSample (0, 100), c.expected);
        EXPECT_EQ (buffer.getSample (1, 0), c.expected);
        EXPECT_EQ (buffer.getMagnitude (0, 0, 100), 0.0f);
        EXPECT_EQ (buffer.getMagnitude (0, 101, 155), 0.0f);

        for (int ch = 0; ch < 2; ++ch)
            for (int k = 0; k < 256; ++k)
                EXPECT_NE (std::fpclassify (buffer.getSample (ch, k)), FP_SUBNORMAL) << ch << ", " << k;
    }

    // Inside a signal: a denormal at one sample leaves the output as if that sample were 0.
    auto p = makePrepared (1, 1, 44100, 512);
    auto q = makePrepared (1, 1, 44100, 512);
    juce::AudioBuffer<float> a (1, 512), b (1, 512);
    juce::MidiBuffer midi;
    fillBassHeavy (a, 0, 44100);
    a.setSample (0, 300, denormal);
    b.makeCopyOf (a);
    b.setSample (0, 300, 0.0f);
    p->processBlock (a, midi);
    q->processBlock (b, midi);

    for (int k = 0; k < 512; ++k)
        ASSERT_EQ (a.getSample (0, k), b.getSample (0, k)) << k;

    // The block is over: this thread computes denormals again.
    volatile float tiny = smallestNormal;
    EXPECT_EQ (std::fpclassify (tiny / 4.0f), FP_SUBNORMAL);
}
