#pragma once

#include "JucePluginCharacteristics.h"
#include "VstAbi.h"
#include "common/SharedMessageThread.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

//==============================================================================
/**
    One VST 2.4 plug-in instance: the effect record that the host holds, and the processor
    behind it. The host's requests arrive through the record's function pointers, which
    forward here; the processor's own news (automation from the editor, gestures, display
    changes) goes back through the host's callback.

    Threads: the host calls from whatever threads it likes: typically its audio thread for
    processing, its user-interface thread for the editor, any thread for parameters. The
    audio functions run holding the processor's callback lock; switching on and off, the
    channel layout and the processing buffers change only under that lock too. Editor
    requests run holding the MessageThreadLock of the plug-in's own message thread.
*/
class VstAdapter : private juce::AudioProcessorListener
{
public:
    /** Makes the adapter around an existing processor, which it then owns. The host callback
        must not be null. */
    VstAdapter (vst2::HostCallback hostCallback, std::unique_ptr<juce::AudioProcessor> processor);
    ~VstAdapter() override;

    /** The record handed to the host; its `object` field leads back here. */
    vst2::Effect* getEffect() noexcept  { return &effect; }

    /** The entry point's work: null when the host reports no VST version or no processor can
        be made, otherwise the record of a new instance (deleted by the host's effClose). */
    static vst2::Effect* create (vst2::HostCallback hostCallback);

private:
    class EditorHolder;
    class Housekeeping;

    //==============================================================================
    vst2::IntPtr dispatch (vst2::Int32 opcode, vst2::Int32 index, vst2::IntPtr value, void* ptr, float opt);
    void processReplacing (float** inputs, float** outputs, int numSamples);
    void processAccumulating (float** inputs, float** outputs, int numSamples);

    void resume();
    void suspend();
    void prepareUnderLock (double rate, int hostBlockSize);

    vst2::IntPtr getChunk (bool program, void* ptr);
    vst2::IntPtr setChunk (bool program, vst2::IntPtr size, const void* data);
    vst2::IntPtr setSpeakerArrangement (const vst2::SpeakerArrangement* in, const vst2::SpeakerArrangement* out);
    vst2::IntPtr getPinProperties (bool isInput, int index, vst2::PinProperties* pin);
    vst2::IntPtr canDo (const char* query) const;

    vst2::IntPtr vendorSpecific (vst2::Int32 index, vst2::IntPtr value, float opt);
    vst2::IntPtr setContentScale (float scale);

    vst2::IntPtr getEditorRect (vst2::Rect** rect);
    /** The scale the window system applies to the open editor's window by itself (1 when none
        is open). */
    float systemScale() const;
    /** The open editor's size in the host window's pixels. */
    juce::Point<int> sizeInHostPixels() const;
    /** Where the host gives no scale: scales the open editor to its window's (Windows: the
        window's DPI, followed as it changes) and tells the host a new size. */
    void followHostWindowScale();
    vst2::IntPtr openEditor (void* parentWindow);
    vst2::IntPtr closeEditor();
    void deleteEditorOrRetire();
    void startHousekeeping();

    vst2::IntPtr callHost (vst2::Int32 opcode, vst2::Int32 index, vst2::IntPtr value, void* ptr, float opt);

    //==============================================================================
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override;
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override;
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override;

    //==============================================================================
    static vst2::IntPtr dispatcherCallback (vst2::Effect*, vst2::Int32, vst2::Int32, vst2::IntPtr, void*, float);
    static void processCallback (vst2::Effect*, float**, float**, vst2::Int32);
    static void processReplacingCallback (vst2::Effect*, float**, float**, vst2::Int32);
    static void setParameterCallback (vst2::Effect*, vst2::Int32, float);
    static float getParameterCallback (vst2::Effect*, vst2::Int32);
    static VstAdapter* fromEffect (vst2::Effect*) noexcept;
    /** The host's effClose: deletes the adapter at once, or, when the close arrives from
        inside a call the plug-in made to the host on the message thread, cuts it off from the
        host and deletes it once the message thread is back in its loop (DeferredClose). */
    static void close (VstAdapter*);

    //==============================================================================
    // First member: the message thread starts before and stops after everything below.
    SharedMessageThread::Use messageThread;

    const vst2::HostCallback hostCallback;
    std::unique_ptr<juce::AudioProcessor> processor;
    vst2::Effect effect {};

    // Set by the host; the processor gets them at the next resume. Rate in Hz (0: none
    // reported yet), block size in samples.
    double hostSampleRate = 0.0;
    int hostBlockSize = 0;

    // Written under the callback lock; the audio functions read them under it.
    int numChannels = JucePlugin_MaxNumInputChannels;
    bool resumed = false;
    juce::AudioBuffer<float> scratch;     // sized at resume: never allocated while processing
    juce::AudioBuffer<float> hostBuffer;  // refers to the host's channels, owns nothing
    juce::MidiBuffer noMidi;

    bool arrangementAccepted = false;
    vst2::Int32 inputArrangementType = 0, outputArrangementType = 0;

    // The block last handed out by effGetChunk; the host may read it until the next request.
    juce::MemoryBlock chunk;

    // Message thread (or a host thread holding the MessageThreadLock) only.
    std::unique_ptr<EditorHolder> editorHolder;
    juce::OwnedArray<EditorHolder> retiredHolders;
    std::unique_ptr<Housekeeping> housekeeping;
    vst2::Rect editorRect {};

    /** Device pixels per logical pixel of the editor, as the host last asked; every editor
        opened takes it. 0 until the host asks: the editor then draws at the desktop's scale. */
    float contentScale = 0.0f;
    int hostCallsFromMessageThread = 0;

    // Set when the host has closed the plug-in while its code was still running: no more
    // calls reach the host.
    std::atomic<bool> closed { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VstAdapter)
};
