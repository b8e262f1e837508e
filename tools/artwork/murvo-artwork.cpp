// Draws the editor's artwork: the panel background and glow, the knob body and pointer.
//
//     murvo-artwork [--fonts DIR] OUTPUT_DIR
//
// Writes murvo.png, murvo_light.png, fond.png and marque.png into OUTPUT_DIR, and the same four
// at two and three times the pixel density for high-density screens (murvo@2x.png, ...). The
// output is deterministic: fixed random seeds, fonts read from files (DejaVu, by default from
// Debian's fonts-dejavu-core) rather than looked up, and JUCE's software renderer.
//
// Every image is drawn by one function for all densities: vector work under a scaling
// transform, per-pixel work at logical coordinates ((x + 0.5) / scale). At scale 1 the scaling
// is left out altogether, so the 1x set is exactly what it was before the denser sets existed.
//
// Geometry the code relies on (logical panel pixels unless said otherwise):
//   knob centre and well centre (150, 150); the knob is 220 x 220 at (40, 40), its images
//   200 x 200 scaled by 1.1, so body radius 70 -> 77, ticks 80..100 -> 88..110;
//   seam on y = 150; glow band y = 123..176; version label text ends near (291, 143).

#include <juce_graphics/juce_graphics.h>
#include <juce_events/juce_events.h>

#include <cmath>
#include <iostream>

namespace
{
    using juce::Colour;
    using juce::Graphics;
    using juce::Image;

    constexpr float pi = juce::MathConstants<float>::pi;

    //==============================================================================
    /** A reproducible source of noise: JUCE's Random with a fixed seed. */
    struct Noise
    {
        explicit Noise (juce::int64 seed) : random (seed) {}

        float uniform() { return random.nextFloat() * 2.0f - 1.0f; }

        /** Roughly normal, unit variance (sum of four uniforms). */
        float gaussian()
        {
            float sum = 0.0f;
            for (int i = 0; i < 4; ++i)
                sum += random.nextFloat();
            return (sum - 2.0f) * 1.732f;
        }

        juce::Random random;
    };

    /** A 1-D noise signal, box-blurred over `smoothing` samples, normalised to unit peak. */
    std::vector<float> smoothNoise (Noise& noise, int length, int smoothing)
    {
        std::vector<float> raw ((size_t) (length + smoothing));
        for (auto& v : raw)
            v = noise.gaussian();

        std::vector<float> out ((size_t) length);
        float peak = 1.0e-6f;
        for (int i = 0; i < length; ++i)
        {
            float sum = 0.0f;
            for (int k = 0; k < smoothing; ++k)
                sum += raw[(size_t) (i + k)];
            out[(size_t) i] = sum / (float) smoothing;
            peak = std::max (peak, std::abs (out[(size_t) i]));
        }

        for (auto& v : out)
            v /= peak;
        return out;
    }

    uint8_t toByte (float v)
    {
        return (uint8_t) juce::jlimit (0, 255, (int) std::lround (v));
    }

    float smoothstep (float edge0, float edge1, float x)
    {
        const float t = juce::jlimit (0.0f, 1.0f, (x - edge0) / (edge1 - edge0));
        return t * t * (3.0f - 2.0f * t);
    }

    //==============================================================================
    struct Fonts
    {
        juce::Typeface::Ptr bold, boldOblique, condensedBold;

        static juce::Typeface::Ptr load (const juce::File& file)
        {
            juce::MemoryBlock data;
            if (! file.loadFileAsData (data))
                return nullptr;
            return juce::Typeface::createSystemTypefaceFor (data.getData(), data.getSize());
        }

        bool loadFrom (const juce::File& dir)
        {
            bold = load (dir.getChildFile ("DejaVuSans-Bold.ttf"));
            boldOblique = load (dir.getChildFile ("DejaVuSans-BoldOblique.ttf"));
            condensedBold = load (dir.getChildFile ("DejaVuSansCondensed-Bold.ttf"));
            return bold != nullptr && boldOblique != nullptr && condensedBold != nullptr;
        }
    };

    juce::Font makeFont (const juce::Typeface::Ptr& typeface, float height, float kerning = 0.0f)
    {
        juce::Font font (typeface);
        font.setHeight (height);
        font.setExtraKerningFactor (kerning);
        return font;
    }

