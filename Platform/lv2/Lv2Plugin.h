#pragma once

#include "Lv2Ports.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <memory>

//==============================================================================
/**
    One instance of Murvo.lv2's audio side: plain LV2 ports in front of the processor.

    Port 0 is the "Bass" control input, then the audio inputs and outputs (Lv2Ports.h). The
    host's control value reaches the processor through setParameter whenever it changes; the
    state extension carries the processor's settings snapshot, and restoring it goes through
    setStateInformation, which refuses damaged data and leaves everything as it was.

    Threads, as LV2 defines them: instantiate, activate, deactivate, cleanup and restore are
    never called while run() runs on the same instance, so run() needs no lock to see the
    chain that activate() built. save() may run beside run(); it only reads the parameter,
    an atomic. connect_port() and run() come from the host's audio thread.

    Real time: run() never allocates and waits for nothing. The processor is prepared in
    activate() for blocks of at most sliceLength samples, and run() feeds it host blocks of
    any length a slice at a time through a buffer allocated at instantiation. It takes no lock,
    also in a block where the Bass value changed (the processor's setParameter never waits).

    No feature is required: without urid:map the state extension answers that it cannot work,
    without options the slices have a default length.
*/
class Lv2Plugin
{
public:
    Lv2Plugin (int numChannels, double sampleRate, const LV2_Feature* const* features);
    ~Lv2Plugin();

    void connectPort (std::uint32_t port, void* data) noexcept;
    void activate();
    void run (std::uint32_t numSamples) noexcept;
    void deactivate();

    LV2_State_Status save (LV2_State_Store_Function store, LV2_State_Handle handle);
    LV2_State_Status restore (LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle);

    /** The processor, for tests that compare it with what a host sees. */
    juce::AudioProcessor& getProcessor() noexcept  { return *processor; }

    /** The longest piece run() hands the processor at once, in samples. */
    int getSliceLength() const noexcept  { return sliceLength; }

    /** The descriptors of the two plug-ins of the bundle (index 0 stereo, 1 mono), null
        beyond. */
    static const LV2_Descriptor* getDescriptor (std::uint32_t index) noexcept;

private:
    void applyBassPort() noexcept;

    std::unique_ptr<juce::AudioProcessor> processor;
    const int numChannels;
    const double sampleRate;
    int sliceLength = 0;

    // Written by connect_port, read by run(); both on the audio thread.
    const float* bassPort = nullptr;
    const float* inputs[2] = {};
    float* outputs[2] = {};

    /** The last Bass value run() applied (after clamping). A new value reaches the processor
        only when the port changes, so a restored state stays until the host moves Bass. */
    float appliedBass = lv2ports::bassDefault;

    bool active = false;
    juce::AudioBuffer<float> slice;     // one slice per channel, sized at instantiation
    juce::AudioBuffer<float> hostView;  // refers to the channels of one slice, owns nothing
    juce::MidiBuffer noMidi;

    // 0 when the host gave no urid:map: then the state cannot be saved or restored.
    LV2_URID settingsKey = 0, chunkType = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Lv2Plugin)
};
