#include "PluginEditor.h"

#include "Components/DesktopScale.h"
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

    // Where the host says nothing, the window is as large as the desktop makes every other.
    if (const auto desktop = DesktopScale::read(); isAcceptedScale (desktop) && desktop != 1.0f)
        drawAt (desktop);
}

MurvoAudioProcessorEditor::~MurvoAudioProcessorEditor()
{
    delete panel;
    panel = nullptr;
}

void MurvoAudioProcessorEditor::paint (juce::Graphics&)
{
}

//==============================================================================
bool MurvoAudioProcessorEditor::isAcceptedScale (float scale) noexcept
{
    // False for not a number as well.
    return scale >= minimumScale && scale <= maximumScale;
}

void MurvoAudioProcessorEditor::setScaleFactor (float newScale)
{
    if (! isAcceptedScale (newScale))
        return;

    if (processor.wrapperType == juce::AudioProcessor::wrapperType_VST3 && newScale == 1.0f)
    {
        const auto desktop = DesktopScale::read();
        newScale = isAcceptedScale (desktop) ? desktop : 1.0f;
    }

    drawAt (newScale);
}

void MurvoAudioProcessorEditor::drawAt (float scale)
{
    drawingScale = scale;
    juce::AudioProcessorEditor::setScaleFactor (scale);
}
