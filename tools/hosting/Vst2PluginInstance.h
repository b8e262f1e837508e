#pragma once

#include "VstAbi.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

//==============================================================================
/**
    A VST 2 plug-in's shared library loaded into this process and driven through its effect
    record, as a host drives it: our own small host on the VST 2.4 ABI declarations, so that the
    tools need no one else's VST 2 interface.

    It shows the effect as a juce::AudioPluginInstance: one input and one output bus of the
    effect's channel count (another count if the effect accepts that speaker arrangement),
    its parameters as automatable parameters, its bank chunk as the state. No editor: the
    tools that use it render, measure and compare audio.

    Made, prepared, released and destroyed on one thread; processBlock on any one thread at a
    time, between prepareToPlay and releaseResources. processBlock never allocates.
*/
class Vst2PluginInstance : public juce::AudioPluginInstance
{
public:
    /** Loads the library, finds its entry point and opens the effect. Null, with the reason
        in error, if the file is missing, is not a library, has no VST 2 entry point or gives
        no valid effect. */
    static std::unique_ptr<Vst2PluginInstance> load (const juce::File& file, juce::String& error);

    ~Vst2PluginInstance() override;

    //==============================================================================
    void fillInPluginDescription (juce::PluginDescription&) const override;
    const juce::String getName() const override  { return name; }

    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioPluginInstance::processBlock;

    bool isBusesLayoutSupported (const BusesLayout&) const override;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override   { return false; }
    bool producesMidi() const override  { return false; }

    juce::AudioProcessorEditor* createEditor() override  { return nullptr; }
    bool hasEditor() const override                       { return false; }

    int getNumPrograms() override                              { return 1; }
    int getCurrentProgram() override                           { return 0; }
    void setCurrentProgram (int) override                      {}
    const juce::String getProgramName (int) override           { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    /** The effect's bank chunk (or, for an effect without chunks, its parameter values). */
    void getStateInformation (juce::MemoryBlock&) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

private:
    class LoadedLibrary;
    class Parameter;

    Vst2PluginInstance (std::unique_ptr<LoadedLibrary>, vst2::Effect*, const juce::File&);

    vst2::IntPtr dispatch (vst2::Int32 opcode, vst2::Int32 index = 0, vst2::IntPtr value = 0,
                           void* ptr = nullptr, float opt = 0.0f) const;
    juce::String askString (vst2::Int32 opcode, vst2::Int32 index = 0) const;
    bool tellSpeakerArrangement (int numInputs, int numOutputs) const;
    void prepareChannels (int maximumBlockSize);

    static vst2::IntPtr hostCallback (vst2::Effect*, vst2::Int32 opcode, vst2::Int32 index, vst2::IntPtr value,
                                      void* ptr, float opt);

    std::unique_ptr<LoadedLibrary> library;
    vst2::Effect* const effect;
    const juce::File file;
    juce::String name, vendor;
    bool resumed = false;

    /** The channel pointers handed to the effect, as many as the larger of the effect's
        channel counts and the buffer's, sized when the effect is switched on. The buffer's
        channels come first; the slots beyond them point at scratch channels, cleared before
        every call, so an effect that processes more channels than the host's buffer has
        (its declared count after accepting fewer, or a count it raised on switching on)
        reads silence and writes where nobody listens. */
    std::vector<float*> channelPointers;
    juce::AudioBuffer<float> scratch;

    JUCE_DECLARE_NON_COPYABLE (Vst2PluginInstance)
};