    /** Text centred on (centreX, baselineY), as a path, so it can be embossed. */
    juce::Path textPath (const juce::Font& font, const juce::String& text, float centreX, float baselineY)
    {
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (font, text, 0.0f, 0.0f);
        const auto bounds = glyphs.getBoundingBox (0, -1, true);
        glyphs.moveRangeOfGlyphs (0, -1, centreX - bounds.getCentreX(), baselineY);

        juce::Path path;
        glyphs.createPath (path);
        return path;
    }

    /** Screen-printed lettering: a faint dark shadow below, a faint highlight above. */
    void printText (Graphics& g, const juce::Path& path, Colour ink)
    {
        g.setColour (Colour (0x90000000));
        g.fillPath (path, juce::AffineTransform::translation (0.0f, 1.0f));
        g.setColour (Colour (0x14ffffff));
        g.fillPath (path, juce::AffineTransform::translation (0.0f, -0.6f));
        g.setColour (ink);
        g.fillPath (path);
    }

    //==============================================================================
    /** Dark horizontal brushed metal over the whole image, lit from the top. At a higher
        density the fibres are as long in logical pixels and finer across. */
    void brushedPlate (Image& image, Noise& noise, int scale)
    {
        const int w = image.getWidth(), h = image.getHeight();

        // Long horizontal fibres: each row is a noise signal blurred along x, plus a row offset.
        Image::BitmapData pixels (image, Image::BitmapData::writeOnly);

        for (int y = 0; y < h; ++y)
        {
            const auto fibres = smoothNoise (noise, w, 23 * scale);
            const auto streaks = smoothNoise (noise, w, 71 * scale);
            const float rowOffset = noise.gaussian() * 1.6f;

            for (int x = 0; x < w; ++x)
            {
                const float fy = ((float) y + 0.5f) / (float) h;
                const float fx = ((float) x + 0.5f) / (float) w;

                // Light from above: brighter at the top, a broad soft sheen running diagonally.
                const float light = 9.0f * (1.0f - fy) - 4.0f * fy
                                    + 6.0f * std::exp (-std::pow ((fx - fy * 0.6f - 0.15f) / 0.28f, 2.0f));

                const float level = 40.0f + light + rowOffset + 3.2f * fibres[(size_t) x]
                                    + 2.2f * streaks[(size_t) x] + 1.1f * noise.uniform();

                pixels.setPixelColour (x, y, Colour (toByte (level), toByte (level + 1.5f), toByte (level + 3.5f)));
            }
        }
    }

    void bevelEdges (Graphics& g, int w, int h)
    {
        const auto r = juce::Rectangle<float> (0.0f, 0.0f, (float) w, (float) h);

        g.setColour (Colour (0xff050506));
        g.drawRect (r, 1.0f);
        g.setColour (Colour (0x38ffffff));
        g.fillRect (1.0f, 1.0f, (float) w - 2.0f, 1.0f);
        g.fillRect (1.0f, 1.0f, 1.0f, (float) h - 2.0f);
        g.setColour (Colour (0x66000000));
        g.fillRect (1.0f, (float) h - 2.0f, (float) w - 2.0f, 1.0f);
        g.fillRect ((float) w - 2.0f, 1.0f, 1.0f, (float) h - 2.0f);
    }

    /** A domed cross-head screw in a countersunk hole. */
    void screw (Graphics& g, float cx, float cy, float slotAngle)
    {
        const float radius = 7.0f;

        // The countersink: a dark ring, lit on its lower edge.
        g.setColour (Colour (0xff0b0b0c));
        g.fillEllipse (cx - radius - 1.5f, cy - radius - 1.5f, 2.0f * radius + 3.0f, 2.0f * radius + 3.0f);
        g.setColour (Colour (0x30ffffff));
        g.drawEllipse (cx - radius - 1.0f, cy - radius - 0.5f, 2.0f * radius + 2.0f, 2.0f * radius + 2.0f, 0.6f);

        juce::ColourGradient head (Colour (0xffd4d6d8), cx - 2.5f, cy - 3.0f,
                                   Colour (0xff46484b), cx + radius, cy + radius, true);
        head.addColour (0.45, Colour (0xff8d9094));
        g.setGradientFill (head);
        g.fillEllipse (cx - radius, cy - radius, 2.0f * radius, 2.0f * radius);

        g.setColour (Colour (0x80000000));
        g.drawEllipse (cx - radius, cy - radius, 2.0f * radius, 2.0f * radius, 0.7f);

        // The cross recess: dark slots with a light lip on their lower side.
        for (int arm = 0; arm < 2; ++arm)
        {
            const float a = slotAngle + (float) arm * pi * 0.5f;
            const auto t = juce::AffineTransform::rotation (a, cx, cy);
            juce::Path slot;
            slot.addRoundedRectangle (cx - 4.6f, cy - 0.9f, 9.2f, 1.8f, 0.8f);

            g.setColour (Colour (0x50ffffff));
            g.fillPath (slot, t.translated (0.0f, 0.7f));
            g.setColour (Colour (0xff1a1b1c));
            g.fillPath (slot, t);
        }
    }

