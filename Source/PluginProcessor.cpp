#include "PluginProcessor.h"

#include "JucePluginCharacteristics.h"
#include "PluginEditor.h"
#include "SettingsSnapshot.h"

#include <cmath>

namespace
{
    constexpr int bassIndex = 0;
    const char* const settingsTag = "ZKVMURVOSETTINGS";
}

//==============================================================================
MurvoAudioProcessor::MurvoAudioProcessor() = default;

MurvoAudioProcessor::~MurvoAudioProcessor() = default;

const juce::String MurvoAudioProcessor::getName() const
{
    return JucePlugin_Name;
}

//==============================================================================
const juce::String MurvoAudioProcessor::getInputChannelName (int channelIndex) const
{
    return juce::String (channelIndex + 1);
}

const juce::String MurvoAudioProcessor::getOutputChannelName (int channelIndex) const
{
    return juce::String (channelIndex + 1);
}

bool MurvoAudioProcessor::isInputChannelStereoPair (int) const   { return true; }
bool MurvoAudioProcessor::isOutputChannelStereoPair (int) const  { return true; }

bool MurvoAudioProcessor::acceptsMidi() const   { return false; }
bool MurvoAudioProcessor::producesMidi() const  { return false; }

double MurvoAudioProcessor::getTailLengthSeconds() const  { return JucePlugin_TailLengthSeconds; }

//==============================================================================
// The caller owns the editor, and the framework deletes it before this processor.
juce::AudioProcessorEditor* MurvoAudioProcessor::createEditor()  { return new MurvoAudioProcessorEditor (this); }
bool MurvoAudioProcessor::hasEditor() const                      { return true; }

//==============================================================================
int MurvoAudioProcessor::getNumParameters()
{
    return 1;
}

const juce::String MurvoAudioProcessor::getParameterName (int index)
{
    return index == bassIndex ? "Bass" : juce::String();
}

float MurvoAudioProcessor::getParameter (int index)
{
    return index == bassIndex ? bass.load (std::memory_order_relaxed) : 0.0f;
}

const juce::String MurvoAudioProcessor::getParameterText (int index)
{
    return bassTextFor (getParameter (index));
}

juce::String MurvoAudioProcessor::bassTextFor (float value)
{
    // Whole per cent, truncated towards zero: 0.53f * 100 is 52.999996f and reads "52 %".
    // A value the host stored beyond the int range, or no number at all, reads as the
    // nearest end of that range, or 0, rather than overflowing the conversion.
    const float percent = value * 100.0f;
    const auto whole = std::isnan (percent) ? 0.0f : juce::jlimit (-2147483520.0f, 2147483520.0f, percent);
    return juce::String ((int) whole) + " %";
}

std::optional<float> MurvoAudioProcessor::bassValueForText (const juce::String& text)
{
    auto number = text.trim();

    if (number.endsWithChar ('%'))
        number = number.dropLastCharacters (1).trimEnd();

    const auto percent = SettingsSnapshot::parseNumber (number);

    if (! percent.has_value())
        return {};

    const auto clamped = juce::jlimit (0.0, 100.0, *percent);
    auto value = (float) (clamped / 100.0);

    // Per cent / 100 in single precision may fall a hair short of the whole number typed
    // (0.53f * 100 is 52.999996f): step to the next float up until the text shows that
    // number again, so that what the user typed is what the parameter then reads. One or
    // two steps at most; the bound only makes the loop's end obvious.
    const auto wholeTyped = std::floor (clamped);

    for (int step = 0; step < 8 && value * 100.0f < (float) wholeTyped; ++step)
        value = std::nextafter (value, 1.0f);

    return value;
}

void MurvoAudioProcessor::setParameter (int index, float newValue)
{
    if (index == bassIndex)
        bass.store (newValue, std::memory_order_relaxed);

    // Whatever the index, the compressors get the current mapping again.
    setupComp();
}

juce::String MurvoAudioProcessor::getParameterID (int index)
{
    return index == bassIndex ? "bass" : juce::String();
}

float MurvoAudioProcessor::getParameterDefaultValue (int index)
{
    return index == bassIndex ? defaultBass : 0.0f;
}

//==============================================================================
int MurvoAudioProcessor::getNumPrograms()                                    { return 0; }
int MurvoAudioProcessor::getCurrentProgram()                                 { return 0; }
void MurvoAudioProcessor::setCurrentProgram (int)                            {}
const juce::String MurvoAudioProcessor::getProgramName (int)                 { return {}; }
void MurvoAudioProcessor::changeProgramName (int, const juce::String&)       {}

//==============================================================================
void MurvoAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::XmlElement xml (settingsTag);

    for (int i = 0; i < getNumParameters(); ++i)
        xml.setAttribute (getParameterName (i),
                          SettingsSnapshot::formatNumber ((double) getParameter (i)));

    SettingsSnapshot::write (xml, destData);
}

void MurvoAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = SettingsSnapshot::read (data, sizeInBytes);

    if (xml == nullptr || ! xml->hasTagName (settingsTag))
        return;

    if (! xml->hasAttribute ("Bass"))
        return;

    const auto value = SettingsSnapshot::parseNumber (xml->getStringAttribute ("Bass"));

    // A number beyond the float range would arrive as infinity: refuse it like "inf".
    if (! value.has_value() || ! std::isfinite ((float) *value))
        return;

    setParameter (bassIndex, (float) *value);
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new MurvoAudioProcessor();
}
