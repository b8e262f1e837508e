#include "ChainTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

using namespace chaintest;

// Parameter, preparation and processing threads hammer one processor at once, as hosts
// may: automation on its own thread, switching on and off on another, audio on a third.
// Like the format adapters, the preparation and processing threads hold the callback lock;
// the parameter thread holds nothing. Run it under ThreadSanitizer to see the races.
TEST (ChainThreads, ParameterPreparationAndProcessingTogether)
{
    MurvoAudioProcessor p;
    p.setPlayConfigDetails (2, 2, 44100, 256);
    p.prepareToPlay (44100, 256);

    std::atomic<bool> stop { false };
    std::atomic<bool> nonFinite { false };
    std::atomic<int> blocks { 0 }, preparations { 0 }, parameterChanges { 0 };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 700);
        juce::MidiBuffer midi;
        long long position = 0;
        int sizes[] = { 700, 256, 64, 1 };

        for (int i = 0; ! stop.load(); ++i)
        {
            const int n = sizes[i % 4];
            buffer.setSize (2, n, false, false, true);
            fillBassHeavy (buffer, position, 44100);
            position += n;

            {
                const juce::ScopedLock lock (p.getCallbackLock());
                p.processBlock (buffer, midi);
            }

            if (! allFinite (buffer))
                nonFinite = true;

            ++blocks;
        }
    });

    std::thread preparation ([&]
    {
        const double rates[] = { 44100, 48000, 96000, 22050 };
        const int channels[] = { 2, 1, 2, 2 };

        for (int i = 0; ! stop.load(); ++i)
        {
            {
                const juce::ScopedLock lock (p.getCallbackLock());
                p.releaseResources();
            }

            {
                const juce::ScopedLock lock (p.getCallbackLock());
                p.setPlayConfigDetails (channels[i % 4], 2, rates[i % 4], 256 + i % 300);
                p.prepareToPlay (rates[i % 4], 256 + i % 300);
            }

            ++preparations;
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    });

    std::thread parameter ([&]
    {
        std::mt19937 random (42);
        std::uniform_real_distribution<float> value (0.0f, 1.0f);

        while (! stop.load())
        {
            p.setParameter (parameterChanges % 7 == 0 ? 1 : 0, value (random));
            (void) p.getParameter (0);
            ++parameterChanges;
        }
    });

    std::this_thread::sleep_for (std::chrono::milliseconds (1500));
    stop = true;
    audio.join();
    preparation.join();
    parameter.join();

    EXPECT_FALSE (nonFinite.load());
    EXPECT_GT (blocks.load(), 10);
    EXPECT_GT (preparations.load(), 10);
    EXPECT_GT (parameterChanges.load(), 10);
}
