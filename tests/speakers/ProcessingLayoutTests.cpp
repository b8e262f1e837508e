// The processing at the output device's own layout (mono, 2.1, 4.0, the most channels Murvo
// runs at): every channel is the processor's own result at that channel count, without
// allocating or locking; when the device switches to another route (the headphone jack), the
// next call fades to the untouched sound and the calls after it are untouched; when the
// speakers return, Murvo fades back in.

#include "RealtimeGuard.h"
#include "SpeakersProcessing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using murvo::test::RealtimeGuard;

namespace
{
    /** channels planar channels of sines, each of its own frequency. */
    struct Signal
    {
        std::vector<std::vector<float>> data;
        std::vector<float*> channelPointers;

        Signal (int channels, int frames, long start = 0) : data ((size_t) channels, std::vector<float> ((size_t) frames))
        {
            for (size_t c = 0; c < data.size(); ++c)
            {
                for (int i = 0; i < frames; ++i)
                    data[c][(size_t) i] = 0.4f * std::sin ((0.004f + 0.002f * (float) c) * (float) (start + i));
                channelPointers.push_back (data[c].data());
            }
        }

        float* const* pointers()  { return channelPointers.data(); }
    };
}

TEST (SpeakersProcessing, EveryChannelOfTheDevicesLayoutIsTheProcessorsResult)
{
    const int quantum = 1024;
    for (const int channels : { 1, 3, 4, SpeakersProcessing::maxChannels })
    {
        SCOPED_TRACE (testing::Message() << channels << " channels");
        SpeakersProcessing processing;
        processing.prepare (48000.0, channels);
        processing.setBass (0.6f);

        MurvoAudioProcessor reference;
        reference.setPlayConfigDetails (channels, channels, 48000.0, SpeakersProcessing::maxFrames);
        reference.prepareToPlay (48000.0, SpeakersProcessing::maxFrames);
        reference.setParameter (0, 0.6f);
        juce::MidiBuffer midi;

        for (int call = 0; call < 3; ++call)
        {
            Signal in (channels, quantum, call * quantum), out (channels, quantum), expected (channels, quantum, call * quantum);
            {
                RealtimeGuard guard;
                processing.process (in.pointers(), out.pointers(), quantum, channels);
                ASSERT_EQ (guard.getNumAllocations(), 0u);
                ASSERT_EQ (guard.getNumLocks(), 0u);
            }

            juce::AudioBuffer<float> block (expected.pointers(), channels, quantum);
            reference.processBlock (block, midi);
            for (int c = 0; c < channels; ++c)
            {
                ASSERT_EQ (out.data[(size_t) c], expected.data[(size_t) c]) << "channel " << c;
                ASSERT_NE (out.data[(size_t) c], in.data[(size_t) c]) << "channel " << c;
            }
        }
    }
}

TEST (SpeakersProcessing, AnotherRouteOfTheDeviceFadesToTheUntouchedSoundWithinOneCall)
{
    const int quantum = 512;
    SpeakersProcessing processing;
    processing.prepare (48000.0, 2);
    processing.setBass (0.6f);

    // One call of the switch; returns how far the first and the last frame are from the
    // untouched sound (the largest over the channels).
    struct Distance { float first = 0, last = 0; bool untouched = true; };
    auto run = [&] (int call)
    {
        Signal in (2, quantum, call * quantum), out (2, quantum);
        RealtimeGuard guard;
        processing.process (in.pointers(), out.pointers(), quantum, 2);
        EXPECT_EQ (guard.getNumAllocations(), 0u);
        EXPECT_EQ (guard.getNumLocks(), 0u);
        Distance d;
        for (size_t c = 0; c < 2; ++c)
        {
            d.first = std::max (d.first, std::abs (out.data[c].front() - in.data[c].front()));
            d.last = std::max (d.last, std::abs (out.data[c].back() - in.data[c].back()));
        }
        d.untouched = out.data == in.data;
        return d;
    };

    for (int call = 0; call < 40; ++call)        // Murvo settled on the speakers
        ASSERT_FALSE (run (call).untouched);

    processing.setOnSpeakers (false);            // headphones in
    auto fade = run (40);
    EXPECT_GT (fade.first, 1.0e-3f);             // starts as Murvo's sound...
    EXPECT_LT (fade.last, 1.0e-6f);              // ...ends as the untouched one
    EXPECT_TRUE (run (41).untouched);
    EXPECT_TRUE (run (42).untouched);

    processing.setOnSpeakers (true);             // speakers again
    fade = run (43);
    EXPECT_LT (fade.first, 1.0e-3f);
    EXPECT_FALSE (fade.untouched);
    EXPECT_FALSE (run (44).untouched);
}
