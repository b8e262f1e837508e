#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

//==============================================================================
/**
    The processor's interface as the format layers and the editor speak it: one parameter by
    index (value, name, text, automation with gestures) and the channels by name.

    JUCE 7 keeps these calls but marks them deprecated in favour of parameter objects. Murvo's
    one parameter and every host contract it answers are built on them, so the rest of the code
    calls them through these functions, and only here is the deprecation warning silenced; a
    new use of the legacy interface anywhere else still warns.
*/
namespace legacy
{
    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

    inline int numParameters (juce::AudioProcessor& p)                             { return p.getNumParameters(); }
    inline float parameter (juce::AudioProcessor& p, int index)                    { return p.getParameter (index); }
    inline void setParameter (juce::AudioProcessor& p, int index, float value)     { p.setParameter (index, value); }
    inline juce::String parameterName (juce::AudioProcessor& p, int index)         { return p.getParameterName (index); }
    inline juce::String parameterText (juce::AudioProcessor& p, int index)         { return p.getParameterText (index); }
    inline juce::String parameterID (juce::AudioProcessor& p, int index)           { return p.getParameterID (index); }
    inline float parameterDefaultValue (juce::AudioProcessor& p, int index)        { return p.getParameterDefaultValue (index); }
    inline bool isParameterAutomatable (const juce::AudioProcessor& p, int index)  { return p.isParameterAutomatable (index); }
    inline bool isMetaParameter (const juce::AudioProcessor& p, int index)         { return p.isMetaParameter (index); }

    /** Sets the value as the editor does: the processor, then every listener (the host). */
    inline void setParameterNotifyingHost (juce::AudioProcessor& p, int index, float value)  { p.setParameterNotifyingHost (index, value); }
    inline void beginParameterChangeGesture (juce::AudioProcessor& p, int index)             { p.beginParameterChangeGesture (index); }
    inline void endParameterChangeGesture (juce::AudioProcessor& p, int index)               { p.endParameterChangeGesture (index); }

    inline juce::String inputChannelName (const juce::AudioProcessor& p, int index)   { return p.getInputChannelName (index); }
    inline juce::String outputChannelName (const juce::AudioProcessor& p, int index)  { return p.getOutputChannelName (index); }
    inline bool isInputChannelStereoPair (const juce::AudioProcessor& p, int index)   { return p.isInputChannelStereoPair (index); }
    inline bool isOutputChannelStereoPair (const juce::AudioProcessor& p, int index)  { return p.isOutputChannelStereoPair (index); }

    JUCE_END_IGNORE_WARNINGS_GCC_LIKE
}
