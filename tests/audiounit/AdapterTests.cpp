/*
 * Tests the adapter behind MurvoEntry, which the test program links and calls directly through a
 * record's entry pointer. Each test opens a ComponentInstanceRecord, reaches the adapter through
 * the custom kMurvoProperty_AdapterObject property to get at its JUCE processor, drives it with
 * the standard AudioUnit calls and closes it. The first test checks which sample rate, block size
 * and channel counts reach the processor on Reset and Initialize. The second registers two
 * listeners that share one callback but have separate vectors, then compares the events each of
 * them receives.
 */
#include "AudioUnitCalls.h"
#include "MurvoAudioUnit.h"
#include "LegacyProcessorCalls.h"

#include <gtest/gtest.h>

#include <vector>

extern "C" ComponentResult MurvoEntry (ComponentParameters*, void*);

namespace
{
    // One listener notification as recorded; the exact float comparison holds because each value
    // is passed through unchanged from a literal in the test.
    struct Event
    {
        UInt32 type;
        AudioUnitParameterID id;
        float value;
        bool operator== (const Event& o) const { return type == o.type && id == o.id && value == o.value; }
    };

    // The refCon is the vector given at registration, so each registration fills its own list.
    void record (void* refCon, void*, const AudioUnitEvent* e, UInt64, AudioUnitParameterValue value)
    {
        static_cast<std::vector<Event>*> (refCon)->push_back ({ e->mEventType, e->mArgument.mParameter.mParameterID, value });
    }

    // Uses EXPECT rather than ASSERT because gtest's ASSERT macros can only be used in functions
    // that return void.
    juce::AudioProcessor* processorOf (AudioUnit unit)
    {
        void* adapter = nullptr;
        UInt32 size = sizeof (adapter);
        EXPECT_EQ (AudioUnitGetProperty (unit, kMurvoProperty_AdapterObject, kAudioUnitScope_Global, 0, &adapter, &size), noErr);
        EXPECT_TRUE (MurvoAudioUnit::isLiveInstance (adapter));
        return static_cast<MurvoAudioUnit*> (adapter)->getProcessor();
    }

    OSStatus setFormat (AudioUnit unit, AudioUnitScope scope, double rate, UInt32 channels)
    {
        // Bytes per frame stay 4 whatever the channel count, so each channel is carried as a
        // buffer of its own.
        const AudioStreamBasicDescription f { rate, kAudioFormatLinearPCM, kAudioFormatFlagsAudioUnitCanonical, 4, 1, 4, channels, 32, 0 };
        return AudioUnitSetProperty (unit, kAudioUnitProperty_StreamFormat, scope, 0, &f, sizeof (f));
    }
}

// Initialising gives the processor the unit's channel pair, sample rate and frame count
// before it prepares; a reset prepares a processor that is not prepared yet.
TEST (AudioUnitAdapter, TheProcessorLearnsTheConfigurationWhenPrepared)
{
    ComponentInstanceRecord record;
    record.entry = &MurvoEntry;
    ASSERT_EQ (OpenAComponent (&record), noErr);
    auto* processor = processorOf (&record);
    ASSERT_NE (processor, nullptr);

    // An uncommon count, so seeing 777 from getBlockSize shows that MaximumFramesPerSlice was
    // passed through.
    const UInt32 frames = 777;
    ASSERT_EQ (setFormat (&record, kAudioUnitScope_Input, 48000.0, 1), noErr);
    ASSERT_EQ (setFormat (&record, kAudioUnitScope_Output, 48000.0, 1), noErr);
    ASSERT_EQ (AudioUnitSetProperty (&record, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, &frames, 4), noErr);

    // The unit has not been initialised yet, so the 48 kHz mono figures checked below can only
    // come from the Reset path.
    ASSERT_EQ (AudioUnitReset (&record, kAudioUnitScope_Global, 0), noErr);
    EXPECT_EQ (processor->getSampleRate(), 48000.0);
    EXPECT_EQ (processor->getBlockSize(), 777);
    EXPECT_EQ (processor->getTotalNumInputChannels(), 1);
    EXPECT_EQ (processor->getTotalNumOutputChannels(), 1);

    // Both scopes move to 96 kHz stereo together, a pair that Initialize accepts and passes on to
    // the processor.
    ASSERT_EQ (setFormat (&record, kAudioUnitScope_Input, 96000.0, 2), noErr);
    ASSERT_EQ (setFormat (&record, kAudioUnitScope_Output, 96000.0, 2), noErr);
    ASSERT_EQ (AudioUnitInitialize (&record), noErr);
    EXPECT_EQ (processor->getSampleRate(), 96000.0);
    EXPECT_EQ (processor->getTotalNumInputChannels(), 2);
    EXPECT_EQ (processor->getTotalNumOutputChannels(), 2);

    // A refused pair leaves the processor as it was.
    ASSERT_EQ (AudioUnitUninitialize (&record), noErr);
    // Only the output changes, to 44.1 kHz mono, while the input stays at 96 kHz stereo;
    // Initialize refuses this pair, and the Reset that follows must not pass it to the processor.
    ASSERT_EQ (setFormat (&record, kAudioUnitScope_Output, 44100.0, 1), noErr);
    EXPECT_EQ (AudioUnitInitialize (&record), kAudioUnitErr_FormatNotSupported);
    EXPECT_EQ (AudioUnitReset (&record, kAudioUnitScope_Global, 0), noErr);
    EXPECT_EQ (processor->getSampleRate(), 96000.0);
    EXPECT_EQ (processor->getTotalNumOutputChannels(), 2);

    ASSERT_EQ (CloseComponent (&record), noErr);
}

