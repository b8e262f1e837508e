#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

//==============================================================================
/**
    A plug-in loaded into this process through JUCE's own hosting: a VST 2 plug-in from its
    shared library (our Murvo.so among them), or an installed LV2 plug-in by its URI.

    It serves the tests, the render tool and the benchmarks with one small interface: load,
    prepare for a rate, block size and channel count, feed it blocks in place, set and read
    parameters, save and restore the state.

    The caller initialises JUCE's GUI layer first (a juce::ScopedJuceInitialiser_GUI) and
    calls load, prepare, release and the destructor on the message thread; processBlock runs
    on any one thread at a time, between prepare and release.
*/
class HostedPlugin
{
public:
    /** Loads a VST 2 plug-in from its .so file. Null, with the reason in error, on failure. */
    static std::unique_ptr<HostedPlugin> loadVst (const juce::File& file, juce::String& error);

    /** Loads an LV2 plug-in by URI from the standard LV2 folders (~/.lv2, /usr/lib/lv2,
        /usr/local/lib/lv2). Null, with the reason in error, on failure. */
    static std::unique_ptr<HostedPlugin> loadLv2 (const juce::String& uri, juce::String& error);

    ~HostedPlugin();

    //==============================================================================
    /** Gives the plug-in numChannels inputs and as many outputs, then switches it on.
        False if it does not take that layout. */
    bool prepare (double sampleRate, int maximumBlockSize, int numChannels);

    /** Switches the plug-in off; prepare may follow again. */
    void release();

    /** Processes one block in place. The buffer has the prepared channel count and at most
        the prepared maximum block size. */
    void processBlock (juce::AudioBuffer<float>& buffer);

    /** Processes a buffer of any length in place, in blocks of the prepared maximum size. */
    void process (juce::AudioBuffer<float>& buffer);

    //==============================================================================
    int getNumParameters() const;
    juce::String getParameterName (int index) const;

    /** The parameter's normalised value (0 to 1), as a host reads it. */
    float getParameter (int index) const;

    /** Sets a parameter as host automation does: the plug-in is told, the host's own
        listeners are not. */
    void setParameter (int index, float normalisedValue);

    //==============================================================================
    /** The plug-in's state as a host saves it (for a VST 2 plug-in: its bank chunk). */
    juce::MemoryBlock getState();
    void setState (const juce::MemoryBlock& state);

    //==============================================================================
    const juce::PluginDescription& getDescription() const noexcept  { return description; }
    juce::AudioPluginInstance& getInstance() noexcept                { return *instance; }

private:
    HostedPlugin (std::unique_ptr<juce::AudioPluginFormat>, const juce::String& fileOrIdentifier, juce::String& error);

    juce::AudioProcessorParameter* getParameterObject (int index) const;

    // The format outlives the instance it made.
    std::unique_ptr<juce::AudioPluginFormat> format;
    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::MidiBuffer midi;
    int maximumBlockSize = 0;
    bool prepared = false;

    JUCE_DECLARE_NON_COPYABLE (HostedPlugin)
};
