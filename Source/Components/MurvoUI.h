#pragma once

#include "QueuedRepaints.h"
#include "ZKVSlider.h"

#include <juce_gui_basics/juce_gui_basics.h>

class MurvoAudioProcessor;

//==============================================================================
/**
    The plug-in's whole face, 300 x 300: the background artwork, a full-size glow whose
    opacity follows the "Bass" parameter, the version label and the knob.

    The background and the glow are embedded at 1x, 2x and 3x pixel density; each paint
    draws them with the set that matches the scale the panel is drawn at, so the panel keeps
    its logical size and stays sharp on high-density screens.

    The knob drives parameter 0 through the framework's processor interface, each drag framed
    by begin and end gestures. While the panel itself is visible, timer 0 reads the parameter
    every 50 ms and moves the knob and the glow without sending anything back to the host;
    on Windows, timer 1 paints the window's queued repaints while the display's vertical blanks
    do not come (QueuedRepaints.h); timer 0 looks every tick whether it must run.

    Everything here runs on the message thread. The processor is not owned and must outlive
    the panel, which the framework guarantees by deleting an editor before its processor.
*/
class MurvoUI : public juce::Component,
                public juce::MultiTimer,
                public juce::Button::Listener,
                public juce::Slider::Listener
{
public:
    explicit MurvoUI (MurvoAudioProcessor* owner);
    ~MurvoUI() override;

    //==============================================================================
    /** Starts the timers when the panel itself becomes visible, stops them when it is hidden. */
    void visibilityChanged() override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    //==============================================================================
    void timerCallback (int timerID) override;
    void sliderDragStarted (juce::Slider* slider) override;
    void sliderDragEnded (juce::Slider* slider) override;
    void buttonClicked (juce::Button* button) override;
    void sliderValueChanged (juce::Slider* slider) override;

    /** Reads parameter 0 and shows it: the knob's value (without notifying anyone) and the
        glow's opacity. A value outside 0 to 1 shows clamped; one that is not a number, as 0. */
    void updateUI();

    //==============================================================================
    /** The background, 300 x 300, opaque: brushed metal, corner screws, the title, the seam
        at y = 150 with its amber line, the knob's well centred on (150, 150), the maker's logo.
        The same drawing at 600 x 600 (2x) and 900 x 900 (3x). */
    static const char* murvo_png;
    static const int murvo_pngSize;
    static const char* murvo_2x_png;
    static const int murvo_2x_pngSize;
    static const char* murvo_3x_png;
    static const int murvo_3x_pngSize;

    /** The glow, 300 x 300 RGBA: a soft amber band across the full width from y = 123 to 176,
        brightest on the seam, transparent elsewhere. The same at 2x and 3x. */
    static const char* murvo_light_png;
    static const int murvo_light_pngSize;
    static const char* murvo_light_2x_png;
    static const int murvo_light_2x_pngSize;
    static const char* murvo_light_3x_png;
    static const int murvo_light_3x_pngSize;

    /** The interval of the parameter refresh, in milliseconds. */
    static constexpr int refreshIntervalMs = 50;

private:
    //==============================================================================
    /** Makes the background and the glow the images of the given density (1 to 3), if they
        are not already. Called from paint, before the glow (a child) paints. */
    void useArtworkDensity (int density);
    void setGlowImage (const juce::Image& glow);

    //==============================================================================
    MurvoAudioProcessor* processor;
    juce::ImageButton glowButton { "new button" };
    juce::Label versionLabel { "new label", "1.0.0" };
    // Declared last, so destroyed first: a knob destroyed in the middle of a drag reports the
    // drag's end on its way out, and the host's gesture is closed while the rest is there.
    ZKVSlider knob { "new slider" };
    juce::Image backgroundImage;

    /** The density of the background and glow images now in use. */
    int artworkDensity = 1;

    /** Where the window's queued repaints need painting by timer (Windows): whether the
        display's vertical blanks come, and the attachment that hears them. */
    QueuedRepaints::VBlankWatch vblankWatch;
    std::unique_ptr<juce::VBlankAttachment> vblankAttachment;
    void startOrStopRepaintPump();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MurvoUI)
};
