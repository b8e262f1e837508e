#include "AudioUnitHost.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

using namespace AUTest;

// An audio thread renders while host threads automate the parameter, toggle bypass, read
// properties, name presets, take the state, and reconnect the input. Every render succeeds
// and every sample stays finite.
// Run under the thread sanitizer (MURVO_SANITIZE=thread) this also checks for data races.
TEST (AudioUnitConcurrency, RenderRunsWhileHostThreadsChangeTheUnit)
{
    Unit unit;
    ASSERT_EQ (unit.setFormats (48000.0, 2, 2), noErr);
    ASSERT_EQ (AudioUnitInitialize (unit), noErr);

    InputSource source;
    source.channels.assign (2, std::vector<float> (1u << 22));
    for (auto& ch : source.channels)
        for (std::size_t i = 0; i < ch.size(); ++i)
            ch[i] = 0.8f * (float) std::sin (0.01 * (double) i);

    ASSERT_EQ (unit.connect (source), noErr);

    std::atomic<bool> running { true };
    std::atomic<int> renders { 0 }, failures { 0 }, nonFinite { 0 };

    std::thread audio ([&]
    {
        std::vector<std::vector<float>> out (2);

        while (running)
        {
            if (source.position + 256 > source.channels[0].size())
                break;

            const auto err = unit.render (256, out);

            if (err != noErr)
                ++failures;

            for (auto& ch : out)
                for (float s : ch)
                    nonFinite += std::isfinite (s) ? 0 : 1;

            ++renders;
        }
    });

    // The host threads start once the audio thread is rendering, so that on a busy machine
    // they cannot all be done before its first render.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    while (renders.load() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();

    if (renders.load() == 0)
    {
        running = false;
        audio.join();
        FAIL() << "the audio thread never rendered";
    }

    std::thread presets ([&]
    {
        for (int i = 0; i < 300; ++i)
        {
            auto name = CFStringCreateWithUTF8 ("Preset " + std::to_string (i));
            EXPECT_EQ (unit.set (kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0, AUPreset { -1, name }), noErr);
            CFRelease (name);
        }
    });

    std::thread automation ([&]
    {
        for (int i = 0; i < 2000; ++i)
            EXPECT_EQ (AudioUnitSetParameter (unit, 0, kAudioUnitScope_Global, 0, (float) (i % 101) / 100.0f, 0), noErr);
    });

    std::thread properties ([&]
    {
        for (int i = 0; i < 300; ++i)
        {
            EXPECT_EQ (unit.set (kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, (UInt32) (i % 2)), noErr);
            Float64 latency;
            EXPECT_EQ (unit.get (kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0, latency), noErr);
            CFPropertyListRef state = nullptr;
            EXPECT_EQ (unit.get (kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, state), noErr);
            CFRelease (state);

            // Reconnect the same input: the render in progress finishes with the old one.
            if (i % 10 == 0)
            {
                EXPECT_EQ (unit.connect (source), noErr);
            }
        }
    });

    automation.join();
    presets.join();
    properties.join();
    running = false;
    audio.join();

    EXPECT_GT (renders.load(), 0);
    EXPECT_EQ (failures.load(), 0);
    EXPECT_EQ (nonFinite.load(), 0);
}