    /** The horizontal seam across the plate, with its amber line on y = 150. */
    void seam (Graphics& g, int w)
    {
        const float fw = (float) w;

        // The groove, y = 146..154: shadowed upper wall, dark floor, lit lower lip.
        g.setColour (Colour (0x70000000));
        g.fillRect (0.0f, 145.0f, fw, 1.0f);
        g.setColour (Colour (0xff0a0a0b));
        g.fillRect (0.0f, 146.0f, fw, 8.0f);
        g.setColour (Colour (0xff151516));
        g.fillRect (0.0f, 152.0f, fw, 2.0f);
        g.setColour (Colour (0x2affffff));
        g.fillRect (0.0f, 154.0f, fw, 1.0f);

        // The amber line itself: unlit, it still reads as a thin strip of coloured glass.
        g.setColour (Colour (0xff4e2604));
        g.fillRect (0.0f, 148.0f, fw, 4.0f);
        g.setColour (Colour (0xffc8720f));
        g.fillRect (0.0f, 149.0f, fw, 2.0f);
    }

    /** The dark recess the knob sits in, centred on (150, 150), with the centre cross. */
    void well (Graphics& g)
    {
        const float cx = 150.0f, cy = 150.0f, radius = 85.0f;

        // A faint light lip round the opening, strongest at the bottom where light falls in.
        juce::ColourGradient lip (Colour (0x10ffffff), cx, cy - radius, Colour (0x44ffffff), cx, cy + radius, false);
        g.setGradientFill (lip);
        g.fillEllipse (cx - radius - 1.5f, cy - radius - 1.5f, 2.0f * radius + 3.0f, 2.0f * radius + 3.0f);

        juce::ColourGradient floor (Colour (0xff050506), cx, cy, Colour (0xff111214), cx, cy + radius, true);
        g.setGradientFill (floor);
        g.fillEllipse (cx - radius, cy - radius, 2.0f * radius, 2.0f * radius);

        // The upper inner wall in shadow, the lower one catching light.
        juce::ColourGradient wall (Colour (0xc0000000), cx, cy - radius, Colour (0x00000000), cx, cy - radius + 16.0f, false);
        g.setGradientFill (wall);
        g.fillEllipse (cx - radius, cy - radius, 2.0f * radius, 2.0f * radius);

        juce::Path lowerRim;
        lowerRim.addCentredArc (cx, cy, radius - 1.0f, radius - 1.0f, 0.0f, pi * 0.6f, pi * 1.4f, true);
        g.setColour (Colour (0x30ffffff));
        g.strokePath (lowerRim, juce::PathStrokeType (1.0f));

        // The centre cross, 2 px wide, centred exactly on the point (150, 150).
        g.setColour (Colour (0xff5a5c60));
        g.fillRect (149, 143, 2, 14);
        g.fillRect (143, 149, 14, 2);
    }

