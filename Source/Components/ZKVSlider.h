#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/**
    A rotary knob drawn from two embedded images: a static body ringed by tick marks, and a
    pointer line that turns with the value.

    All handling (drag, double-click, wheel, listener callbacks) is the base slider's; this
    class adds only the artwork and its drawing. The pointer angle follows the raw value,
    (value - 0.5) * 3pi/2 radians clockwise from straight up, so 0 and 1 sit at -135 and +135
    degrees whatever the slider's range or rotary parameters say.

    Both images are embedded at 1x, 2x and 3x pixel density; each paint uses the set that
    matches the device pixels the images are really drawn over (the knob's size and the
    display scale), so the knob is as sharp on a high-density screen.

    Used on the message thread only.
*/
class ZKVSlider : public juce::Slider
{
public:
    /** The name is accepted for the owner's convenience and not used: the component is
        unnamed. The knob starts at 200 x 200 with the base slider's default settings. */
    explicit ZKVSlider (juce::String name);
    ~ZKVSlider() override;

    //==============================================================================
    void paint (juce::Graphics& g) override;

    /** Does nothing: the knob is all artwork, so the base slider lays out no text box and
        no track area. */
    void resized() override;

    /** The logical size of both images (the 1x set's pixels), square. */
    static constexpr int artworkSize = 200;

    /** The density (1 to 3) the knob paints with at `physicalScale` device pixels per logical
        pixel and a size of width x height: the least dense set that is not enlarged where
        the images are stretched over the knob (the panel's 220 x 220 knob stretches them by
        1.1, so 1.25 takes the 2x set and 2 the 3x set; only the 3x set is enlarged, above
        about 2.7). At a scale of 1 the 1x set, 10 % enlarged, as the 1x editor was always
        drawn. */
    static int densityFor (float physicalScale, int width, int height) noexcept;

    //==============================================================================
    /** The knob body, 200 x 200 RGBA: a brushed-metal disc about 140 px across, centred, with
        11 tick marks 80 to 100 px from the centre every 27 degrees over +-135 degrees. */
    static const char* fond_png;
    static const int fond_pngSize;
    static const char* fond_2x_png;
    static const int fond_2x_pngSize;
    static const char* fond_3x_png;
    static const int fond_3x_pngSize;

    /** The pointer, 200 x 200 RGBA: transparent but for a white vertical line about 5 px wide
        from y = 33 to y = 70 on x = 100, i.e. the pointer's position at the value 0.5. */
    static const char* marque_png;
    static const int marque_pngSize;
    static const char* marque_2x_png;
    static const int marque_2x_pngSize;
    static const char* marque_3x_png;
    static const int marque_3x_pngSize;

private:
    //==============================================================================
    /** Loads the body and the pointer at the given density (1 to 3), if not already in use. */
    void useArtworkDensity (int density);

    //==============================================================================
    juce::Image marqueImage;

    /** The value as of the last paint. */
    float drawnValue = 0.0f;

    juce::Image fondImage;

    /** The density of the two images now in use. */
    int artworkDensity = 1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZKVSlider)
};
