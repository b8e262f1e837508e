#include "ZKVSlider.h"

ZKVSlider::ZKVSlider (juce::String)
    : juce::Slider (juce::String())
{
    // The image cache is keyed on the embedded bytes' address: a second knob, or the knob of
    // an editor opened again, reuses the decoded pixels while the cache holds them.
    fondImage = juce::ImageCache::getFromMemory (fond_png, fond_pngSize);
    marqueImage = juce::ImageCache::getFromMemory (marque_png, marque_pngSize);
    drawnValue = 0.0f;

    setSize (200, 200);
}

ZKVSlider::~ZKVSlider() = default;

//==============================================================================
void ZKVSlider::paint (juce::Graphics& g)
{
    const int width = getWidth();
    const int height = getHeight();

    // The body is stretched over the whole knob and never turns.
    g.drawImage (fondImage, 0, 0, width, height, 0, 0, fondImage.getWidth(), fondImage.getHeight(), false);

    drawnValue = (float) getValue();

    // The pivot is the truncated half of each side: (110, 110) for the panel's 220 x 220 knob.
    const auto pivotX = (float) (width / 2);
    const auto pivotY = (float) (height / 2);

    // Radians, clockwise on screen: -3pi/4 at 0, straight up at 0.5, +3pi/4 at 1. The offset
    // and the factor 6 are applied in single precision, pi and the division by 4 in double.
    const auto angle = (float) ((double) ((drawnValue + (-0.5f)) * 6.0f) * 3.141592653589793 / 4.0);

    juce::Graphics::ScopedSaveState savedState (g);
    g.addTransform (juce::AffineTransform::rotation (angle, pivotX, pivotY));

    // The pointer keeps its proportions: scaled by the smaller of the two ratios and centred.
    g.drawImageWithin (marqueImage, 0, 0, width, height, juce::RectanglePlacement::centred, false);
}

void ZKVSlider::resized()
{
}
