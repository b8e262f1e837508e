// The embedded artwork: the build embeds each file unchanged, and each image has the geometry
// that the panel and the knob's drawing rely on.

#include "Components/MurvoUI.h"
#include "Components/ZKVSlider.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{
    // ImageFileFormat::loadFrom picks the decoder from the bytes themselves; bytes it cannot
    // decode give a null image of 0 x 0, which the size assertions in each test then report.
    juce::Image decode (const char* data, int size)
    {
        return juce::ImageFileFormat::loadFrom (data, (size_t) size);
    }

    // Measures from the pixel's centre, hence the 0.5: pixel (99, 99) against centre (100, 100) is
    // hypot (-0.5, -0.5), about 0.707 away.
    double radiusFromCentre (int x, int y, double cx, double cy)
    {
        return std::hypot (x + 0.5 - cx, y + 0.5 - cy);
    }
}

TEST (Artwork, EachFileIsEmbeddedUnchanged)
{
    const struct { const char* file; const char* data; int size; } resources[] = {
        { "murvo.png", MurvoUI::murvo_png, MurvoUI::murvo_pngSize },
        { "murvo@2x.png", MurvoUI::murvo_2x_png, MurvoUI::murvo_2x_pngSize },
        { "murvo@3x.png", MurvoUI::murvo_3x_png, MurvoUI::murvo_3x_pngSize },
        { "murvo_light.png", MurvoUI::murvo_light_png, MurvoUI::murvo_light_pngSize },
        { "murvo_light@2x.png", MurvoUI::murvo_light_2x_png, MurvoUI::murvo_light_2x_pngSize },
        { "murvo_light@3x.png", MurvoUI::murvo_light_3x_png, MurvoUI::murvo_light_3x_pngSize },
        { "fond.png", ZKVSlider::fond_png, ZKVSlider::fond_pngSize },
        { "fond@2x.png", ZKVSlider::fond_2x_png, ZKVSlider::fond_2x_pngSize },
        { "fond@3x.png", ZKVSlider::fond_3x_png, ZKVSlider::fond_3x_pngSize },
        { "marque.png", ZKVSlider::marque_png, ZKVSlider::marque_pngSize },
        { "marque@2x.png", ZKVSlider::marque_2x_png, ZKVSlider::marque_2x_pngSize },
        { "marque@3x.png", ZKVSlider::marque_3x_png, ZKVSlider::marque_3x_pngSize },
    };

    // Each embedded array is compared with the file of the same name in MURVO_COMPONENTS_DIR,
    // length first and then byte for byte.
    for (const auto& r : resources)
    {
        juce::MemoryBlock file;
        ASSERT_TRUE (juce::File (MURVO_COMPONENTS_DIR).getChildFile (r.file).loadFileAsData (file)) << r.file;
        // The length is asserted before memcmp, which reads file.getSize() bytes from both
        // buffers, so the comparison cannot run past the embedded array.
        ASSERT_EQ ((size_t) r.size, file.getSize()) << r.file;
        EXPECT_EQ (std::memcmp (r.data, file.getData(), file.getSize()), 0) << r.file;
    }
}

TEST (Artwork, BackgroundIsAnOpaque300By300Plate)
{
    const auto image = decode (MurvoUI::murvo_png, MurvoUI::murvo_pngSize);
    ASSERT_EQ (image.getWidth(), 300);
    ASSERT_EQ (image.getHeight(), 300);

    int translucent = 0;
    // Translucent pixels are counted rather than asserted one by one, so a bad image gives one
    // failure with a total instead of up to 90000.
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 300; ++x)
            translucent += image.getPixelAt (x, y).getAlpha() != 255 ? 1 : 0;
    EXPECT_EQ (translucent, 0);

    // The amber line of the seam shows beside the knob, with the glow off.
    const auto seam = image.getPixelAt (20, 150);
    // At (20, 150) the red channel must exceed 150 while blue stays under 60.
    EXPECT_GT (seam.getRed(), 150);
    EXPECT_LT (seam.getBlue(), 60);
}

