// The editor at higher pixel densities: the artwork set it picks for the scale it is drawn
// at, and what it draws with it, measured on rendered pixels.

#include "EditorTestSupport.h"
#include "RenderedPointer.h"

#include "Components/EmbeddedArtwork.h"
#include "Components/MurvoUI.h"
#include "Components/ZKVSlider.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

using namespace editortest;

namespace
{
    /** The editor as a host shows it, after its first refresh, rendered at `scale` device
        pixels per logical pixel. */
    juce::Image renderEditor (float bass, float scale)
    {
        MurvoAudioProcessor processor;
        processor.setParameter (0, bass);

        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        EditorParts parts (*editor);
        parts.panel->updateUI();

        auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, scale);
        closeEditor (processor, editor);
        return image;
    }

    juce::Image decode (const char* data, int size)
    {
        return juce::ImageFileFormat::loadFrom (data, (size_t) size);
    }

    /** Outside the knob's and the version label's rectangles, where the panel shows only the
        background and the glow; `scale` maps the logical rectangles to device pixels. */
    bool showsOnlyPanelArtwork (int x, int y, int scale)
    {
        const juce::Point<int> logical (x / scale, y / scale);
        return ! juce::Rectangle<int> (40, 40, 220, 220).contains (logical)
            && ! juce::Rectangle<int> (256, 96, 40, 48).contains (logical);
    }

    /** Pixels of the panel's own area whose channels differ by more than `tolerance`. */
    int countPanelDifferences (const juce::Image& a, const juce::Image& b, int scale, int tolerance = 0)
    {
        int differing = 0;
        for (int y = 0; y < a.getHeight(); ++y)
        {
            for (int x = 0; x < a.getWidth(); ++x)
            {
                if (! showsOnlyPanelArtwork (x, y, scale))
                    continue;

                const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
                const int d = std::max ({ std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                          std::abs (p.getBlue() - q.getBlue()) });
                differing += d > tolerance ? 1 : 0;
            }
        }
        return differing;
    }

    int countPanelPixels (int scale)
    {
        int count = 0;
        for (int y = 0; y < 300 * scale; ++y)
            for (int x = 0; x < 300 * scale; ++x)
                count += showsOnlyPanelArtwork (x, y, scale) ? 1 : 0;
        return count;
    }

    /** The 1x image enlarged by whole pixels: what a 1x-only editor would show at `scale`. */
    juce::Image enlarged (const juce::Image& image, int scale)
    {
        juce::Image out (juce::Image::ARGB, image.getWidth() * scale, image.getHeight() * scale, false);
        for (int y = 0; y < out.getHeight(); ++y)
            for (int x = 0; x < out.getWidth(); ++x)
                out.setPixelAt (x, y, image.getPixelAt (x / scale, y / scale));
        return out;
    }
}

