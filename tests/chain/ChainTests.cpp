#include "ChainTestSupport.h"
#include "ReferenceChain.h"

#include <gtest/gtest.h>

using namespace chaintest;

namespace
{
    /** Runs processor and reference side by side over a bass-heavy signal and reports the
        first sample where they differ (or -1). */
    long long firstDifference (MurvoAudioProcessor& p, ReferenceChain& ref, int numChannels,
                               double sampleRate, float bass, int blockSize, int numBlocks,
                               long long& position)
    {
        juce::AudioBuffer<float> a (numChannels, blockSize), b (numChannels, blockSize);
        juce::MidiBuffer midi;

        for (int block = 0; block < numBlocks; ++block, position += blockSize)
        {
            fillBassHeavy (a, position, sampleRate);
            b.makeCopyOf (a);
            p.processBlock (a, midi);
            ref.process (b, bass);

            for (int c = 0; c < numChannels; ++c)
                for (int k = 0; k < blockSize; ++k)
                    if (a.getSample (c, k) != b.getSample (c, k))
                        return position + k;
        }

        return -1;
    }
}

TEST (Chain, SilenceGivesExactSilence)
{
    auto p = makePrepared (2, 2, 44100, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;

    for (float bass : { 0.22f, 0.0f, 1.0f })
    {
        p->setParameter (0, bass);

        for (int block = 0; block < 40; ++block)
        {
            buffer.clear();
            p->processBlock (buffer, midi);

            for (int c = 0; c < 2; ++c)
                for (int k = 0; k < 512; ++k)
                    ASSERT_EQ (buffer.getSample (c, k), 0.0f) << "bass " << bass << ", block " << block;
        }
    }
}

TEST (Chain, ConstantInputDiesAway)
{
    // The dry path removes what the low-pass passes and the high-pass blocks what returns.
    // What stays is the single-precision low-pass's own error at DC: a constant of about
    // 0.1 % of the input at 44.1 kHz (-58 dB), nothing from the compressed path.
    for (float bass : { 0.22f, 1.0f })
    {
        auto p = makePrepared (2, 2, 44100, 512);
        p->setParameter (0, bass);
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        const float input[] = { 0.5f, -0.8f };

        for (int block = 0; block < 44100 * 4 / 512; ++block)
        {
            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (c), input[c], 512);

            p->processBlock (buffer, midi);
        }

        for (int c = 0; c < 2; ++c)
            EXPECT_LT (buffer.getMagnitude (c, 0, 512), 2e-3f * std::abs (input[c])) << "bass " << bass;
    }
}

TEST (Chain, MatchesTheReferenceChainSampleForSample)
{
    const struct { int channels; double rate; int blockSize; bool setParameter; float bass; } cases[] = {
        { 2, 44100, 512, false, 0.22f },   // the initial Bass, mapped by the preparation alone
        { 2, 44100, 512, true,  0.22f },
        { 1, 48000, 128, true,  0.8f },
        { 2, 96000, 1000, true, 0.0f },
        { 2, 44100, 64,  true,  1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.channels << " ch at " << c.rate << ", blocks of "
                                         << c.blockSize << ", bass " << c.bass
                                         << (c.setParameter ? " set" : " never set"));
        auto p = makePrepared (c.channels, c.channels, c.rate, c.blockSize);
        ReferenceChain ref (c.channels, c.rate);
        ref.applyMapping (0.22f);

        if (c.setParameter)
        {
            p->setParameter (0, c.bass);
            ref.applyMapping (c.bass);
        }

        long long position = 0;
        EXPECT_EQ (firstDifference (*p, ref, c.channels, c.rate, c.bass, c.blockSize,
                                    (int) c.rate * 2 / c.blockSize, position), -1);
    }
}

