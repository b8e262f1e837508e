#include "PluginEditor.h"

#include "Components/MurvoUI.h"
#include "PluginProcessor.h"

MurvoAudioProcessorEditor::MurvoAudioProcessorEditor (MurvoAudioProcessor* owner)
    : juce::AudioProcessorEditor (owner),
      panel (nullptr)
{
    setSize (300, 300);

    // The panel places itself at (0, 0) and sizes itself to 300 x 300; making it visible
    // starts its parameter refresh.
    panel = new MurvoUI (owner);
    addAndMakeVisible (panel, 0);
}

MurvoAudioProcessorEditor::~MurvoAudioProcessorEditor()
{
    delete panel;
    panel = nullptr;
}

void MurvoAudioProcessorEditor::paint (juce::Graphics&)
{
}
