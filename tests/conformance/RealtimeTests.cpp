// The audio thread stays real-time: the processing calls of both adapters (VST
// processReplacing and process, Audio Unit render through the entry point) and the
// processor's processBlock inside them neither allocate nor wait for another thread.
//
// The one lock on the audio path is the processor's callback lock, which the adapters hold
// around processBlock so that preparation, release and a layout change (which replace the
// chain and the adapter's buffers) never run in the middle of a block. It is the only lock
// allowed here, at most once per call; and the last test shows that nothing a host does
// while playing (parameters, state, editor-side calls) takes it, so the audio thread can only
// ever wait for a host that reconfigures the plug-in, which a host does with audio stopped.

#include "AudioUnitCalls.h"
#include "MurvoAudioUnit.h"
#include "PluginProcessor.h"
#include "RealtimeGuard.h"
#include "VstAdapter.h"
#include "LegacyProcessorCalls.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

extern "C" ComponentResult MurvoEntry (ComponentParameters*, void*);

using murvo::test::RealtimeGuard;
using namespace vst2;

namespace
{
    IntPtr silentHost (Effect*, Int32 opcode, Int32, IntPtr, void*, float)
    {
        return opcode == audioMasterVersion ? 2400 : 0;
    }

    /** One VST instance of the adapter around a processor, closed as a host closes it. */
    struct VstInstance
    {
        explicit VstInstance (juce::AudioProcessor* p)
            : processor (p), effect ((new VstAdapter (silentHost, std::unique_ptr<juce::AudioProcessor> (p)))->getEffect()) {}

        ~VstInstance() { dispatch (effClose); }

        IntPtr dispatch (Int32 opcode, Int32 index = 0, IntPtr value = 0, void* ptr = nullptr, float opt = 0.0f)
        {
            return effect->dispatcher (effect, opcode, index, value, ptr, opt);
        }

        void resume (float rate, IntPtr blockSize)
        {
            dispatch (effSetSampleRate, 0, 0, nullptr, rate);
            dispatch (effSetBlockSize, 0, blockSize);
            dispatch (effMainsChanged, 0, 1);
        }

        juce::AudioProcessor* processor;
        Effect* effect;
    };

    /** A processor that does what the audio thread must not: allocates and locks. */
    class CarelessProcessor : public MurvoAudioProcessor
    {
    public:
        void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
        {
            const std::lock_guard<std::mutex> l (meters);
            history.push_back (buffer.getMagnitude (0, buffer.getNumSamples()));
            MurvoAudioProcessor::processBlock (buffer, midi);
        }

        std::mutex meters;
        std::vector<float> history;
    };

    /** The Audio Unit compiled into this program, opened through its entry point. */
    struct AudioUnitInstance
    {
        AudioUnitInstance()
        {
            record.entry = &MurvoEntry;
            EXPECT_EQ (OpenAComponent (&record), noErr);

            void* adapter = nullptr;
            UInt32 size = sizeof (adapter);
            EXPECT_EQ (AudioUnitGetProperty (&record, kMurvoProperty_AdapterObject, kAudioUnitScope_Global, 0, &adapter, &size), noErr);
            processor = static_cast<MurvoAudioUnit*> (adapter)->getProcessor();
        }

        ~AudioUnitInstance() { CloseComponent (&record); }

        OSStatus configure (double rate, UInt32 channels, UInt32 maximumFrames)
        {
            AudioStreamBasicDescription f {};
            f.mSampleRate = rate;
            f.mFormatID = kAudioFormatLinearPCM;
            f.mFormatFlags = kAudioFormatFlagsAudioUnitCanonical;
            f.mBytesPerPacket = f.mBytesPerFrame = 4;
            f.mFramesPerPacket = 1;
            f.mChannelsPerFrame = channels;
            f.mBitsPerChannel = 32;

            for (auto scope : { kAudioUnitScope_Input, kAudioUnitScope_Output })
                if (auto err = AudioUnitSetProperty (&record, kAudioUnitProperty_StreamFormat, scope, 0, &f, sizeof (f)))
                    return err;

            if (auto err = AudioUnitSetProperty (&record, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0,
                                                 &maximumFrames, sizeof (maximumFrames)))
                return err;

            const AURenderCallbackStruct callback { &pullInput, this };

            if (auto err = AudioUnitSetProperty (&record, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0,
                                                 &callback, sizeof (callback)))
                return err;

            return AudioUnitInitialize (&record);
        }

        /** The host's input: a quiet 50 Hz-ish ramp written in place, no allocation. */
        static OSStatus pullInput (void*, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32 frames, AudioBufferList* io)
        {
            for (UInt32 b = 0; b < io->mNumberBuffers; ++b)
                for (UInt32 i = 0; i < frames; ++i)
                    static_cast<float*> (io->mBuffers[b].mData)[i] = 0.5f * (float) ((i % 882) / 441.0 - 1.0);

            return noErr;
        }

