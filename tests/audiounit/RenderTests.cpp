/*
 * Renders the effect through the AudioUnit interface and compares the output, sample for sample,
 * with the same processor driven directly through JUCE calls. bassSignal builds repeatable input.
 * renderThroughUnit feeds that input to a Unit through an InputSource and gathers the output slice
 * by slice. processDirectly runs a fresh createPluginFilter() instance over the same slices. The
 * tests cover equality across rates, channel counts and slice sizes, bypass, pulling from a
 * connected unit, refused connection cycles, the error codes of invalid render calls, and reset
 * and reinitialisation.
 */
#include "AudioUnitHost.h"

#include "PluginProcessor.h"
#include "LegacyProcessorCalls.h"

#include <cmath>
#include <memory>
#include <optional>
#include <random>

using namespace AUTest;

namespace
{
    /** Bass-heavy test material: 40 and 90 Hz tones, a little noise, per channel. */
    std::vector<std::vector<float>> bassSignal (int channels, std::size_t length, double rate)
    {
        // A fixed seed gives every call the same noise, so the unit and the direct processor
        // receive identical input and a failure repeats from run to run.
        std::mt19937 random (1234);
        std::uniform_real_distribution<float> noise (-0.05f, 0.05f);
        std::vector<std::vector<float>> out ((std::size_t) channels, std::vector<float> (length));

        // Adding the channel index to the 40 Hz phase makes the channels differ, so output on the
        // wrong channel would not compare equal.
        for (int ch = 0; ch < channels; ++ch)
            for (std::size_t i = 0; i < length; ++i)
                out[(std::size_t) ch][i] = (float) (0.6 * std::sin (2 * M_PI * 40.0 * (double) i / rate + ch)
                                                    + 0.3 * std::sin (2 * M_PI * 90.0 * (double) i / rate))
                                           + noise (random);

        return out;
    }

    /** The same signal through a processor driven directly, in the same slices; bass is set
        after preparing, as the unit tests do through the unit, or left alone. */
    std::vector<std::vector<float>> processDirectly (std::vector<std::vector<float>> signal, double rate,
                                                     int maxFrames, UInt32 slice, std::optional<float> bass)
    {
        // A new processor per call means no filter state carries over from an earlier comparison.
        std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
        const int channels = (int) signal.size();
        // The channel layout and block size are set before prepareToPlay so the processor prepares
        // for exactly the buses the unit uses.
        processor->setPlayConfigDetails (channels, channels, rate, maxFrames);
        processor->prepareToPlay (rate, maxFrames);
        if (bass.has_value())
            legacy::setParameter (*processor, 0, *bass);

        juce::MidiBuffer midi;
        const auto length = signal[0].size();

        // The last slice is shorter when the length is not a multiple: 9000 frames in slices of
        // 4096 are processed as 4096, 4096 and 808.
        for (std::size_t pos = 0; pos < length; pos += slice)
        {
            const auto frames = (int) std::min<std::size_t> (slice, length - pos);
            // The buffer wraps the signal's own storage, so processing happens in place and the
            // returned signal holds the output; for mono the second pointer is never used.
            float* pointers[2] = { signal[0].data() + pos, channels > 1 ? signal[1].data() + pos : nullptr };
            juce::AudioBuffer<float> buffer (pointers, channels, frames);
            processor->processBlock (buffer, midi);
        }

        processor->releaseResources();
        // signal was taken by value, so the caller's input is left untouched.
        return signal;
    }

    std::vector<std::vector<float>> renderThroughUnit (Unit& unit, const std::vector<std::vector<float>>& signal, UInt32 slice)
    {
        // The source keeps its own copy of the input and advances position as the unit pulls
        // frames from it.
        InputSource source;
        source.channels = signal;
        EXPECT_EQ (unit.connect (source), noErr);

        const auto length = signal[0].size();
        std::vector<std::vector<float>> result (signal.size());
        // out receives one slice per render call, which is appended channel by channel to result.
        std::vector<std::vector<float>> out (signal.size());

        for (std::size_t pos = 0; pos < length; pos += slice)
        {
            const auto frames = (UInt32) std::min<std::size_t> (slice, length - pos);
            // pos is passed as the sample time, so each slice gets the timestamp of its first
            // frame.
            EXPECT_EQ (unit.render (frames, out, (double) pos), noErr);

            for (std::size_t ch = 0; ch < out.size(); ++ch)
                result[ch].insert (result[ch].end(), out[ch].begin(), out[ch].end());
        }

        // The source must have handed out every frame exactly once, showing the unit pulled
        // neither more nor fewer frames than it rendered.
        EXPECT_EQ (source.position, length);
        return result;
    }
}