TEST (Chain, SetParameterMidStreamReachesTheRunningCompressors)
{
    auto p = makePrepared (2, 2, 44100, 256);
    ReferenceChain ref (2, 44100);
    ref.applyMapping (0.22f);
    long long position = 0;

    ASSERT_EQ (firstDifference (*p, ref, 2, 44100, 0.22f, 256, 100, position), -1);

    // The running state carries over; only the settings change.
    p->setParameter (0, 0.7f);
    ref.applyMapping (0.7f);
    ASSERT_EQ (firstDifference (*p, ref, 2, 44100, 0.7f, 256, 100, position), -1);

    // Another index re-applies the mapping too.
    p->setParameter (5, 0.1f);
    ref.applyMapping (0.7f);
    EXPECT_EQ (firstDifference (*p, ref, 2, 44100, 0.7f, 256, 100, position), -1);
}

// The very first parameter call after a preparation is for another index: the value is not
// stored, yet the mapping is applied at the current Bass (0.22), so the chain sounds exactly
// like one mapped at 0.22 and not like one still at the construction values.
TEST (Chain, AFirstSetParameterOfAnotherIndexMapsTheCurrentBass)
{
    auto p = makePrepared (2, 2, 44100, 512);
    p->setParameter (1, 0.9f);
    ASSERT_EQ (p->getParameter (0), 0.22f);

    ReferenceChain mapped (2, 44100), unmapped (2, 44100);
    mapped.applyMapping (0.22f);

    juce::AudioBuffer<float> a (2, 512), b (2, 512), c (2, 512);
    juce::MidiBuffer midi;
    long long firstDifferenceFromMapped = -1;
    bool differsFromUnmapped = false;

    for (long long position = 0; position < 44100 * 2; position += 512)
    {
        fillBassHeavy (a, position, 44100);
        b.makeCopyOf (a);
        c.makeCopyOf (a);
        p->processBlock (a, midi);
        mapped.process (b, 0.22f);
        unmapped.process (c, 0.22f);

        for (int ch = 0; ch < 2; ++ch)
            for (int k = 0; k < 512; ++k)
            {
                if (firstDifferenceFromMapped < 0 && a.getSample (ch, k) != b.getSample (ch, k))
                    firstDifferenceFromMapped = position + k;

                differsFromUnmapped |= a.getSample (ch, k) != c.getSample (ch, k);
            }
    }

    EXPECT_EQ (firstDifferenceFromMapped, -1);
    EXPECT_TRUE (differsFromUnmapped) << "the signal cannot tell the mapping from the construction values";
}

// The construction threshold (0.8) would leave this tone alone; the mapping of 0.22 (0.412)
// compresses it, from the first block after a preparation, whether or not Bass is ever set.
TEST (Chain, LowToneAtMinus10dBFSIsCompressedFromTheFirstBlock)
{
    // A 30 Hz tone whose low-passed RMS is -10 dBFS: log level 0.712.
    const double rate = 44100;
    const double lowPassGain = 1.0 / std::sqrt (1.0 + std::pow (30.0 / 60.0, 4.0));
    const double amplitude = std::pow (10.0, -10.0 / 20.0) * std::sqrt (2.0) / lowPassGain;

    for (bool setParameter : { false, true })
    {
        SCOPED_TRACE (setParameter ? "after setParameter (0, 0.22)" : "prepared only");
        auto p = makePrepared (1, 1, rate, 441);
        ReferenceChain ref (1, rate);
        ref.applyMapping (0.22f);

        if (setParameter)
            p->setParameter (0, 0.22f);

        juce::AudioBuffer<float> a (1, 441), b (1, 441);
        juce::MidiBuffer midi;
        double reductionSum = 0.0;
        int reductionCount = 0;

        for (int block = 0; block < 800; ++block)   // 8 s
        {
            for (int k = 0; k < 441; ++k)
                a.setSample (0, k, (float) (amplitude * std::sin (2.0 * 3.141592653589793 * 30.0
                                                                  * (block * 441 + k) / rate)));
            b.makeCopyOf (a);

            // The reference runs sample by sample here to watch its gain reduction.
            p->processBlock (a, midi);
            ref.process (b, 0.22f);

            for (int k = 0; k < 441; ++k)
                ASSERT_EQ (a.getSample (0, k), b.getSample (0, k)) << "block " << block;

            if (block >= 700)
            {
                reductionSum += std::log10 ((double) ref.compressor (0).getLevel()) / -2.0;
                ++reductionCount;
            }
        }

        const double settled = reductionSum / reductionCount;
        EXPECT_NEAR (settled, 0.24, 0.01);    // 9.6 dB at threshold 0.412
    }
}

