#pragma once

#include "AudioUnitABI.h"
#include "CFReference.h"
#include "common/SharedMessageThread.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <vector>

class MurvoAUView;

//==============================================================================
/**
    One Audio Unit instance: an effect unit that presents one MurvoAudioProcessor to an Audio
    Unit host. MurvoEntry makes one per open call and forwards every selector to it.

    One input element and one output element; the only channel pairs that initialise are
    (1, 1) and (2, 2). The processor's parameters are the global parameters 0 to n - 1.

    Threads: the host calls the property, initialise and reset selectors from any of its
    threads; they take hostLock, so the configuration they share (formats, frame count,
    preset) is seen whole. Parameters go straight to the processor, lock-free. Render runs on
    the host's audio thread and holds only the processor's callback lock; everything render
    reads (the active channel counts, the buffers, the input connection) changes only under
    that same lock, so a host that re-initialises or reconnects while audio runs waits for
    the current slice instead of pulling the buffers from under it. Render itself never
    allocates: its buffers are made when the unit is initialised. Property and event
    listeners are called with none of these locks held.
*/
class MurvoAudioUnit : private juce::AudioProcessorListener
{
public:
    /** Makes the processor through createPluginFilter; check hasProcessor() afterwards. */
    explicit MurvoAudioUnit (AudioUnit self);
    ~MurvoAudioUnit() override;

    bool hasProcessor() const noexcept { return processor != nullptr; }
    juce::AudioProcessor* getProcessor() const noexcept { return processor.get(); }
    AudioUnit getComponentInstance() const noexcept { return self; }

    /** True when object is a live MurvoAudioUnit of this library (for pointers that arrive
        through a property from somewhere else). */
    static bool isLiveInstance (const void* object);

    //==============================================================================
    OSStatus initialize();
    OSStatus uninitialize();
    OSStatus reset (AudioUnitScope scope, AudioUnitElement element);

    OSStatus getPropertyInfo (AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                              UInt32* outDataSize, Boolean* outWritable);
    OSStatus getProperty (AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                          void* outData, UInt32* ioDataSize);
    OSStatus setProperty (AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                          const void* inData, UInt32 inDataSize);

    OSStatus getParameter (AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                           AudioUnitParameterValue* outValue);
    OSStatus setParameter (AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                           AudioUnitParameterValue value);

    OSStatus addPropertyListener (AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc, void* refCon);
    /** Removes the matching listeners; with matchRefCon false, every one with that procedure. */
    OSStatus removePropertyListener (AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc,
                                     void* refCon, bool matchRefCon);

    /** Audio thread. */
    OSStatus render (AudioUnitRenderActionFlags* ioActionFlags, const AudioTimeStamp* timeStamp,
                     UInt32 outputBusNumber, UInt32 numberFrames, AudioBufferList* ioData);

    //==============================================================================
    /** Message thread (or a thread holding the message manager lock): the views made for this
        unit by the view factory. The unit deletes their editors when it closes. */
    void addView (MurvoAUView* view);
    void removeView (MurvoAUView* view);
    /** A processor has one editor at a time: before a new view is made, the earlier views
        delete theirs and stay empty. */
    void dropEditors();

    //==============================================================================
    static constexpr UInt32 defaultMaximumFrames = 1156;
    /** More frames per slice than this are refused: it bounds what initialise allocates. */
    static constexpr UInt32 largestMaximumFrames = 1u << 18;
    /** A stream of more channels than this is refused. */
    static constexpr UInt32 largestChannelCount = 64;
    /** A saved settings snapshot larger than this is refused on restore. */
    static constexpr std::size_t largestPluginState = 1u << 24;

private:
    //==============================================================================
    struct PropertyShape
    {
        UInt32 size = 0;
        bool writable = false;
    };

    OSStatus setPropertyLocked (AudioUnitPropertyID, AudioUnitScope, AudioUnitElement, const void* inData, UInt32 inDataSize);
    OSStatus describeProperty (AudioUnitPropertyID, AudioUnitScope, AudioUnitElement, PropertyShape&) const;
    OSStatus writeProperty (AudioUnitPropertyID, AudioUnitScope, AudioUnitElement, void* outData);
    OSStatus applyProperty (AudioUnitPropertyID, AudioUnitScope, AudioUnitElement, const void* inData);

    OSStatus setStreamFormat (AudioUnitScope, const AudioStreamBasicDescription&);
    CFPropertyListRef saveClassInfo();
    OSStatus restoreClassInfo (CFPropertyListRef);
    OSStatus fillParameterInfo (AudioUnitParameterID, AudioUnitParameterInfo&);
    OSStatus makeViewFactory (ObjCClassLookup&);
    void prepareProcessor();

    /** Under hostLock: queues a notice, delivered by setProperty once the lock is free. */
    void propertyChanged (AudioUnitPropertyID, AudioUnitScope, AudioUnitElement);
    /** With no lock held: calls the listeners of the property. */
    void notifyPropertyListeners (AudioUnitPropertyID, AudioUnitScope, AudioUnitElement);
    void publishParameterEvent (UInt32 eventType, int parameterIndex, float value);

    // Messages from the processor: the editor's changes and gestures.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int parameterIndex, float newValue) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override;
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int parameterIndex) override;
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int parameterIndex) override;

    //==============================================================================
    // First member: JUCE's message thread outlives the processor and its editors.
    SharedMessageThread::Use messageThread;

    const AudioUnit self;
    std::unique_ptr<juce::AudioProcessor> processor;
    int numParameters = 0;
    std::vector<CFReference> parameterNames;

    // Host-thread configuration, under hostLock; the formats and frame count are fixed
    // while initialised.
    juce::CriticalSection hostLock;
    AudioStreamBasicDescription inputFormat {}, outputFormat {};
    UInt32 maximumFrames = defaultMaximumFrames;
    bool prepared = false;
    std::atomic<bool> initialised { false };

    std::atomic<bool> bypassed { false }, inPlaceProcessing { false };
    SInt32 presetNumber = -1;
    juce::String presetName { "Untitled" };

    // Read by render under the callback lock.
    AURenderCallbackStruct renderCallback {};
    AudioUnitConnection connection {};
    int activeInputs = 0, activeOutputs = 0;
    UInt32 activeMaximumFrames = 0;
    juce::AudioBuffer<float> inputBuffers, outputBuffers;
    juce::HeapBlock<char> inputListStorage;
    juce::MidiBuffer noMidi;
    /** Set while a render pulls its input: a chain of connections that leads back to this
        unit finds it set (the lock lets the same thread in again) and is refused. */
    bool rendering = false;

    struct PropertyListener
    {
        AudioUnitPropertyID id;
        AudioUnitPropertyListenerProc proc;
        void* refCon;
    };

    struct PropertyNotice
    {
        AudioUnitPropertyID id;
        AudioUnitScope scope;
        AudioUnitElement element;
    };

    // Changes made under hostLock, waiting to be told once it is released.
    juce::Array<PropertyNotice> pendingNotices;

    // Guards the lists only: listeners are always called with no lock of ours held, since
    // a listener may read a property (taking hostLock) on a thread other than the one that
    // holds hostLock while it changes something.
    juce::CriticalSection listenerLock;
    juce::Array<PropertyListener> propertyListeners;
    juce::Array<AUEventListenerRegistration> eventListeners;

    bool isPropertyListenerRegistered (const PropertyListener&) const;
    bool isEventListenerRegistered (const AUEventListenerRegistration&) const;

    juce::Array<MurvoAUView*> views;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MurvoAudioUnit)
};