    /** A small brushed-aluminium plate behind the version number, right of the knob. */
    void versionPlate (Graphics& g, Noise& noise, int scale)
    {
        const float line = 1.0f / (float) scale; // one physical pixel
        const juce::Rectangle<float> plate (262.0f, 130.0f, 33.0f, 14.0f);

        g.setColour (Colour (0x90000000));
        g.fillRoundedRectangle (plate.translated (0.0f, 1.0f).expanded (0.5f), 2.0f);

        juce::ColourGradient metal (Colour (0xffc9cac8), plate.getX(), plate.getY(),
                                    Colour (0xff9c9d9b), plate.getX(), plate.getBottom(), false);
        g.setGradientFill (metal);
        g.fillRoundedRectangle (plate, 2.0f);

        // Fine horizontal brushing on the plate.
        for (float y = plate.getY() + 1.0f; y < plate.getBottom() - 1.0f; y += line)
        {
            g.setColour (Colour::fromFloatRGBA (1.0f, 1.0f, 1.0f, 0.05f + 0.05f * noise.uniform()));
            g.fillRect (plate.getX() + 1.0f, y, plate.getWidth() - 2.0f, line);
        }

        g.setColour (Colour (0x70ffffff));
        g.fillRect (plate.getX() + 2.0f, plate.getY(), plate.getWidth() - 4.0f, 1.0f);
        g.setColour (Colour (0x80000000));
        g.drawRoundedRectangle (plate, 2.0f, 0.6f);
    }

    /** The maker's mark: a round badge with three rising bars, and the name. */
    void makersLogo (Graphics& g, const Fonts& fonts)
    {
        const auto nameFont = makeFont (fonts.boldOblique, 12.5f, 0.04f);
        const juce::String name ("RAZudozo");
        const float nameWidth = nameFont.getStringWidthFloat (name);
        const float badge = 15.0f, gap = 6.0f;
        const float left = 150.0f - (badge + gap + nameWidth) * 0.5f;
        const float cy = 280.0f;

        // The badge.
        g.setColour (Colour (0x90000000));
        g.fillEllipse (left, cy - badge * 0.5f + 1.0f, badge, badge);
        juce::ColourGradient ring (Colour (0xffe49a2c), left, cy - badge * 0.5f,
                                   Colour (0xff8a4a0c), left, cy + badge * 0.5f, false);
        g.setGradientFill (ring);
        g.fillEllipse (left, cy - badge * 0.5f, badge, badge);
        g.setColour (Colour (0xff141415));
        g.fillEllipse (left + 1.6f, cy - badge * 0.5f + 1.6f, badge - 3.2f, badge - 3.2f);

        const float bx = left + badge * 0.5f;
        const float heights[] = { 3.5f, 6.0f, 8.5f };
        for (int i = 0; i < 3; ++i)
        {
            const float h = heights[i];
            g.setColour (Colour (0xffeaa440));
            g.fillRoundedRectangle (bx - 4.2f + (float) i * 3.0f, cy + 3.6f - h, 1.9f, h, 0.6f);
        }

        // The name, printed in light grey.
        const auto path = textPath (nameFont, name, left + badge + gap + nameWidth * 0.5f, cy + 4.4f);
        printText (g, path, Colour (0xffb9bbbe));
    }

    //==============================================================================
    /** Vector drawing in logical pixels onto an image `scale` times denser. At scale 1 no
        transform is added, so that set is drawn exactly as it always was. */
    void useLogicalPixels (Graphics& g, int scale)
    {
        if (scale != 1)
            g.addTransform (juce::AffineTransform::scale ((float) scale));
    }

    Image drawBackground (const Fonts& fonts, int scale)
    {
        const int size = 300 * scale;
        Image image (Image::ARGB, size, size, true);
        Noise noise (0x4d55525630);
        brushedPlate (image, noise, scale);

        Graphics g (image);
        useLogicalPixels (g, scale);
        bevelEdges (g, 300, 300);
        seam (g, 300);
        well (g);
        versionPlate (g, noise, scale);

        const float screwAngles[] = { 0.21f, 0.93f, -0.35f, 0.58f };
        screw (g, 15.0f, 15.0f, screwAngles[0]);
        screw (g, 285.0f, 15.0f, screwAngles[1]);
        screw (g, 15.0f, 285.0f, screwAngles[2]);
        screw (g, 285.0f, 285.0f, screwAngles[3]);

        // The title, wide-spaced, above the top tick mark (which reaches up to y = 40).
        printText (g, textPath (makeFont (fonts.bold, 21.0f, 0.32f), "MURVO", 150.0f, 29.0f), Colour (0xffdcdad4));

        // The ends of the scale, below the outermost ticks at -135 and +135 degrees.
        const auto scaleFont = makeFont (fonts.condensedBold, 8.5f, 0.12f);
        printText (g, textPath (scaleFont, "MIN", 66.0f, 246.0f), Colour (0xff9fa1a4));
        printText (g, textPath (scaleFont, "MAX", 234.0f, 246.0f), Colour (0xff9fa1a4));
        printText (g, textPath (makeFont (fonts.condensedBold, 8.0f, 0.3f), "BASS", 150.0f, 254.0f), Colour (0xffc8761a));

        makersLogo (g, fonts);

        // Every pixel opaque, whatever the antialiasing at the edges did.
        Image::BitmapData pixels (image, Image::BitmapData::readWrite);
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                pixels.setPixelColour (x, y, pixels.getPixelColour (x, y).withAlpha ((uint8_t) 255));

        return image;
    }