TEST (AudioUnitRender, OutputEqualsTheProcessorDrivenDirectly)
{
    // maxFrames is at least the largest slice below, so no render exceeds the unit's limit.
    constexpr UInt32 maxFrames = 4096;
    // 9000 frames divide evenly into slices of 1, 3 and 500 but leave remainders with 64, 512 and
    // 4096, so both full and partial last slices are tested.
    constexpr std::size_t length = 9000;

    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (UInt32 channels : { 1u, 2u })
        {
            const auto signal = bassSignal ((int) channels, length, rate);

            for (UInt32 slice : { 1u, 3u, 64u, 500u, 512u, 4096u })
            {
                SCOPED_TRACE (testing::Message() << rate << " Hz, " << channels << " ch, slices of " << slice);

                // Each combination gets a new unit, so neither format changes nor filter state
                // leak between runs.
                Unit unit;
                ASSERT_EQ (unit.setFormats (rate, channels, channels), noErr);
                ASSERT_EQ (unit.set (kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, maxFrames), noErr);
                ASSERT_EQ (AudioUnitInitialize (unit), noErr);
                // The bass parameter is set after initialising, the order processDirectly copies
                // with the same 0.8.
                ASSERT_EQ (AudioUnitSetParameter (unit, 0, kAudioUnitScope_Global, 0, 0.8f, 0), noErr);

                const auto viaUnit = renderThroughUnit (unit, signal, slice);
                const auto direct = processDirectly (signal, rate, (int) maxFrames, slice, 0.8f);

                for (UInt32 ch = 0; ch < channels; ++ch)
                    ASSERT_EQ (viaUnit[ch], direct[ch]) << "channel " << ch;
            }
        }
    }
}

TEST (AudioUnitRender, BypassCopiesTheInputUnchanged)
{
    Unit unit;
    ASSERT_EQ (unit.setFormats (44100.0, 2, 2), noErr);
    ASSERT_EQ (AudioUnitInitialize (unit), noErr);
    // Full bass makes the processed signal clearly different from the input, so bypass that still
    // processed would show.
    ASSERT_EQ (AudioUnitSetParameter (unit, 0, kAudioUnitScope_Global, 0, 1.0f, 0), noErr);
    ASSERT_EQ (unit.set (kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, (UInt32) 1), noErr);

    UInt32 bypass = 0;
    ASSERT_EQ (unit.get (kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, bypass), noErr);
    EXPECT_EQ (bypass, 1u);

    const auto signal = bassSignal (2, 2048, 44100.0);
    // While bypassed, the output must be bit-identical to the input.
    EXPECT_EQ (renderThroughUnit (unit, signal, 512), signal);

    // And back on, the processor works on the signal again.
    ASSERT_EQ (unit.set (kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, (UInt32) 0), noErr);
    // The direct processor is fresh, so equality here also means the bypassed renders did not feed
    // audio into the unit's processor.
    const auto processed = renderThroughUnit (unit, signal, 512);
    const auto direct = processDirectly (signal, 44100.0, 1156, 512, 1.0f);
    EXPECT_EQ (processed, direct);
}