        /** Renders into preallocated channels; the list lives in fixed storage. */
        OSStatus render (UInt32 frames, float* left, float* right, UInt32 channels)
        {
            alignas (AudioBufferList) char storage[sizeof (AudioBufferList) + sizeof (AudioBuffer)] = {};
            auto& list = *reinterpret_cast<AudioBufferList*> (storage);
            list.mNumberBuffers = channels;
            list.mBuffers[0] = { 1, frames * 4, left };

            if (channels > 1)
                list.mBuffers[1] = { 1, frames * 4, right };

            AudioTimeStamp ts {};
            ts.mFlags = kAudioTimeStampSampleTimeValid;
            AudioUnitRenderActionFlags flags = 0;
            return AudioUnitRender (&record, &flags, &ts, 0, frames, &list);
        }

        ComponentInstanceRecord record;
        juce::AudioProcessor* processor = nullptr;
    };

    std::string describeLocks (const std::vector<const void*>& locks)
    {
        std::string text;

        for (auto* l : locks)
            text += juce::String::toHexString ((juce::pointer_sized_int) l).toStdString() + " ";

        return text;
    }
}

//==============================================================================
TEST (RealtimeGuard, CatchesAProcessorThatAllocatesAndLocks)
{
    auto* careless = new CarelessProcessor();
    VstInstance plugin (careless);
    plugin.resume (44100.0f, 256);
    const auto callbackLock = murvo::test::lockAddressOf (careless->getCallbackLock());
    ASSERT_NE (callbackLock, nullptr);

    std::vector<float> left (256, 0.1f), right (256, 0.1f);
    float* channels[] = { left.data(), right.data() };

    RealtimeGuard guard;

    for (int i = 0; i < 16; ++i)  // enough for the history to grow more than once
        plugin.effect->processReplacing (plugin.effect, channels, channels, 256);

    EXPECT_GT (guard.getNumAllocations(), 0u);
    EXPECT_EQ (guard.countLocksOf (callbackLock), 16u);
    EXPECT_EQ (guard.getLocksOtherThan ({ callbackLock }).size(), 16u) << "the processor's own mutex, once a block";
}

TEST (RealtimeGuard, SeesEveryKindOfWait)
{
    std::mutex mutex;
    std::condition_variable condition;
    pthread_rwlock_t readWrite = PTHREAD_RWLOCK_INITIALIZER;

    RealtimeGuard guard;
    { const std::lock_guard<std::mutex> l (mutex); }
    { std::unique_lock<std::mutex> l (mutex); condition.wait_for (l, std::chrono::milliseconds (1)); }
    pthread_rwlock_rdlock (&readWrite);
    pthread_rwlock_unlock (&readWrite);
    pthread_rwlock_wrlock (&readWrite);
    pthread_rwlock_unlock (&readWrite);
    EXPECT_EQ (guard.getNumLocks(), 5u);
    EXPECT_EQ (guard.countLocksOf (&readWrite), 2u);
    EXPECT_EQ (guard.countLocksOf (&condition), 1u);
    EXPECT_EQ (guard.countLocksOf (&mutex), 2u);
}

//==============================================================================
TEST (Realtime, VstProcessingNeitherAllocatesNorLocksBeyondTheCallbackLock)
{
    auto* processor = createPluginFilter();
    VstInstance plugin (processor);
    const auto callbackLock = murvo::test::lockAddressOf (processor->getCallbackLock());
    ASSERT_NE (callbackLock, nullptr);

    std::vector<float> a (16384, 0.25f), b (16384, -0.5f), c (16384), d (16384);
    float* separateIn[] = { a.data(), b.data() };
    float* separateOut[] = { c.data(), d.data() };
    float* crossedOut[] = { b.data(), a.data() };

    struct Case { const char* what; bool accumulating; float** in; float** out; int numSamples; };
    const Case cases[] = {
        { "separate buffers",             false, separateIn, separateOut, 512 },
        { "in place",                     false, separateIn, separateIn,  512 },
        { "crossed buffers",              false, separateIn, crossedOut,  512 },
        { "accumulating",                 true,  separateIn, separateOut, 512 },
        { "one sample",                   false, separateIn, separateOut, 1 },
        { "longer than announced",        false, separateIn, separateOut, 16384 },
        { "crossed, longer",              false, separateIn, crossedOut,  16384 },
        { "accumulating, longer",         true,  separateIn, separateOut, 16384 },
    };

    int calls = 0;

    for (const bool resumed : { false, true })
    {
        if (resumed)
            plugin.resume (48000.0f, 512);

        for (auto& k : cases)
        {
            SCOPED_TRACE (std::string (k.what) + (resumed ? ", switched on" : ", before switching on"));

            // Automation lands between blocks, as it does in a host.
            plugin.effect->setParameter (plugin.effect, 0, (float) (calls % 10) / 10.0f);

            RealtimeGuard guard;

            if (k.accumulating)
                plugin.effect->process (plugin.effect, k.in, k.out, k.numSamples);
            else
                plugin.effect->processReplacing (plugin.effect, k.in, k.out, k.numSamples);

            EXPECT_EQ (guard.getNumAllocations(), 0u);
            EXPECT_EQ (guard.countLocksOf (callbackLock), 1u) << "the callback lock, once";
            EXPECT_EQ (describeLocks (guard.getLocksOtherThan ({ callbackLock })), "");
            ++calls;
        }
    }

    // The processor on its own, as the adapters call it, takes no lock at all.
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    buffer.clear();
    RealtimeGuard guard;
    processor->processBlock (buffer, midi);
    EXPECT_EQ (guard.getNumAllocations(), 0u);
    EXPECT_EQ (guard.getNumLocks(), 0u);
}