TEST (EmbeddedArtwork, PicksTheLeastDenseSetThatNeedsNoEnlarging)
{
    const struct { float scale; int density; } cases[] = {
        { 1.0f, 1 }, { 1.005f, 1 }, { 0.5f, 1 }, { 1.25f, 2 }, { 1.5f, 2 }, { 2.0f, 2 },
        { 2.5f, 3 }, { 3.0f, 3 }, { 4.0f, 3 },
        { 0.0f, 1 }, { -2.0f, 1 }, { std::numeric_limits<float>::quiet_NaN(), 1 },
        { std::numeric_limits<float>::infinity(), 3 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (EmbeddedArtwork::densityFor (c.scale), c.density) << c.scale;
}

TEST (EmbeddedArtwork, EachDenserSetIsTheSameDrawingWithMorePixels)
{
    const struct { const char* name; EmbeddedArtwork artwork; } images[] = {
        { "murvo", { { { { MurvoUI::murvo_png, MurvoUI::murvo_pngSize }, { MurvoUI::murvo_2x_png, MurvoUI::murvo_2x_pngSize },
                         { MurvoUI::murvo_3x_png, MurvoUI::murvo_3x_pngSize } } } } },
        { "murvo_light", { { { { MurvoUI::murvo_light_png, MurvoUI::murvo_light_pngSize },
                               { MurvoUI::murvo_light_2x_png, MurvoUI::murvo_light_2x_pngSize },
                               { MurvoUI::murvo_light_3x_png, MurvoUI::murvo_light_3x_pngSize } } } } },
        { "fond", { { { { ZKVSlider::fond_png, ZKVSlider::fond_pngSize }, { ZKVSlider::fond_2x_png, ZKVSlider::fond_2x_pngSize },
                        { ZKVSlider::fond_3x_png, ZKVSlider::fond_3x_pngSize } } } } },
        { "marque", { { { { ZKVSlider::marque_png, ZKVSlider::marque_pngSize },
                          { ZKVSlider::marque_2x_png, ZKVSlider::marque_2x_pngSize },
                          { ZKVSlider::marque_3x_png, ZKVSlider::marque_3x_pngSize } } } } },
    };

    for (const auto& [name, artwork] : images)
    {
        const auto base = decode (artwork.files[0].data, artwork.files[0].size);

        for (int density = 2; density <= 3; ++density)
        {
            const auto& file = artwork.files[(size_t) density - 1];
            const auto dense = decode (file.data, file.size);
            ASSERT_EQ (dense.getWidth(), base.getWidth() * density) << name << " " << density;
            ASSERT_EQ (dense.getHeight(), base.getHeight() * density) << name << " " << density;

            // Averaged back down to 1x, it is the 1x image up to the antialiasing of edges and
            // the grain of the brushed metal, which is drawn afresh at each density.
            double totalDifference = 0.0;
            for (int y = 0; y < base.getHeight(); ++y)
            {
                for (int x = 0; x < base.getWidth(); ++x)
                {
                    double sum[4] = {};
                    for (int dy = 0; dy < density; ++dy)
                        for (int dx = 0; dx < density; ++dx)
                        {
                            const auto p = dense.getPixelAt (x * density + dx, y * density + dy);
                            sum[0] += p.getAlpha();
                            sum[1] += p.getRed() * p.getAlpha() / 255.0;
                            sum[2] += p.getGreen() * p.getAlpha() / 255.0;
                            sum[3] += p.getBlue() * p.getAlpha() / 255.0;
                        }

                    const auto q = base.getPixelAt (x, y);
                    const double n = density * density;
                    totalDifference += std::abs (sum[0] / n - q.getAlpha())
                                     + std::abs (sum[1] / n - q.getRed() * q.getAlpha() / 255.0)
                                     + std::abs (sum[2] / n - q.getGreen() * q.getAlpha() / 255.0)
                                     + std::abs (sum[3] / n - q.getBlue() * q.getAlpha() / 255.0);
                }
            }

            const double meanDifference = totalDifference / (4.0 * base.getWidth() * base.getHeight());
            EXPECT_LT (meanDifference, 3.0) << name << " at " << density << "x";
        }
    }
}

TEST (EditorAtHigherDensity, PanelIsDrawnFromTheSetOfItsScaleNotEnlarged)
{
    const struct { int scale; const char* data; int size; } cases[] = {
        { 2, MurvoUI::murvo_2x_png, MurvoUI::murvo_2x_pngSize },
        { 3, MurvoUI::murvo_3x_png, MurvoUI::murvo_3x_pngSize },
    };

    const auto base = decode (MurvoUI::murvo_png, MurvoUI::murvo_pngSize);

    for (const auto& c : cases)
    {
        // Bass 0: the glow is fully transparent and only the background shows round the knob.
        const auto rendered = renderEditor (0.0f, (float) c.scale);
        ASSERT_EQ (rendered.getBounds(), juce::Rectangle<int> (0, 0, 300 * c.scale, 300 * c.scale));

        const auto artwork = decode (c.data, c.size);
        EXPECT_EQ (countPanelDifferences (rendered, artwork, c.scale), 0) << c.scale << "x";

        // The control: the 1x background enlarged differs almost everywhere.
        EXPECT_GT (countPanelDifferences (rendered, enlarged (base, c.scale), c.scale),
                   countPanelPixels (c.scale) * 3 / 4) << c.scale << "x";
    }
}

TEST (EditorAtHigherDensity, GlowIsDrawnFromThe2xImage)
{
    const auto rendered = renderEditor (1.0f, 2.0f);

    // What the panel's own area must show: the 2x background under the 2x glow at full opacity.
    juce::Image expected (juce::Image::ARGB, 600, 600, true);
    {
        juce::Graphics g (expected);
        g.fillAll (juce::Colours::white);
        g.drawImageAt (decode (MurvoUI::murvo_2x_png, MurvoUI::murvo_2x_pngSize), 0, 0);
        g.drawImageAt (decode (MurvoUI::murvo_light_2x_png, MurvoUI::murvo_light_2x_pngSize), 0, 0);
    }

    EXPECT_EQ (countPanelDifferences (rendered, expected, 2, 1), 0);

    // The glow lights the seam: the render is not the bare background there.
    const auto bare = decode (MurvoUI::murvo_2x_png, MurvoUI::murvo_2x_pngSize);
    EXPECT_GT (rendered.getPixelAt (40, 290).getBrightness(), bare.getPixelAt (40, 290).getBrightness() + 0.2f);
}

TEST (ZKVSlider, PicksTheSetThatIsNotEnlargedAtTheSizeItIsDrawn)
{
    // The panel's knob is 220 x 220: its 200 x 200 images are stretched by 1.1. At a scale of
    // 1 the 1x set, as the 1x editor was always drawn; above it, the least dense set that
    // covers the device pixels the images are drawn over (only 3x, the densest, is enlarged
    // above about 2.7).
    const struct { float scale; int density; } cases[] = {
        { 1.0f, 1 }, { 1.005f, 1 }, { 0.5f, 1 }, { 1.25f, 2 }, { 1.5f, 2 }, { 1.8f, 2 },
        { 1.85f, 3 }, { 2.0f, 3 }, { 2.5f, 3 }, { 3.0f, 3 },
        { 0.0f, 1 }, { std::numeric_limits<float>::quiet_NaN(), 1 },
    };

    for (const auto& c : cases)
    {
        const int density = ZKVSlider::densityFor (c.scale, 220, 220);
        EXPECT_EQ (density, c.density) << c.scale;

        // Enlarged only at 1 (as always) and past what the 3x set covers.
        if (c.scale > 1.01f && c.scale * 1.1f <= 3.0f)
        {
            EXPECT_GE ((float) density, c.scale * 220.0f / (float) ZKVSlider::artworkSize) << c.scale;
        }
    }

    // The size counts: a knob drawn at its images' own size takes the panel's rule.
    EXPECT_EQ (ZKVSlider::densityFor (2.0f, 200, 200), 2);
    EXPECT_EQ (ZKVSlider::densityFor (1.25f, 300, 200), 2);
    EXPECT_EQ (ZKVSlider::densityFor (1.25f, 200, 500), 3);
}

TEST (EditorAtHigherDensity, KnobIsDrawnFromTheSetItsDrawnSizeNeeds)
{
    const EmbeddedArtwork::File bodies[] = { { ZKVSlider::fond_png, ZKVSlider::fond_pngSize },
                                             { ZKVSlider::fond_2x_png, ZKVSlider::fond_2x_pngSize },
                                             { ZKVSlider::fond_3x_png, ZKVSlider::fond_3x_pngSize } };
    const EmbeddedArtwork::File pointers[] = { { ZKVSlider::marque_png, ZKVSlider::marque_pngSize },
                                               { ZKVSlider::marque_2x_png, ZKVSlider::marque_2x_pngSize },
                                               { ZKVSlider::marque_3x_png, ZKVSlider::marque_3x_pngSize } };

    const struct { float scale; int density; } cases[] = { { 1.0f, 1 }, { 1.25f, 2 }, { 2.0f, 3 } };

    for (const auto& c : cases)
    {
        ZKVSlider knob ("new slider");
        knob.setBounds (40, 40, 220, 220);
        knob.setValue (0.5, juce::dontSendNotification);
        const auto rendered = knob.createComponentSnapshot (knob.getLocalBounds(), true, c.scale);
        const int size = juce::roundToInt (220.0f * c.scale);
        ASSERT_EQ (rendered.getBounds(), juce::Rectangle<int> (0, 0, size, size)) << c.scale;

        // The knob at 0.5 drawn by hand from one set: body stretched over the knob, pointer
        // straight up in it.
        const auto drawnFrom = [&] (int density)
        {
            juce::Image image (juce::Image::ARGB, size, size, true);
            juce::Graphics g (image);
            g.addTransform (juce::AffineTransform::scale (c.scale));
            const auto& body = bodies[density - 1];
            const auto& pointer = pointers[density - 1];
            const auto fond = decode (body.data, body.size), marque = decode (pointer.data, pointer.size);
            g.drawImage (fond, 0, 0, 220, 220, 0, 0, fond.getWidth(), fond.getHeight(), false);
            g.drawImageWithin (marque, 0, 0, 220, 220, juce::RectanglePlacement::centred, false);
            return image;
        };

        const auto meanDifference = [&] (const juce::Image& other)
        {
            double total = 0.0;
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x)
                {
                    const auto p = rendered.getPixelAt (x, y), q = other.getPixelAt (x, y);
                    total += std::abs (p.getAlpha() - q.getAlpha()) + std::abs (p.getGreen() - q.getGreen());
                }
            return total / ((double) size * size);
        };

        for (int density = 1; density <= 3; ++density)
        {
            const double difference = meanDifference (drawnFrom (density));

            if (density == c.density)
                EXPECT_LT (difference, 0.05) << c.scale << " from " << density << "x";
            else
                EXPECT_GT (difference, 1.0) << c.scale << " from " << density << "x";
        }
    }
}

TEST (EditorAtHigherDensity, PointerStandsAtTheSameAngleAtEveryScale)
{
    for (float bass : { 0.0f, 0.22f, 0.7f, 1.0f })
    {
        const float reference = std::abs (bass - 0.5f) < 0.3f ? 0.0f : 0.5f;

        double angleAt1 = 0.0, coverageAt1 = 0.0;
        for (int scale : { 1, 2, 3 })
        {
            const auto s = (double) scale;
            // Within the knob's opaque body (radius 77), where the glow cannot show through.
            const auto reading = testsupport::readPointer (renderEditor (bass, (float) scale), renderEditor (reference, (float) scale),
                                                           { 150.0 * s, 150.0 * s }, 30.0 * s, 76.0 * s);
            ASSERT_GT (reading.coverage, 150.0 * s * s) << bass << " at " << scale;

            // (bass - 0.5) * 270 degrees, the pointer's middle 53.35 logical pixels out.
            EXPECT_NEAR (std::remainder (reading.degrees - (bass - 0.5) * 270.0, 360.0), 0.0, 1.0) << bass << " at " << scale;
            EXPECT_NEAR (reading.distance / s, 53.35, 1.0) << bass << " at " << scale;

            if (scale == 1)
            {
                angleAt1 = reading.degrees;
                coverageAt1 = reading.coverage;
            }
            else
            {
                EXPECT_NEAR (reading.degrees, angleAt1, 0.5) << bass << " at " << scale;
                EXPECT_NEAR (reading.coverage / (s * s), coverageAt1, coverageAt1 * 0.1) << bass << " at " << scale;
            }
        }
    }
}
