#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

//==============================================================================
/**
    A plug-in loaded into this process: a VST 2 plug-in from its shared library (our Murvo.so
    among them) through our own VST 2 host (Vst2PluginInstance), a VST3 bundle, an LV2 bundle
    or an installed LV2 plug-in by its URI through JUCE's hosting, or anything a JUCE plug-in
    format given by the caller loads.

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
    /** Loads whichever format the path names: a folder ending in .vst3 is a VST3 bundle, a
        folder ending in .lv2 an LV2 bundle, anything else a VST 2 shared library. For an LV2
        bundle, numChannels (if not 0) picks the plug-in with that many audio inputs. Null,
        with the reason in error, on failure. */
    static std::unique_ptr<HostedPlugin> load (const juce::File& path, juce::String& error, int numChannels = 0);

    /** Loads a VST 2 plug-in from its .so file through our own VST 2 host. Null, with the
        reason in error, on failure. */
    static std::unique_ptr<HostedPlugin> loadVst (const juce::File& file, juce::String& error);

    /** Loads the first plug-in that the given JUCE format finds for a file or identifier
        (for example a VST 2 file through JUCE's own VST host, where a JUCE build has one).
        Null, with the reason in error, on failure. */
    static std::unique_ptr<HostedPlugin> loadWith (std::unique_ptr<juce::AudioPluginFormat> format,
                                                   const juce::String& fileOrIdentifier, juce::String& error);

    /** Loads the plug-in of a VST3 bundle (Name.vst3). Null, with the reason in error, on
        failure. */
    static std::unique_ptr<HostedPlugin> loadVst3 (const juce::File& bundle, juce::String& error);

    /** Loads the plug-in of an LV2 bundle (Name.lv2) with numChannels audio inputs, or the
        first it describes (numChannels 0, or none has that many). JUCE's LV2 host reads the
        standard folders first, so a bundle whose plug-in URI is also installed there is
        refused rather than silently replaced by the installed copy. Null, with the reason in
        error, on failure. */
    static std::unique_ptr<HostedPlugin> loadLv2Bundle (const juce::File& bundle, juce::String& error, int numChannels = 0);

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
    explicit HostedPlugin (std::unique_ptr<juce::AudioPluginInstance>);

    juce::AudioProcessorParameter* getParameterObject (int index) const;

    // The format (none for our own VST 2 host) outlives the instance it made.
    std::unique_ptr<juce::AudioPluginFormat> format;
    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::MidiBuffer midi;
    int maximumBlockSize = 0;
    bool prepared = false;

    JUCE_DECLARE_NON_COPYABLE (HostedPlugin)
};
