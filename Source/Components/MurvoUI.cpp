#include "MurvoUI.h"

#include "EmbeddedArtwork.h"
#include "JucePluginCharacteristics.h"
#include "PluginProcessor.h"
#include "LegacyProcessorCalls.h"

#include <cmath>

namespace
{
    constexpr int bassIndex = 0;
    constexpr int refreshTimerID = 0;
    constexpr int queuedRepaintsTimerID = 1;

    const EmbeddedArtwork& backgroundArtwork()
    {
        static const EmbeddedArtwork artwork { { { { MurvoUI::murvo_png, MurvoUI::murvo_pngSize },
                                                   { MurvoUI::murvo_2x_png, MurvoUI::murvo_2x_pngSize },
                                                   { MurvoUI::murvo_3x_png, MurvoUI::murvo_3x_pngSize } } } };
        return artwork;
    }

    const EmbeddedArtwork& glowArtwork()
    {
        static const EmbeddedArtwork artwork { { { { MurvoUI::murvo_light_png, MurvoUI::murvo_light_pngSize },
                                                   { MurvoUI::murvo_light_2x_png, MurvoUI::murvo_light_2x_pngSize },
                                                   { MurvoUI::murvo_light_3x_png, MurvoUI::murvo_light_3x_pngSize } } } };
        return artwork;
    }
} // namespace

MurvoUI::MurvoUI (MurvoAudioProcessor* owner)
    : processor (nullptr)
{
    const juce::Colour transparent (0x00000000);

    addAndMakeVisible (glowButton);
    glowButton.addListener (this);
    // A focused button would take the Return key from the host, whatever format shows the panel.
    glowButton.setWantsKeyboardFocus (false);
    setGlowImage (glowArtwork().load (1));

    addAndMakeVisible (versionLabel);
    versionLabel.setFont (juce::Font (11.0f, juce::Font::plain));
    versionLabel.setJustificationType (juce::Justification::bottomRight);
    versionLabel.setEditable (false, false, false);
    // Black print on the background's light plate. JUCE 7's default look and feel would make
    // the text white, so the colour is set rather than inherited.
    versionLabel.setColour (juce::Label::textColourId, juce::Colours::black);
    versionLabel.setColour (juce::TextEditor::textColourId, juce::Colours::black);
    versionLabel.setColour (juce::TextEditor::backgroundColourId, transparent);

    addAndMakeVisible (knob);
    knob.setRange (0.0, 1.0, 0.0);
    knob.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 80, 20);
    knob.addListener (this);
    // Screen readers reach the knob through JUCE's accessibility handler: it is named after the
    // parameter, and shows and reads values in the parameter's own text ("22 %"), as hosts do.
    knob.setTitle ("Bass");
    knob.textFromValueFunction = [] (double value) { return MurvoAudioProcessor::bassTextFor ((float) value); };
    knob.valueFromTextFunction = [this] (const juce::String& text)
    {
        return (double) MurvoAudioProcessor::bassValueForText (text).value_or ((float) knob.getValue());
    };

    backgroundImage = backgroundArtwork().load (1);

    processor = owner;
    knob.setDoubleClickReturnValue (true, 0.2);
    // The version the plug-in reports to hosts ("1.1.1" for 0x00010101).
    versionLabel.setText (JucePlugin_VersionString, juce::dontSendNotification);

    if (QueuedRepaints::pumpIntervalMs() > 0)
        vblankAttachment = std::make_unique<juce::VBlankAttachment> (this, [this]
        {
            vblankWatch.blankArrived (juce::Time::getMillisecondCounter());
        });

    setSize (300, 300);
}

MurvoUI::~MurvoUI()
{
    stopTimer (refreshTimerID);
    stopTimer (queuedRepaintsTimerID);
}

//==============================================================================
void MurvoUI::visibilityChanged()
{
    if (isVisible())
    {
        startTimer (refreshTimerID, refreshIntervalMs);
        // The pump starts at a refresh tick once no vertical blank has come for a while.
        vblankWatch.restart (juce::Time::getMillisecondCounter());
    }
    else
    {
        stopTimer (refreshTimerID);
        stopTimer (queuedRepaintsTimerID);
    }
}

void MurvoUI::paint (juce::Graphics& g)
{
    useArtworkDensity (EmbeddedArtwork::densityFor (g.getInternalContext().getPhysicalPixelScaleFactor()));

    g.fillAll (juce::Colours::white);
    g.drawImage (backgroundImage, 0, 0, 300, 300, 0, 0, backgroundImage.getWidth(), backgroundImage.getHeight(), false);
}

void MurvoUI::useArtworkDensity (int density)
{
    if (density == artworkDensity)
        return;

    artworkDensity = density;
    backgroundImage = backgroundArtwork().load (density);

    // The glow is a child: it paints after this panel, in the same pass, with the new image.
    setGlowImage (glowArtwork().load (density));
}

void MurvoUI::setGlowImage (const juce::Image& glow)
{
    const juce::Colour transparent (0x00000000);

    // The same image idle, hovered and pressed, scaled into the button's 300 x 300 whatever
    // its density; a hit-test threshold of 0 makes the glow take every click on the panel
    // that the label and the knob do not take.
    glowButton.setImages (false, true, true,
                           glow, 1.0f, transparent,
                           juce::Image(), 1.0f, transparent,
                           juce::Image(), 1.0f, transparent,
                           0.0f);
}

void MurvoUI::resized()
{
    glowButton.setBounds (0, 0, 300, 300);
    versionLabel.setBounds (256, 96, 40, 48);
    knob.setBounds (40, 40, 220, 220);
}

//==============================================================================
void MurvoUI::timerCallback (int timerID)
{
    if (timerID == refreshTimerID)
    {
        updateUI();
        startOrStopRepaintPump();
    }
    else if (timerID == queuedRepaintsTimerID)
    {
        QueuedRepaints::paintNow (*this);
    }
}

void MurvoUI::startOrStopRepaintPump()
{
    const auto interval = QueuedRepaints::pumpIntervalMs();
    if (interval <= 0)
        return;

    const bool pumping = isTimerRunning (queuedRepaintsTimerID);
    if (vblankWatch.mustPump (juce::Time::getMillisecondCounter()))
    {
        if (! pumping)
            startTimer (queuedRepaintsTimerID, interval);
    }
    else if (pumping)
    {
        stopTimer (queuedRepaintsTimerID);
    }
}

void MurvoUI::updateUI()
{
    const float stored = processor->getParameter (bassIndex);

    // The processor keeps whatever a host sends; the knob and the glow show it within 0 to 1.
    const float shown = std::isnan (stored) ? 0.0f : juce::jlimit (0.0f, 1.0f, stored);

    knob.setValue ((double) shown, juce::dontSendNotification);
    glowButton.setAlpha (shown);
}

void MurvoUI::sliderValueChanged (juce::Slider* slider)
{
    if (slider == &knob)
        legacy::setParameterNotifyingHost (*processor, bassIndex, (float) knob.getValue());
}

void MurvoUI::sliderDragStarted (juce::Slider* slider)
{
    if (slider == &knob)
        legacy::beginParameterChangeGesture (*processor, bassIndex);
}

void MurvoUI::sliderDragEnded (juce::Slider* slider)
{
    if (slider == &knob)
        legacy::endParameterChangeGesture (*processor, bassIndex);
}

void MurvoUI::buttonClicked (juce::Button*)
{
}