    /** The glow: amber light along the seam, brightest on y = 150, gone beyond 123..176. */
    Image drawGlow (int scale)
    {
        const int size = 300 * scale;
        Image image (Image::ARGB, size, size, true);
        Image::BitmapData pixels (image, Image::BitmapData::writeOnly);

        const Colour core (0xfffff0c8), inner (0xffffc45a), outer (0xffff8a10);

        for (int y = 0; y < size; ++y)
        {
            const float dy = std::abs (((float) y + 0.5f) / (float) scale - 150.0f);
            if (dy > 27.0f)
                continue;

            // A wide soft halo plus a narrow hot core; the window takes it to 0 at the band's edges.
            const float window = 1.0f - smoothstep (17.0f, 27.0f, dy);
            const float halo = std::exp (-std::pow (dy / 10.5f, 2.0f));
            const float hot = std::exp (-std::pow (dy / 2.6f, 2.0f));
            const float alpha = juce::jlimit (0.0f, 1.0f, (0.62f * halo + 0.38f * hot) * window);

            const auto colour = outer.interpolatedWith (inner, halo).interpolatedWith (core, hot);

            for (int x = 0; x < size; ++x)
            {
                // Fades a little towards the plate's edges, as light from a strip behind glass does.
                const float fx = ((float) x + 0.5f) / (float) size;
                const float edge = 0.8f + 0.2f * smoothstep (0.0f, 0.12f, std::min (fx, 1.0f - fx));
                pixels.setPixelColour (x, y, colour.withAlpha (alpha * edge));
            }
        }

        return image;
    }

    /** The knob body: a spun-aluminium disc with a knurled rim, and 11 tick marks. */
    Image drawKnobBody (int scale)
    {
        const int size = 200 * scale;
        Image image (Image::ARGB, size, size, true);
        Noise noise (0x666f6e64);

        // Concentric turning marks: brightness noise as a function of the radius.
        const int ringSamples = 300;
        const auto rings = smoothNoise (noise, ringSamples, 2);
        const auto ringsWide = smoothNoise (noise, ringSamples, 9);

        {
            Image::BitmapData pixels (image, Image::BitmapData::writeOnly);
            const float lightAngle = -0.6f; // where the highlight bands of the turned face lie

            for (int y = 0; y < size; ++y)
            {
                for (int x = 0; x < size; ++x)
                {
                    // Logical coordinates about the centre; the edge is antialiased over one
                    // physical pixel.
                    const float px = ((float) x + 0.5f) / (float) scale - 100.0f;
                    const float py = ((float) y + 0.5f) / (float) scale - 100.0f;
                    const float r = std::sqrt (px * px + py * py);
                    const float coverage = juce::jlimit (0.0f, 1.0f, (70.0f - r) * (float) scale + 0.5f);
                    if (coverage <= 0.0f)
                        continue;

                    const float theta = std::atan2 (py, px);
                    const auto ringIndex = (size_t) juce::jlimit (0, ringSamples - 1, (int) (r * 4.0f));
                    float level;

                    if (r < 58.5f)
                    {
                        // Turned face: two opposite highlight lobes across the centre, the rest darker.
                        const float lobe = std::pow (std::abs (std::cos (theta - lightAngle)), 5.0f);
                        const float broad = 0.5f + 0.5f * std::sin (theta - lightAngle);
                        level = 112.0f + 62.0f * lobe - 14.0f * broad
                                + 6.0f * rings[ringIndex] + 5.0f * ringsWide[ringIndex]
                                + 1.5f * noise.uniform();

                        // A slight dome: darker towards the edge of the face.
                        level -= 14.0f * std::pow (r / 58.5f, 3.0f);
                    }
                    else
                    {
                        // Knurled rim: 90 ridges lit from above, and a darker outer edge.
                        const float ridge = std::sin (theta * 90.0f);
                        const float fromTop = -std::sin (theta); // 1 at the top, -1 at the bottom
                        level = 88.0f + 22.0f * fromTop + 18.0f * ridge * (0.6f + 0.4f * std::abs (fromTop))
                                + 2.0f * noise.uniform();
                        level -= 30.0f * smoothstep (66.0f, 70.0f, r);
                    }

                    // The step between face and rim: lit below, shadowed above.
                    const float step = std::exp (-std::pow ((r - 58.8f) / 0.9f, 2.0f));
                    level += step * 40.0f * std::sin (theta);

                    const float cool = 3.0f;
                    pixels.setPixelColour (x, y, Colour (toByte (level), toByte (level + 0.5f * cool), toByte (level + cool))
                                                     .withAlpha (coverage));
                }
            }
        }

        Graphics g (image);
        useLogicalPixels (g, scale);

        // Eleven ticks, every 27 degrees from -135 to +135 (0 straight up), 80 to 100 px out.
        for (int i = 0; i < 11; ++i)
        {
            const float angle = (-135.0f + 27.0f * (float) i) * pi / 180.0f;
            const bool major = (i == 0 || i == 5 || i == 10);
            const float width = major ? 3.4f : 2.6f;

            // Drawn straight up, from y = 0 to y = 20 (100 to 80 px from the centre), then turned.
            juce::Path tick;
            tick.addRoundedRectangle (100.0f - width * 0.5f, 0.0f, width, 20.0f, width * 0.5f);
            tick.applyTransform (juce::AffineTransform::rotation (angle, 100.0f, 100.0f));

            g.setColour (major ? Colour (0xfff2f0ea) : Colour (0xffd2d2cf));
            g.fillPath (tick);
        }

        return image;
    }