TEST (Chain, ReleaseThenPrepareAtAnotherRateStartsAfresh)
{
    auto p = makePrepared (2, 2, 44100, 512);
    p->setParameter (0, 0.6f);

    juce::AudioBuffer<float> warmUp (2, 512);
    juce::MidiBuffer midi;
    for (int block = 0; block < 50; ++block)
    {
        fillBassHeavy (warmUp, block * 512, 44100);
        p->processBlock (warmUp, midi);
    }

    p->releaseResources();
    p->setPlayConfigDetails (2, 2, 48000, 512);
    p->prepareToPlay (48000, 512);

    // Fresh filters at 48 kHz and fresh compressors, set for bass 0.6 by the preparation
    // itself: exactly an instance given 0.6 before it was first prepared (as a host restores
    // a project), and not one left at the compressors' construction values.
    ReferenceChain mapped (2, 48000), mappedToo (2, 48000), atConstructionValues (2, 48000);
    mapped.applyMapping (0.6f);
    mappedToo.applyMapping (0.6f);

    const auto preparedAfterBass = []
    {
        auto copy = std::make_unique<MurvoAudioProcessor>();
        copy->setParameter (0, 0.6f);
        copy->setPlayConfigDetails (2, 2, 48000, 512);
        copy->prepareToPlay (48000, 512);
        return copy;
    };

    long long position = 0, copyPosition = 0, controlPosition = 0;
    EXPECT_EQ (firstDifference (*p, mapped, 2, 48000, 0.6f, 512, 200, position), -1);
    EXPECT_EQ (firstDifference (*preparedAfterBass(), mappedToo, 2, 48000, 0.6f, 512, 200, copyPosition), -1);
    EXPECT_NE (firstDifference (*preparedAfterBass(), atConstructionValues, 2, 48000, 0.6f, 512, 200, controlPosition), -1)
        << "the signal must tell the two settings apart";
}

TEST (Chain, ExtraOutputChannelsAreZeros)
{
    const struct { int ins, outs; } cases[] = { { 1, 2 }, { 2, 4 }, { 0, 2 } };

    for (const auto& c : cases)
    {
        auto p = makePrepared (c.ins, c.outs, 44100, 256);
        juce::AudioBuffer<float> buffer (c.outs, 256);
        juce::MidiBuffer midi;

        for (int block = 0; block < 4; ++block)
        {
            fillBassHeavy (buffer, block * 256, 44100);
            p->processBlock (buffer, midi);

            for (int ch = c.ins; ch < c.outs; ++ch)
                EXPECT_EQ (buffer.getMagnitude (ch, 0, 256), 0.0f) << c.ins << " in, channel " << ch;
        }
    }
}

TEST (Chain, BlockLongerThanAnnouncedEqualsOnePass)
{
    const int hostBlock = 5000;

    for (int announced : { 300, 0, -5, 1 })
    {
        auto pieces = makePrepared (2, 2, 44100, announced);
        auto onePass = makePrepared (2, 2, 44100, hostBlock);
        pieces->setParameter (0, 0.4f);
        onePass->setParameter (0, 0.4f);

        juce::AudioBuffer<float> a (2, hostBlock), b (2, hostBlock);
        juce::MidiBuffer midi;

        for (int block = 0; block < 10; ++block)
        {
            fillBassHeavy (a, (long long) block * hostBlock, 44100);
            b.makeCopyOf (a);
            pieces->processBlock (a, midi);
            onePass->processBlock (b, midi);

            for (int c = 0; c < 2; ++c)
                for (int k = 0; k < hostBlock; ++k)
                    ASSERT_EQ (a.getSample (c, k), b.getSample (c, k))
                        << "announced " << announced << ", block " << block << ", sample " << k;
        }
    }
}
