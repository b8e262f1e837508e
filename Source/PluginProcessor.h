#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "Effects/BassChainKernel.h"
#include "Effects/BiquadFilter.h"
#include "Effects/ZKVCompression.h"

#include <atomic>
#include <optional>

//==============================================================================
/**
    The plug-in object a host talks to, one per plug-in instance.

    It owns the one parameter, "Bass" (index 0, nominally 0 to 1), answers the host's
    queries, gives and restores the settings snapshot, and runs the bass-enhancement chain
    on every block.

    Threads: processBlock on the host's audio thread; prepareToPlay and releaseResources on
    the host's thread that switches the plug-in on and off; setParameter and getParameter on
    whatever thread the host automates from, or on the message thread when the editor's knob
    moves. The parameter is a lock-free atomic, so each of them sees a whole value.
*/
class MurvoAudioProcessor : public juce::AudioProcessor
{
public:
    MurvoAudioProcessor();
    ~MurvoAudioProcessor() override;

    //==============================================================================
    const juce::String getName() const override;

    /** Builds a fresh chain (zero filter histories, compressors set for the current Bass),
        so the first block already sounds as the knob reads: a state restored before the
        host switches the plug-in on, and a new instance at its default, need no further
        setParameter. */
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;

    /** Runs the chain in place. A non-finite input sample (NaN or an infinity) enters the
        chain as silence: its output sample is what the chain makes of 0 at that point, finite,
        and nothing non-finite reaches a filter or a compressor, so the samples around it sound
        as they would around a 0. Finite input is untouched by this. */
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;

    const juce::String getInputChannelName (int channelIndex) const override;
    const juce::String getOutputChannelName (int channelIndex) const override;
    bool isInputChannelStereoPair (int index) const override;
    bool isOutputChannelStereoPair (int index) const override;

    bool acceptsMidi() const override;
    bool producesMidi() const override;
    double getTailLengthSeconds() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    //==============================================================================
    int getNumParameters() override;
    const juce::String getParameterName (int index) override;
    float getParameter (int index) override;
    const juce::String getParameterText (int index) override;
    void setParameter (int index, float newValue) override;

    /** The parameter's permanent identifier, "bass": VST3 hosts derive the ID under which
        projects store its automation from it, so it never changes. Other indices get "". */
    juce::String getParameterID (int index) override;

    /** 0.22, the value a new instance starts with (what a host resets the parameter to). */
    float getParameterDefaultValue (int index) override;

    /** The text of Bass at any value, as getParameterText shows the current one: whole per
        cent, truncated towards zero, then " %" (0.53f reads "52 %"). Hosts that label an
        automation point or the value under the mouse ask for values the parameter does not
        hold. Pure; callable from any thread. */
    static juce::String bassTextFor (float value);

    /** The Bass value a typed text means, or nothing when the text is no number: one decimal
        number of per cent, optionally followed by "%" ("50", "50%", "50 %", "52.5 %"), blanks
        around it allowed. The value is clamped to 0 to 1 and, for a whole number, is the
        smallest that bassTextFor shows as that number ("53" gives a hair above 0.53f, which
        reads "53 %"). Pure; callable from any thread. */
    static std::optional<float> bassValueForText (const juce::String& text);

    //==============================================================================
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    //==============================================================================
    /** Writes the settings snapshot: the binary XML wrapper around one
        <ZKVMURVOSETTINGS Bass="..."/> element, 48 bytes at the initial value. */
    void getStateInformation (juce::MemoryBlock& destData) override;

    /** Restores a snapshot written by getStateInformation. Anything that is not a complete,
        well-formed snapshot with a finite "Bass" value leaves the processor as it was. */
    void setStateInformation (const void* data, int sizeInBytes) override;

    //==============================================================================
    /** The chain's saturating curve: gain * tanh (5 (5 amount + 0.01) x), an odd curve
        bounded by +-gain whose slope at 0 rises with amount. Pure; callable from any thread. */
    static float sigmoid (float x, float amount, float gain);

private:
    //==============================================================================
    /** Parameter 0 when an instance is made: 0.22f, that is 0.2199999988. */
    static constexpr float defaultBass = 0.22f;

    /** The value of parameter 0 as the host set it, never clamped. */
    std::atomic<float> bass { defaultBass };

    /** One filter pair and one compressor per prepared input channel, index = channel.
        Replaced only by prepareToPlay and releaseResources, which the host serialises with
        processBlock, through swapChainLists, which keeps them whole for setupComp on a
        parameter thread without making setupComp wait. */
    juce::OwnedArray<BiquadFilter> lowPassFilters;     // 60 Hz low-pass
    juce::OwnedArray<BiquadFilter> highPassFilters;    // 150 Hz high-pass
    juce::OwnedArray<ZKVCompression> compressors;

    /** Runs the chain on channel pairs, with working space sized in prepareToPlay so that
        processBlock never allocates; longer blocks go in pieces. */
    BassChainKernel kernel;

    /** How many setupComp calls are walking the lists now, and whether swapChainLists is
        replacing them: setupComp never waits (it may run on the host's audio thread); the
        swap, on the thread that prepares or releases, waits for running setupComps. */
    std::atomic<int> setupCompsRunning { 0 };
    std::atomic<bool> chainListsBeingSwapped { false };

    /** Exchanges the three lists with the given ones (prepareToPlay, releaseResources). */
    void swapChainLists (juce::OwnedArray<BiquadFilter>& otherLowPassFilters,
                         juce::OwnedArray<BiquadFilter>& otherHighPassFilters,
                         juce::OwnedArray<ZKVCompression>& otherCompressors);

    /** Applies bass to every compressor: threshold, fixed attack, release and ratio (also
        done by prepareToPlay for the compressors it builds). */
    void setupComp();

    /** Runs the chain over numSamples samples from startSample on the first numChannels
        channels; numSamples is at most the kernel's piece length. */
    void processPiece (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                       int numChannels, float normalisation) noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MurvoAudioProcessor)
};

/** Makes a new processor; every format adapter calls it once per plug-in instance and owns
    (and later deletes) what it returns. */
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();