    /** The pointer: a white line 5 px wide from y = 33 to y = 70, centred on x = 100. */
    Image drawPointer (int scale)
    {
        Image image (Image::ARGB, 200 * scale, 200 * scale, true);
        Graphics g (image);
        useLogicalPixels (g, scale);
        g.setColour (juce::Colours::white);
        g.fillRoundedRectangle (97.5f, 33.0f, 5.0f, 37.0f, 2.0f);
        return image;
    }

    bool writePng (const Image& image, const juce::File& file)
    {
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat png;
        return out.openedOk() && png.writeImageToStream (image, out);
    }
}

int main (int argc, char* argv[])
{
    juce::File fontDir ("/usr/share/fonts/truetype/dejavu");
    juce::String outputDir;

    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        if (arg == "--fonts" && i + 1 < argc)
            fontDir = juce::File::getCurrentWorkingDirectory().getChildFile (argv[++i]);
        else if (outputDir.isEmpty() && ! arg.startsWith ("-"))
            outputDir = arg;
        else
        {
            std::cerr << "usage: murvo-artwork [--fonts DIR] OUTPUT_DIR\n";
            return 2;
        }
    }

    if (outputDir.isEmpty())
    {
        std::cerr << "usage: murvo-artwork [--fonts DIR] OUTPUT_DIR\n";
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    Fonts fonts;
    if (! fonts.loadFrom (fontDir))
    {
        std::cerr << "murvo-artwork: DejaVu fonts not found in " << fontDir.getFullPathName() << "\n";
        return 1;
    }

    const auto dir = juce::File::getCurrentWorkingDirectory().getChildFile (outputDir);
    dir.createDirectory();

    for (int scale = 1; scale <= 3; ++scale)
    {
        // "murvo.png" at 1x, "murvo@2x.png" at 2x, and so on.
        const auto suffix = scale == 1 ? juce::String() : "@" + juce::String (scale) + "x";

        const std::pair<const char*, Image> images[] = {
            { "murvo", drawBackground (fonts, scale) },
            { "murvo_light", drawGlow (scale) },
            { "fond", drawKnobBody (scale) },
            { "marque", drawPointer (scale) },
        };

        for (const auto& [name, image] : images)
        {
            const auto file = dir.getChildFile (name + suffix + ".png");
            if (! writePng (image, file))
            {
                std::cerr << "murvo-artwork: cannot write " << file.getFullPathName() << "\n";
                return 1;
            }
        }
    }

    return 0;
}