// The editor's calls on the processor, as the panel makes them around a drag, reach every
// registered listener as parameter events in the same order; host automation does not.
TEST (AudioUnitParameterEvents, EditorChangesAndGesturesReachListeners)
{
    ComponentInstanceRecord record;
    record.entry = &MurvoEntry;
    ASSERT_EQ (OpenAComponent (&record), noErr);

    void* adapter = nullptr;
    UInt32 size = sizeof (adapter);
    ASSERT_EQ (AudioUnitGetProperty (&record, kMurvoProperty_AdapterObject, kAudioUnitScope_Global, 0, &adapter, &size), noErr);
    auto* processor = processorOf (&record);

    std::vector<Event> first, second;
    // The leading :: selects the free callback function, because the local record variable hides
    // it.
    const AUEventListenerRegistration a { &::record, &first }, b { &::record, &second };
    ASSERT_EQ (AudioUnitSetProperty (&record, kMurvoProperty_AddEventListener, kAudioUnitScope_Global, 0, &a, sizeof (a)), noErr);
    ASSERT_EQ (AudioUnitSetProperty (&record, kMurvoProperty_AddEventListener, kAudioUnitScope_Global, 0, &b, sizeof (b)), noErr);

    legacy::beginParameterChangeGesture (*processor, 0);
    legacy::setParameterNotifyingHost (*processor, 0, 0.3f);
    legacy::setParameterNotifyingHost (*processor, 0, 0.42f);
    legacy::endParameterChangeGesture (*processor, 0);

    // Host automation is the host's own doing and is not echoed back.
    ASSERT_EQ (AudioUnitSetParameter (&record, 0, kAudioUnitScope_Global, 0, 0.9f, 0), noErr);

    // The begin event carries 0.22, the parameter's value before the drag; the end event repeats
    // the last value set; the host's 0.9 is absent.
    const std::vector<Event> expected {
        { kAudioUnitEvent_BeginParameterChangeGesture, 0, 0.22f },
        { kAudioUnitEvent_ParameterValueChange, 0, 0.3f },
        { kAudioUnitEvent_ParameterValueChange, 0, 0.42f },
        { kAudioUnitEvent_EndParameterChangeGesture, 0, 0.42f },
    };
    EXPECT_EQ (first, expected);
    EXPECT_EQ (second, expected);

    // With the first listener removed, only the second one receives the 0.5 change, so the counts
    // become 4 and 5.
    ASSERT_EQ (AudioUnitSetProperty (&record, kMurvoProperty_RemoveEventListener, kAudioUnitScope_Global, 0, &a, sizeof (a)), noErr);
    legacy::setParameterNotifyingHost (*processor, 0, 0.5f);
    EXPECT_EQ (first.size(), 4u);
    EXPECT_EQ (second.size(), 5u);

    // A registration with no callback is refused rather than stored.
    const AUEventListenerRegistration none { nullptr, nullptr };
    EXPECT_EQ (AudioUnitSetProperty (&record, kMurvoProperty_AddEventListener, kAudioUnitScope_Global, 0, &none, sizeof (none)),
               kAudioUnitErr_InvalidPropertyValue);

    ASSERT_EQ (CloseComponent (&record), noErr);
    // Once the component is closed, the adapter pointer taken earlier no longer counts as a live
    // instance.
    EXPECT_FALSE (MurvoAudioUnit::isLiveInstance (adapter));
}