TEST (Realtime, AudioUnitRenderNeitherAllocatesNorLocksBeyondTheCallbackLock)
{
    for (const UInt32 channels : { 1u, 2u })
    {
        AudioUnitInstance unit;
        ASSERT_NE (unit.processor, nullptr);
        const auto callbackLock = murvo::test::lockAddressOf (unit.processor->getCallbackLock());
        ASSERT_NE (callbackLock, nullptr);

        std::vector<float> left (4096), right (4096);

        // Before initialising: refused, without allocating.
        {
            RealtimeGuard guard;
            EXPECT_EQ (unit.render (256, left.data(), right.data(), channels), kAudioUnitErr_Uninitialized);
            EXPECT_EQ (guard.getNumAllocations(), 0u);
            EXPECT_EQ (describeLocks (guard.getLocksOtherThan ({ callbackLock })), "");
        }

        ASSERT_EQ (unit.configure (44100.0, channels, 1024), noErr);

        struct Case { const char* what; UInt32 frames; bool bypassed; OSStatus expected; };
        const Case cases[] = {
            { "a full slice",             1024, false, noErr },
            { "a short slice",            7,    false, noErr },
            { "an empty slice",           0,    false, noErr },
            { "a slice over the maximum", 4096, false, kAudioUnitErr_TooManyFramesToProcess },
            { "bypassed",                 1024, true,  noErr },
        };

        for (auto& k : cases)
        {
            SCOPED_TRACE (std::string (k.what) + (channels == 1 ? ", mono" : ", stereo"));
            const UInt32 bypass = k.bypassed ? 1 : 0;
            ASSERT_EQ (AudioUnitSetProperty (&unit.record, kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, &bypass, sizeof (bypass)), noErr);
            ASSERT_EQ (AudioUnitSetParameter (&unit.record, 0, kAudioUnitScope_Global, 0, 0.8f, 0), noErr);

            for (int repeat = 0; repeat < 3; ++repeat)
            {
                RealtimeGuard guard;
                EXPECT_EQ (unit.render (k.frames, left.data(), right.data(), channels), k.expected);
                EXPECT_EQ (guard.getNumAllocations(), 0u);
                EXPECT_EQ (guard.countLocksOf (callbackLock), 1u) << "the callback lock, once";
                EXPECT_EQ (describeLocks (guard.getLocksOtherThan ({ callbackLock })), "");
            }
        }
    }
}

//==============================================================================
TEST (Realtime, NothingAHostDoesWhilePlayingWaitsForTheAudioLock)
{
    // The callback lock is held on another thread, as during a long block. Everything a host
    // and an editor do while playing must still complete; only reconfiguring may wait.
    auto* processor = createPluginFilter();
    VstInstance vst (processor);
    vst.resume (44100.0f, 256);
    AudioUnitInstance au;
    ASSERT_EQ (au.configure (44100.0, 2, 256), noErr);

    for (auto* lockOwner : { processor, au.processor })
    {
        std::atomic<bool> held { false }, release { false }, gaveUp { false };

        std::thread audio ([&]
        {
            const juce::ScopedLock l (lockOwner->getCallbackLock());
            held = true;

            for (int i = 0; i < 500 && ! release.load(); ++i)
                std::this_thread::sleep_for (std::chrono::milliseconds (10));

            // Waited five seconds: something on the other side is stuck behind this lock.
            gaveUp = ! release.load();
        });

        while (! held.load())
            std::this_thread::yield();

        // Parameters, state in both directions, and the editor-side notifying calls.
        vst.effect->setParameter (vst.effect, 0, 0.3f);
        (void) vst.effect->getParameter (vst.effect, 0);
        void* chunk = nullptr;
        const auto size = vst.dispatch (effGetChunk, 0, 0, &chunk);
        const std::vector<char> copy (static_cast<char*> (chunk), static_cast<char*> (chunk) + size);
        vst.dispatch (effSetChunk, 0, (IntPtr) copy.size(), const_cast<char*> (copy.data()));
        legacy::setParameterNotifyingHost (*vst.processor, 0, 0.4f);

        EXPECT_EQ (AudioUnitSetParameter (&au.record, 0, kAudioUnitScope_Global, 0, 0.6f, 0), noErr);
        CFPropertyListRef state = nullptr;
        UInt32 stateSize = sizeof (state);
        EXPECT_EQ (AudioUnitGetProperty (&au.record, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state, &stateSize), noErr);
        EXPECT_EQ (AudioUnitSetProperty (&au.record, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state, sizeof (state)), noErr);
        CFRelease (state);

        const bool completedWhileHeld = ! gaveUp.load();
        release = true;
        audio.join();

        EXPECT_TRUE (completedWhileHeld);
        EXPECT_EQ (vst.effect->getParameter (vst.effect, 0), 0.4f);
    }
}