TEST (AudioUnitRender, PullsFromAConnectedUnit)
{
    // Source unit, bypassed, fed by a callback; the unit under test pulls from it.
    Unit source, unit;
    // The source is bypassed, so it passes the callback's signal through unchanged and the unit
    // under test should match direct processing with no bass setting.
    ASSERT_EQ (source.setFormats (48000.0, 2, 2), noErr);
    ASSERT_EQ (unit.setFormats (48000.0, 2, 2), noErr);
    ASSERT_EQ (source.set (kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, (UInt32) 1), noErr);
    ASSERT_EQ (AudioUnitInitialize (source), noErr);
    ASSERT_EQ (AudioUnitInitialize (unit), noErr);

    const auto signal = bassSignal (2, 1024, 48000.0);
    InputSource feed;
    feed.channels = signal;
    ASSERT_EQ (source.connect (feed), noErr);

    // The connection fields are source unit, its output bus and the destination input; input 0 is
    // the unit's only input.
    const AudioUnitConnection connection { source.get(), 0, 0 };
    ASSERT_EQ (unit.set (kAudioUnitProperty_MakeConnection, kAudioUnitScope_Input, 0, connection), noErr);

    std::vector<std::vector<float>> out (2);
    // Without its own callback, the unit must get its input by rendering the connected source.
    ASSERT_EQ (unit.render (1024, out), noErr);
    EXPECT_EQ (out, processDirectly (signal, 48000.0, 1156, 1024, std::nullopt));

    const AudioUnitConnection wrongInput { source.get(), 0, 1 };
    // Input 1 does not exist on this effect, so the connection is refused as an invalid element.
    EXPECT_EQ (unit.set (kAudioUnitProperty_MakeConnection, kAudioUnitScope_Input, 0, wrongInput), kAudioUnitErr_InvalidElement);
}

TEST (AudioUnitRender, ConnectionsThatLeadBackAreRefusedNotFollowedForever)
{
    Unit a, b;
    ASSERT_EQ (AudioUnitInitialize (a), noErr);
    ASSERT_EQ (AudioUnitInitialize (b), noErr);

    const AudioUnitConnection toItself { a.get(), 0, 0 };
    // A unit cannot be its own input; this is refused when the property is set.
    EXPECT_EQ (a.set (kAudioUnitProperty_MakeConnection, kAudioUnitScope_Input, 0, toItself), kAudioUnitErr_InvalidPropertyValue);

    // a pulls from b, b pulls from a: the render comes back to a and is refused there.
    ASSERT_EQ (a.set (kAudioUnitProperty_MakeConnection, kAudioUnitScope_Input, 0, AudioUnitConnection { b.get(), 0, 0 }), noErr);
    // The two-unit cycle is accepted when set and only detected once a render follows it round.
    ASSERT_EQ (b.set (kAudioUnitProperty_MakeConnection, kAudioUnitScope_Input, 0, AudioUnitConnection { a.get(), 0, 0 }), noErr);

    std::vector<std::vector<float>> out (2);
    // The render reports the cycle with an error instead of recursing without end.
    EXPECT_EQ (a.render (64, out), kAudioUnitErr_CannotDoInCurrentContext);

    // Broken up again, both render.
    InputSource source;
    source.channels = bassSignal (2, 64, 44100.0);
    // Connecting a callback source replaces b's connection to a, which breaks the cycle.
    ASSERT_EQ (b.connect (source), noErr);
    EXPECT_EQ (a.render (64, out), noErr);
}

