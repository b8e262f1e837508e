// A fixed amount of audio through the processor's processBlock, for counting instructions
// under callgrind (repeatable whatever the machine's load, unlike a timer):
//
//     valgrind --tool=callgrind --toggle-collect='*playBlocks*'
//              chain_call_cost [--block frames] [--bass 0..1] [--blocks n] [--repeat n]
//
// 44.1 kHz stereo, the bass-heavy signal of the other benchmarks; MURVO_SIMD chooses the
// implementation as in the plug-in (callgrind's processor has no AVX-512). Prints the
// instruction set that ran and, outside callgrind, the least CPU time per sample and channel
// over a few repetitions. Instructions per call divided by the block length, at two block
// lengths, separate the fixed cost of a call from the cost per sample.

#include "Effects/ChainVectorPasses.h"
#include "PluginProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <ctime>
#include <memory>

namespace
{
    constexpr double sampleRate = 44100.0;
    constexpr int numChannels = 2;

    /** The measured part: every block copied in from the signal, then processed. */
    __attribute__ ((noinline)) void playBlocks (MurvoAudioProcessor& processor, const juce::AudioBuffer<float>& signal,
                                                juce::AudioBuffer<float>& block, int numBlocks)
    {
        juce::MidiBuffer midi;
        const int blockSize = block.getNumSamples();
        int position = 0;

        for (int b = 0; b < numBlocks; ++b)
        {
            for (int c = 0; c < numChannels; ++c)
                block.copyFrom (c, 0, signal, c, position, blockSize);

            position = (position + blockSize) % (signal.getNumSamples() - blockSize);
            processor.processBlock (block, midi);
        }
    }
} // namespace

int main (int argc, char** argv)
{
    int blockSize = 512, numBlocks = 200, repetitions = 1;
    float bass = 0.22f;

    for (int i = 1; i + 1 < argc; i += 2)
    {
        if (std::strcmp (argv[i], "--block") == 0)
            blockSize = std::atoi (argv[i + 1]);
        else if (std::strcmp (argv[i], "--bass") == 0)
            bass = (float) std::atof (argv[i + 1]);
        else if (std::strcmp (argv[i], "--blocks") == 0)
            numBlocks = std::atoi (argv[i + 1]);
        else if (std::strcmp (argv[i], "--repeat") == 0)
            repetitions = std::atoi (argv[i + 1]);
    }

    if (blockSize <= 0 || blockSize > 8192 || numBlocks <= 0 || repetitions <= 0)
    {
        std::fprintf (stderr, "usage: chain_call_cost [--block frames] [--bass 0..1] [--blocks n] [--repeat n]\n");
        return 2;
    }

    const int length = (int) sampleRate;
    juce::AudioBuffer<float> signal (numChannels, length);
    const double twoPi = 2.0 * 3.141592653589793;

    for (int c = 0; c < numChannels; ++c)
        for (int k = 0; k < length; ++k)
        {
            const double t = k / sampleRate;
            signal.setSample (c, k, (float) (0.4 * std::sin (twoPi * 40.0 * t + c) + 0.2 * std::sin (twoPi * 80.0 * t)
                                             + 0.1 * std::sin (twoPi * 110.0 * t) + 0.05 * std::sin (twoPi * 1000.0 * t)));
        }

    auto processor = std::make_unique<MurvoAudioProcessor>();
    processor->setPlayConfigDetails (numChannels, numChannels, sampleRate, blockSize);
    processor->prepareToPlay (sampleRate, blockSize);
    processor->setParameter (0, bass);

    juce::AudioBuffer<float> block (numChannels, blockSize);
    playBlocks (*processor, signal, block, 8); // the follower settles a little, caches fill
    const auto cpuSeconds = []
    {
        timespec t {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
    };

    double least = 1.0e300;

    for (int repetition = 0; repetition < repetitions; ++repetition)
    {
        const double start = cpuSeconds();
        playBlocks (*processor, signal, block, numBlocks);
        least = std::min (least, cpuSeconds() - start);
    }

    std::printf ("%s, %d blocks of %d frames, Bass %.2f: %.3f ns per sample and channel\n",
                 ChainVectorPasses::getName (ChainVectorPasses::getChosenInstructionSet()), numBlocks, blockSize, (double) bass,
                 1.0e9 * least / ((double) numBlocks * blockSize * numChannels));
    return 0;
}
