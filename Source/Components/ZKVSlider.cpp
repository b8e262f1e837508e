#include "ZKVSlider.h"

#include "EmbeddedArtwork.h"

namespace
{
    const EmbeddedArtwork& bodyArtwork()
    {
        static const EmbeddedArtwork artwork { { { { ZKVSlider::fond_png, ZKVSlider::fond_pngSize },
                                                   { ZKVSlider::fond_2x_png, ZKVSlider::fond_2x_pngSize },
                                                   { ZKVSlider::fond_3x_png, ZKVSlider::fond_3x_pngSize } } } };
        return artwork;
    }

    const EmbeddedArtwork& pointerArtwork()
    {
        static const EmbeddedArtwork artwork { { { { ZKVSlider::marque_png, ZKVSlider::marque_pngSize },
                                                   { ZKVSlider::marque_2x_png, ZKVSlider::marque_2x_pngSize },
                                                   { ZKVSlider::marque_3x_png, ZKVSlider::marque_3x_pngSize } } } };
        return artwork;
    }
} // namespace

ZKVSlider::ZKVSlider (juce::String)
    : juce::Slider (juce::String())
{
    // The image cache is keyed on the embedded bytes' address: a second knob, or the knob of
    // an editor opened again, reuses the decoded pixels while the cache holds them.
    fondImage = bodyArtwork().load (1);
    marqueImage = pointerArtwork().load (1);
    drawnValue = 0.0f;

    setSize (200, 200);
}

ZKVSlider::~ZKVSlider() = default;

//==============================================================================
void ZKVSlider::paint (juce::Graphics& g)
{
    const int width = getWidth();
    const int height = getHeight();

    // The images whose density matches the device pixels they are drawn over; the geometry
    // below is in logical pixels and does not depend on it.
    useArtworkDensity (densityFor (g.getInternalContext().getPhysicalPixelScaleFactor(), width, height));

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

int ZKVSlider::densityFor (float physicalScale, int width, int height) noexcept
{
    // At 1x the knob is drawn as it always was, from the 1x images 10 % enlarged.
    if (EmbeddedArtwork::densityFor (physicalScale) == 1)
        return 1;

    // Both images are stretched over the knob: each device pixel of the knob then covers
    // this many of a 1x image's pixels in the longer direction.
    const auto stretch = (float) juce::jmax (width, height) / (float) artworkSize;
    return EmbeddedArtwork::densityFor (physicalScale * stretch);
}

void ZKVSlider::useArtworkDensity (int density)
{
    if (density == artworkDensity)
        return;

    artworkDensity = density;
    fondImage = bodyArtwork().load (density);
    marqueImage = pointerArtwork().load (density);
}
