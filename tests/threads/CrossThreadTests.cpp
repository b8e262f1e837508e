// The four kinds of thread a host brings, all at once, through the VST adapter around the real
// processor and its real editor: an audio thread processing, a host thread switching the
// plug-in off and on at changing rates, a host thread automating the parameter and reading the
// state, and the plug-in's message thread moving the editor's knob while the editor's timer
// follows the parameter. For a bounded time: nothing crashes, no value set is lost (the last
// value set is the value read back), the audio stays finite, and ThreadSanitizer sees no race.

#include "TestDisplay.h"
#include "PluginProcessor.h"
#include "VstAdapter.h"
#include "LegacyProcessorCalls.h"
#include "MessageThreadCalls.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

using namespace vst2;

namespace
{
    /** What the host last heard from the plug-in's automation. */
    std::atomic<float> lastAutomatedValue { -1.0f };
    std::atomic<int> automationCalls { 0 };

    IntPtr recordingHost (Effect*, Int32 opcode, Int32 index, IntPtr, void*, float opt)
    {
        if (opcode == audioMasterVersion)
            return 2400;

        if (opcode == audioMasterAutomate && index == 0)
        {
            lastAutomatedValue = opt;
            ++automationCalls;
        }

        return 0;
    }

    juce::Slider* findKnob (juce::Component& parent)
    {
        for (auto* child : parent.getChildren())
        {
            if (auto* slider = dynamic_cast<juce::Slider*> (child))
                return slider;

            if (auto* inner = findKnob (*child))
                return inner;
        }

        return nullptr;
    }


    /** Sleeps for a while, as a thread does between its jobs. */
    void pause (int microseconds)
    {
        std::this_thread::sleep_for (std::chrono::microseconds (microseconds));
    }

    struct Plugin
    {
        Plugin()
            : processor (createPluginFilter()),
              effect ((new VstAdapter (recordingHost, std::unique_ptr<juce::AudioProcessor> (processor)))->getEffect()) {}

        ~Plugin() { dispatch (effClose); }

        IntPtr dispatch (Int32 opcode, Int32 index = 0, IntPtr value = 0, void* ptr = nullptr, float opt = 0.0f)
        {
            return effect->dispatcher (effect, opcode, index, value, ptr, opt);
        }

        void setParameter (float v)  { effect->setParameter (effect, 0, v); }
        float getParameter()         { return effect->getParameter (effect, 0); }

        juce::AudioProcessor* processor;
        Effect* effect;
    };
}

