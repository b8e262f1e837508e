/*
 * Tests the allocation counter and then uses it on the chain. AllocationGuard counts heap
 * allocations made while it exists. The first test shows it sees new, malloc, calloc and realloc,
 * and counts zero when nothing allocates. The second shows that a processor copying every block is
 * caught. The last checks that MurvoAudioProcessor::processBlock allocates nothing for blocks as
 * announced, shorter, longer or never prepared, and after an infinite sample.
 */
#include "AllocationGuard.h"
#include "ChainTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

using namespace chaintest;
using murvo::test::AllocationGuard;

namespace
{
    /** Keeps the compiler from eliding an allocation whose result is never used. */
    void* volatile escapedPointer = nullptr;

    /** A chain written the naive way: fresh copies of every block, made on the audio thread. */
    class AllocatingProcessor : public MurvoAudioProcessor
    {
    public:
        void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
        {
            // The copy allocates on every call, so four blocks must give at least four
            // allocations.
            juce::AudioBuffer<float> copyOfBlock (buffer);
            MurvoAudioProcessor::processBlock (buffer, midi);
            buffer.addFrom (0, 0, copyOfBlock, 0, 0, buffer.getNumSamples(), 0.0f);
        }
    };

    std::size_t allocationsInBlocks (juce::AudioProcessor& p, int numChannels, int blockSize, int numBlocks)
    {
        juce::AudioBuffer<float> buffer (numChannels, blockSize);
        juce::MidiBuffer midi;
        std::size_t total = 0;

        for (int block = 0; block < numBlocks; ++block)
        {
            // Filling happens before the guard exists, so only processBlock is counted. The start
            // position block * blockSize keeps the signal continuous across blocks.
            fillBassHeavy (buffer, (long long) block * blockSize, 44100);
            // One guard per block, constructed after the fill; each block's count is added to the
            // total.
            const AllocationGuard guard;
            p.processBlock (buffer, midi);
            total += guard.getNumAllocations();
        }

        return total;
    }
}

TEST (AllocationGuard, SeesEveryWayOntoTheHeap)
{
    {
        const AllocationGuard guard;
        std::vector<float> v (100);
        EXPECT_GE (guard.getNumAllocations(), 1u);
    }
    {
        const AllocationGuard guard;
        escapedPointer = std::malloc (64);
        std::free (escapedPointer);
        EXPECT_EQ (guard.getNumAllocations(), 1u);
    }
    {
        const AllocationGuard guard;
        juce::HeapBlock<float> heap (32, true);   // calloc
        escapedPointer = heap.get();
        heap.realloc (4096);                      // realloc
        escapedPointer = heap.get();
        // One allocation from the zeroed HeapBlock and one from realloc: 2.
        EXPECT_EQ (guard.getNumAllocations(), 2u);
    }
    {
        const AllocationGuard guard;
        EXPECT_EQ (guard.getNumAllocations(), 0u);
    }
}

TEST (AllocationGuard, CatchesAnAllocatingProcessor)
{
    AllocatingProcessor p;
    p.setPlayConfigDetails (2, 2, 44100, 512);
    p.prepareToPlay (44100, 512);
    EXPECT_GE (allocationsInBlocks (p, 2, 512, 4), 4u);
}

TEST (ChainRealtime, ProcessBlockNeverAllocates)
{
    // The longer case sends 3000 samples after announcing 256.
    const struct { const char* name; int announced, actual; bool prepare; } cases[] = {
        { "as announced",            512,  512,  true },
        { "shorter than announced",  512,  100,  true },
        { "longer than announced",   256,  3000, true },
        { "unprepared",              512,  512,  false },
    };

    for (const auto& c : cases)
    {
        MurvoAudioProcessor p;
        p.setPlayConfigDetails (2, 2, 44100, c.announced);

        if (c.prepare)
            p.prepareToPlay (44100, c.announced);

        p.setParameter (0, 0.22f);
        EXPECT_EQ (allocationsInBlocks (p, 2, c.actual, 20), 0u) << c.name;
    }

    // Nor on the way out of a non-finite sample.
    auto p = makePrepared (2, 2, 44100, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    fillBassHeavy (buffer, 0, 44100);
    // The infinite sample sits in channel 1. The block is processed twice, so the pass after the
    // bad sample is counted too.
    buffer.setSample (1, 30, std::numeric_limits<float>::infinity());
    const AllocationGuard guard;
    p->processBlock (buffer, midi);
    p->processBlock (buffer, midi);
    EXPECT_EQ (guard.getNumAllocations(), 0u);
}