TEST (Artwork, GlowIsAnAmberBandOnTheSeamAndTransparentElsewhere)
{
    const auto image = decode (MurvoUI::murvo_light_png, MurvoUI::murvo_light_pngSize);
    ASSERT_EQ (image.getWidth(), 300);
    ASSERT_EQ (image.getHeight(), 300);

    for (int y = 0; y < 300; ++y)
    {
        for (int x = 0; x < 300; ++x)
        {
            // Only rows 122 to 177 inclusive may hold glow; every pixel outside that band must
            // have alpha 0, and the first stray pixel stops the test with its coordinates.
            if (y < 122 || y > 177)
            {
                ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0) << x << ", " << y;
            }
        }
    }

    // Across the full width, brightest on the seam and fading away from it.
    for (int x : { 0, 30, 150, 270, 299 })
    {
        const auto seam = image.getPixelAt (x, 150);
        EXPECT_GT (seam.getAlpha(), 200) << x;
        // Alpha must fall strictly from row 150 to 140 to 130, and from 160 to 170, in each
        // sampled column.
        EXPECT_GT (image.getPixelAt (x, 150).getAlpha(), image.getPixelAt (x, 140).getAlpha());
        EXPECT_GT (image.getPixelAt (x, 140).getAlpha(), image.getPixelAt (x, 130).getAlpha());
        EXPECT_GT (image.getPixelAt (x, 160).getAlpha(), image.getPixelAt (x, 170).getAlpha());
        // At row 130, red must exceed blue by more than 80.
        EXPECT_GT (image.getPixelAt (x, 130).getRed(), image.getPixelAt (x, 130).getBlue() + 80) << "amber";
    }
}

TEST (Artwork, KnobBodyIsAnOpaqueDiscRingedByElevenTicks)
{
    const auto image = decode (ZKVSlider::fond_png, ZKVSlider::fond_pngSize);
    ASSERT_EQ (image.getWidth(), 200);
    ASSERT_EQ (image.getHeight(), 200);

    for (int y = 0; y < 200; ++y)
    {
        for (int x = 0; x < 200; ++x)
        {
            const double r = radiusFromCentre (x, y, 100.0, 100.0);
            const int alpha = image.getPixelAt (x, y).getAlpha();

            // Three radius bands are checked: inside 68 fully opaque, 71.5 to 78.5 and beyond
            // 101.5 fully transparent; the rings between them are left unchecked.
            if (r < 68.0)
            {
                ASSERT_EQ (alpha, 255) << x << ", " << y;
            }
            else if ((r > 71.5 && r < 78.5) || r > 101.5)
            {
                ASSERT_EQ (alpha, 0) << x << ", " << y;
            }
        }
    }

    // At 90 px: a light tick every 27 degrees from -135 to +135, nothing between them.
    const auto at = [&] (double degrees)
    {
        // Angles run clockwise from straight up, since y grows downward: 0 degrees maps to x = 100
        // + 0, y = 100 - 90, pixel (100, 10).
        const double a = juce::degreesToRadians (degrees);
        return image.getPixelAt ((int) std::floor (100.0 + 90.0 * std::sin (a)),
                                 (int) std::floor (100.0 - 90.0 * std::cos (a)));
    };

    // i from 0 to 10 gives the eleven ticks -135, -108, ... +135; each half step after a tick, up
    // to 148.5, must be empty.
    for (int i = 0; i <= 10; ++i)
    {
        const double degrees = -135.0 + 27.0 * i;
        EXPECT_EQ (at (degrees).getAlpha(), 255) << degrees;
        EXPECT_GT (at (degrees).getBrightness(), 0.75f) << degrees;
        EXPECT_EQ (at (degrees + 13.5).getAlpha(), 0) << degrees + 13.5;
    }

    // Straight down, in the gap between the ends of the tick arc.
    EXPECT_EQ (at (180.0).getAlpha(), 0);
}

TEST (Artwork, PointerIsOneWhiteVerticalLineStraightUp)
{
    const auto image = decode (ZKVSlider::marque_png, ZKVSlider::marque_pngSize);
    ASSERT_EQ (image.getWidth(), 200);
    ASSERT_EQ (image.getHeight(), 200);

    for (int y = 0; y < 200; ++y)
    {
        for (int x = 0; x < 200; ++x)
        {
            const auto pixel = image.getPixelAt (x, y);
            // The line's box is x 97 to 102, y 33 to 69; everything outside it must be
            // transparent.
            const bool onLine = x >= 97 && x <= 102 && y >= 33 && y < 70;

            if (! onLine)
            {
                ASSERT_EQ (pixel.getAlpha(), 0) << x << ", " << y;
            }
            else if (x >= 98 && x <= 101 && y >= 36 && y < 67)
            {
                ASSERT_EQ (pixel, juce::Colours::white) << x << ", " << y;
            }
        }
    }
}