TEST (AudioUnitRender, RefusesWhatItCannotRender)
{
    Unit unit;
    std::vector<std::vector<float>> out (2);

    // Rendering before initialising is refused.
    EXPECT_EQ (unit.render (64, out), kAudioUnitErr_Uninitialized);

    // The limit of 256 frames is set before initialising, so it is in force when the 257-frame
    // render below exceeds it by one.
    ASSERT_EQ (unit.set (kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, (UInt32) 256), noErr);
    ASSERT_EQ (AudioUnitInitialize (unit), noErr);
    // Initialised but with no input connection or callback, there is nothing to pull from.
    EXPECT_EQ (unit.render (64, out), kAudioUnitErr_NoConnection);

    InputSource source;
    source.channels = bassSignal (2, 4096, 44100.0);
    ASSERT_EQ (unit.connect (source), noErr);
    EXPECT_EQ (unit.render (257, out), kAudioUnitErr_TooManyFramesToProcess);

    std::vector<std::vector<float>> mono (1);
    // A one-channel output for a stereo unit is refused as a parameter error.
    EXPECT_EQ (unit.render (64, mono), paramErr);

    AudioTimeStamp ts {};
    // A null buffer list is refused.
    EXPECT_EQ (AudioUnitRender (unit, nullptr, &ts, 1, 64, nullptr), paramErr);

    // A count followed by two AudioBuffer entries has the layout of an AudioBufferList with two
    // buffers, which is why the cast below works.
    struct
    {
        UInt32 count = 2;
        AudioBuffer buffers[2];
    } list;
    float small[16];
    list.buffers[0] = { 1, sizeof (small), small };
    list.buffers[1] = { 1, sizeof (small), small };
    // Each buffer holds 16 floats, or 64 bytes, while 64 frames need 256, so the render is refused
    // as a parameter error.
    EXPECT_EQ (AudioUnitRender (unit, nullptr, &ts, 0, 64, reinterpret_cast<AudioBufferList*> (&list)), paramErr);
    // At 16 frames the sizes fit, but output bus 1 does not exist, so the element is refused.
    EXPECT_EQ (AudioUnitRender (unit, nullptr, &ts, 1, 16, reinterpret_cast<AudioBufferList*> (&list)), kAudioUnitErr_InvalidElement);

    // Null buffers ask the unit for its own.
    list.buffers[0] = { 1, 0, nullptr };
    list.buffers[1] = { 1, 0, nullptr };
    // 100 frames of 4-byte floats give 400 bytes per buffer, and each channel gets its own memory.
    ASSERT_EQ (AudioUnitRender (unit, nullptr, &ts, 0, 100, reinterpret_cast<AudioBufferList*> (&list)), noErr);
    EXPECT_NE (list.buffers[0].mData, nullptr);
    EXPECT_NE (list.buffers[1].mData, list.buffers[0].mData);
    EXPECT_EQ (list.buffers[0].mDataByteSize, 400u);

    // An input callback that fails: its error comes back, and nothing else happens.
    const AURenderCallbackStruct failing { [] (void*, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32,
                                               AudioBufferList*) -> OSStatus { return -1234; },
                                           nullptr };
    ASSERT_EQ (unit.set (kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, failing), noErr);
    // The callback's status is returned as is.
    EXPECT_EQ (unit.render (64, out), -1234);

    // One that hands back no buffer.
    const AURenderCallbackStruct nulling { [] (void*, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32,
                                               AudioBufferList* io) -> OSStatus { io->mBuffers[0].mData = nullptr; return noErr; },
                                           nullptr };
    ASSERT_EQ (unit.set (kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, nulling), noErr);
    // A callback that returns success but leaves a null buffer is refused as a parameter error.
    EXPECT_EQ (unit.render (64, out), paramErr);
}

TEST (AudioUnitRender, ResetPreparesAnUnpreparedProcessorAndReinitialisingWorks)
{
    Unit unit;
    ASSERT_EQ (unit.setFormats (44100.0, 1, 1), noErr);
    // Reset is accepted on a unit that was never initialised.
    EXPECT_EQ (AudioUnitReset (unit, kAudioUnitScope_Global, 0), noErr);

    // Initialise, uninitialise, change the rate, initialise again: output matches a fresh
    // processor at the new rate.
    ASSERT_EQ (AudioUnitInitialize (unit), noErr);
    // Repeated initialise and uninitialise calls are accepted and leave the unit usable.
    ASSERT_EQ (AudioUnitInitialize (unit), noErr);
    ASSERT_EQ (AudioUnitUninitialize (unit), noErr);
    ASSERT_EQ (AudioUnitUninitialize (unit), noErr);
    // The rate changes while the unit is uninitialised, so the next initialise prepares the
    // processor at 96 kHz.
    ASSERT_EQ (unit.setFormats (96000.0, 1, 1), noErr);
    ASSERT_EQ (AudioUnitInitialize (unit), noErr);
    EXPECT_EQ (AudioUnitReset (unit, kAudioUnitScope_Global, 0), noErr);

    const auto signal = bassSignal (1, 3000, 96000.0);
    // The output must match a fresh processor at the new rate, showing nothing from the 44.1 kHz
    // setup remains.
    EXPECT_EQ (renderThroughUnit (unit, signal, 1000), processDirectly (signal, 96000.0, 1156, 1000, std::nullopt));
}