//==============================================================================
TEST (CrossThread, HostEditorAudioAndLifecycleThreadsTogether)
{
    testsupport::useNoDisplay();  // the editor exists and runs its timer, without a window

    Plugin plugin;
    plugin.dispatch (effSetSampleRate, 0, 0, nullptr, 44100.0f);
    plugin.dispatch (effSetBlockSize, 0, 256);
    plugin.dispatch (effMainsChanged, 0, 1);

    // The editor, made as a host makes it, with its 50 ms refresh timer running.
    Rect* rect = nullptr;
    ASSERT_EQ (plugin.dispatch (effEditGetRect, 0, 0, &rect), 1);
    juce::Slider* knob = nullptr;
    ASSERT_TRUE (testsupport::runOnMessageThread ([&]
    {
        if (auto* editor = plugin.processor->getActiveEditor())
            knob = findKnob (*editor);
    }));
    ASSERT_NE (knob, nullptr);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 }, restarts { 0 }, chunkReads { 0 };
    std::atomic<bool> nonFinite { false };

    std::thread audio ([&]
    {
        std::vector<float> left (256), right (256);
        float* channels[] = { left.data(), right.data() };

        for (int n = 0; ! stop.load(); ++n)
        {
            for (int i = 0; i < 256; ++i)
                left[(size_t) i] = right[(size_t) i] = (float) std::sin (0.01 * (n * 256 + i)) * 0.9f;

            plugin.effect->processReplacing (plugin.effect, channels, channels, 256);

            for (float v : left)
                if (! std::isfinite (v))
                    nonFinite = true;

            ++blocks;
        }
    });

    std::thread lifecycle ([&]
    {
        const float rates[] = { 44100.0f, 48000.0f, 96000.0f, 22050.0f, 192000.0f };

        for (int n = 0; ! stop.load(); ++n)
        {
            plugin.dispatch (effMainsChanged, 0, 0);
            plugin.dispatch (effSetSampleRate, 0, 0, nullptr, rates[n % 5]);
            plugin.dispatch (effSetBlockSize, 0, 64 << (n % 4));
            plugin.dispatch (effMainsChanged, 0, 1);
            ++restarts;
            pause (500);
        }
    });

    std::mt19937 random (31);
    std::uniform_real_distribution<float> value (0.0f, 1.0f);
    const auto until = [] (int ms) { return std::chrono::steady_clock::now() + std::chrono::milliseconds (ms); };

    // Phase 1: the host automates, alone; every value set reads back as set, although the
    // editor's timer reads the parameter and moves the knob all the while.
    int hostSets = 0, hostLost = 0;

    for (const auto end = until (600); std::chrono::steady_clock::now() < end;)
    {
        const float v = value (random);
        plugin.setParameter (v);
        ++hostSets;
        hostLost += plugin.getParameter() != v ? 1 : 0;

        void* chunk = nullptr;
        plugin.dispatch (effGetChunk, 0, 0, &chunk);
        ++chunkReads;
        pause (100);
    }

    // Phase 2: the user turns the knob, alone; every move reaches the processor and the host.
    std::atomic<int> knobSets { 0 }, knobLost { 0 };

    for (const auto end = until (600); std::chrono::steady_clock::now() < end;)
    {
        const float v = value (random);
        ASSERT_TRUE (testsupport::runOnMessageThread ([&]
        {
            knob->setValue (v, juce::sendNotificationSync);
            ++knobSets;

            if (legacy::parameter (*plugin.processor, 0) != (float) knob->getValue() || lastAutomatedValue.load() != (float) knob->getValue())
                ++knobLost;
        }));
    }

    // Phase 3: both at once, as when a host plays automation back while the user grabs the
    // knob. Which of two simultaneous writes wins is a matter of timing; the race detector
    // watches, and afterwards the last write is the one in force.
    std::atomic<bool> stopKnob { false };

    std::thread knobFeeder ([&]
    {
        std::mt19937 r (5);

        while (! stopKnob.load())
        {
            const float v = std::uniform_real_distribution<float> (0.0f, 1.0f) (r);
            testsupport::runOnMessageThread ([&] { knob->setValue (v, juce::sendNotificationSync); });
        }
    });

    for (const auto end = until (600); std::chrono::steady_clock::now() < end;)
    {
        plugin.setParameter (value (random));
        (void) plugin.getParameter();
        pause (50);
    }

    stopKnob = true;
    knobFeeder.join();

    // The host has the last word: the editor's timer then shows it without sending it back.
    plugin.setParameter (0.8125f);
    EXPECT_EQ (plugin.getParameter(), 0.8125f);
    std::this_thread::sleep_for (std::chrono::milliseconds (200));
    EXPECT_EQ (plugin.getParameter(), 0.8125f) << "the editor sent an old value back";
    double shown = -1.0;
    ASSERT_TRUE (testsupport::runOnMessageThread ([&] { shown = knob->getValue(); }));
    EXPECT_EQ (shown, 0.8125);

    // Then the knob has it.
    ASSERT_TRUE (testsupport::runOnMessageThread ([&] { knob->setValue (0.375, juce::sendNotificationSync); }));
    EXPECT_EQ (plugin.getParameter(), 0.375f);
    EXPECT_EQ (lastAutomatedValue.load(), 0.375f);

    stop = true;
    audio.join();
    lifecycle.join();

    EXPECT_EQ (hostLost, 0) << "of " << hostSets << " host changes";
    EXPECT_EQ (knobLost.load(), 0) << "of " << knobSets.load() << " knob moves";
    EXPECT_FALSE (nonFinite.load());
    EXPECT_GT (blocks.load(), 10);
    EXPECT_GT (restarts.load(), 10);
    EXPECT_GT (hostSets, 10);
    EXPECT_GT (knobSets.load(), 10);

    RecordProperty ("hostParameterChanges", hostSets);
    RecordProperty ("knobMoves", knobSets.load());
    RecordProperty ("blocks", blocks.load());
    RecordProperty ("restarts", restarts.load());
    std::printf ("host changes %d, knob moves %d, blocks %d, restarts %d, chunk reads %d\n",
                 hostSets, knobSets.load(), blocks.load(), restarts.load(), chunkReads.load());
}
