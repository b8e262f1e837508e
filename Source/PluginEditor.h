#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class MurvoAudioProcessor;
class MurvoUI;

//==============================================================================
/**
    The plug-in's window as the framework and the host see it: a fixed 300 x 300 shell whose
    one child, the main panel, covers it and does all the drawing and all the talking to the
    processor.

    Made by the processor's createEditor on the message thread and deleted there by the
    framework, always before the processor.
*/
class MurvoAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit MurvoAudioProcessorEditor (MurvoAudioProcessor* owner);
    ~MurvoAudioProcessorEditor() override;

    /** Draws nothing: the panel covers the whole window. */
    void paint (juce::Graphics& g) override;

private:
    MurvoUI* panel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MurvoAudioProcessorEditor)
};
