/*
 * Checks that AudioUnitRender makes no heap allocations on the calling thread. The helper builds
 * all host-side buffers first and then wraps each render call in its own AllocationGuard, adding
 * up the counts. The first test expects a total of zero for mono and stereo, with bypass off and
 * on, across a spread of slice sizes. The second test installs an input callback that does
 * allocate, showing that the guard counts such allocations at all.
 */
#include "AudioUnitHost.h"
#include "AllocationGuard.h"

#include <cmath>

using namespace AUTest;
using murvo::test::AllocationGuard;

namespace
{
    // The callback stores its allocation in a volatile global, so the new/delete pair stays
    // observable and cannot be optimised away.
    void* volatile escapedPointer = nullptr;

    InputSource sineSource (int channels, std::size_t length)
    {
        InputSource source;
        // 20000 frames of a 50 Hz sine at amplitude 0.7. The slices rendered below add up to
        // 1+64+511+512+4096+3+1024 = 6211 frames, so the source never reads past its end.
        source.channels.assign ((std::size_t) channels, std::vector<float> (length));

        for (auto& ch : source.channels)
            for (std::size_t i = 0; i < length; ++i)
                ch[i] = 0.7f * (float) std::sin (2.0 * M_PI * 50.0 * (double) i / 44100.0);

        return source;
    }

    /** Allocations on this thread during render calls only (the host's own buffers are made
        before). */
    std::size_t allocationsWhileRendering (Unit& unit, std::size_t channels, std::initializer_list<UInt32> slices)
    {
        // Sized for 4096, the largest slice, and built before any guard exists, so these
        // allocations are not counted.
        std::vector<std::vector<float>> out (channels, std::vector<float> (4096));
        std::vector<char> listBytes (sizeof (AudioBufferList) + channels * sizeof (AudioBuffer));
        auto& list = *reinterpret_cast<AudioBufferList*> (listBytes.data());
        AudioTimeStamp ts {};
        std::size_t total = 0;

        for (auto frames : slices)
        {
            list.mNumberBuffers = (UInt32) channels;

            for (std::size_t ch = 0; ch < channels; ++ch)
                list.mBuffers[ch] = { 1, frames * 4, ch == 0 || frames % 2 == 0 ? out[ch].data() : nullptr };

            // The guard is scoped to a single render call, so only that call's allocations are
            // counted.
            const AllocationGuard guard;
            EXPECT_EQ (AudioUnitRender (unit, nullptr, &ts, 0, frames, &list), noErr);
            total += guard.getNumAllocations();
        }

        return total;
    }
}

TEST (AudioUnitAllocation, RenderDoesNotAllocate)
{
    for (UInt32 channels : { 1u, 2u })
    {
        for (bool bypass : { false, true })
        {
            Unit unit;
            ASSERT_EQ (unit.setFormats (44100.0, channels, channels), noErr);
            // Matches the largest slice passed to allocationsWhileRendering.
            ASSERT_EQ (unit.set (kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, (UInt32) 4096), noErr);
            ASSERT_EQ (AudioUnitInitialize (unit), noErr);
            ASSERT_EQ (unit.set (kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, (UInt32) bypass), noErr);

            auto source = sineSource ((int) channels, 20000);
            ASSERT_EQ (unit.connect (source), noErr);

            EXPECT_EQ (allocationsWhileRendering (unit, channels, { 1, 64, 511, 512, 4096, 3, 1024 }), 0u)
                << channels << " channels, bypass " << bypass;
        }
    }
}

TEST (AudioUnitAllocation, TheGuardSeesAnAllocatingInputCallback)
{
    // The faulty fixture: a host callback that allocates on the audio thread is counted, so
    // the zero above means something.
    Unit unit;
    ASSERT_EQ (AudioUnitInitialize (unit), noErr);
    // The lambda captures nothing, so it converts to the plain function pointer the struct needs;
    // it allocates once and then zero-fills every buffer.
    const AURenderCallbackStruct allocating {
        [] (void*, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32 frames, AudioBufferList* io) -> OSStatus
        {
            escapedPointer = new std::vector<float> (frames);
            delete static_cast<std::vector<float>*> (escapedPointer);

            for (UInt32 ch = 0; ch < io->mNumberBuffers; ++ch)
                std::memset (io->mBuffers[ch].mData, 0, frames * 4);

            return noErr;
        },
        nullptr
    };
    ASSERT_EQ (unit.set (kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, allocating), noErr);
    EXPECT_GT (allocationsWhileRendering (unit, 2, { 256 }), 0u);
}
