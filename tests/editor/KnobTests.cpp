// The image knob: its state when new, and where its pointer is drawn, measured on the pixels
// of a rendered knob.

#include "Components/ZKVSlider.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

namespace
{
    struct PointerMeasure
    {
        double coverage = 0.0;       // sum of the pointer's coverage, in pixels
        juce::Point<double> centre;  // its coverage-weighted centre, knob pixels
    };

    juce::Image render (ZKVSlider& knob, double value)
    {
        knob.setValue (value, juce::dontSendNotification);
        return knob.createComponentSnapshot (knob.getLocalBounds(), true, 1.0f);
    }

    /** Where the white pointer lies at `value`. The same knob is rendered at `reference`, with
        its pointer elsewhere: a pixel that a white pointer covers by a fraction c reads
        c * 255 + (1 - c) * body, so c follows from the two renders wherever the reference
        shows the body. */
    PointerMeasure measurePointer (ZKVSlider& knob, double value, double reference)
    {
        const auto withPointer = render (knob, value);
        const auto without = render (knob, reference);

        PointerMeasure m;
        double sumX = 0.0, sumY = 0.0;

        for (int y = 0; y < withPointer.getHeight(); ++y)
        {
            for (int x = 0; x < withPointer.getWidth(); ++x)
            {
                const auto a = withPointer.getPixelAt (x, y);
                const auto b = without.getPixelAt (x, y);

                if (b.getAlpha() < 255 || b.getGreen() > 230)
                    continue;

                const double c = juce::jlimit (0.0, 1.0, (a.getGreen() - b.getGreen()) / (255.0 - b.getGreen()));
                if (c < 0.02)
                    continue;

                m.coverage += c;
                sumX += c * (x + 0.5);
                sumY += c * (y + 0.5);
            }
        }

        if (m.coverage > 0.0)
            m.centre = { sumX / m.coverage, sumY / m.coverage };
        return m;
    }

    /** Degrees clockwise from straight up, as seen from `pivot`. */
    double screenAngle (juce::Point<double> point, juce::Point<double> pivot)
    {
        return juce::radiansToDegrees (std::atan2 (point.x - pivot.x, pivot.y - point.y));
    }
}

TEST (ZKVSlider, StartsAt200By200AtZeroWithTheBaseSlidersDefaults)
{
    ZKVSlider knob ("new slider");

    EXPECT_EQ (knob.getBounds(), juce::Rectangle<int> (0, 0, 200, 200));
    EXPECT_EQ (knob.getValue(), 0.0);
    EXPECT_EQ (knob.getName(), juce::String());
    EXPECT_EQ (knob.getSliderStyle(), juce::Slider().getSliderStyle());
}

struct AngleCase
{
    double value;
    double rangeEnd;
    double expectedDegrees;

    friend std::ostream& operator<< (std::ostream& out, const AngleCase& c)
    {
        return out << "value " << c.value << " in 0.." << c.rangeEnd << " -> " << c.expectedDegrees << " deg";
    }
};

class PointerAngle : public ::testing::TestWithParam<AngleCase> {};

TEST_P (PointerAngle, IsDrawnWhereTheValueSays)
{
    const auto& c = GetParam();

    ZKVSlider knob ("new slider");
    knob.setRange (0.0, c.rangeEnd, 0.0);
    knob.setBounds (40, 40, 220, 220); // as in the panel

    // Any reference value whose pointer lies well away from the measured one.
    const double reference = std::abs (c.value - 0.5) < 0.3 ? 0.0 : 0.5;
    const auto m = measurePointer (knob, c.value, reference);

    // A 5 x 37 px line scaled by 1.1 covers about 224 px; its middle lies 53.35 px from the
    // pivot (110, 110).
    ASSERT_GT (m.coverage, 180.0);
    EXPECT_LT (m.coverage, 270.0);

    const juce::Point<double> pivot (110.0, 110.0);
    EXPECT_NEAR (m.centre.getDistanceFrom (pivot), 53.35, 1.0);

    double difference = std::remainder (screenAngle (m.centre, pivot) - c.expectedDegrees, 360.0);
    EXPECT_NEAR (difference, 0.0, 1.0) << "value " << c.value;
}

INSTANTIATE_TEST_SUITE_P (ZKVSlider, PointerAngle,
                          ::testing::Values (AngleCase { 0.0, 1.0, -135.0 },
                                             AngleCase { 0.5, 1.0, 0.0 },
                                             AngleCase { 1.0, 1.0, 135.0 },
                                             AngleCase { 0.7, 1.0, 54.0 },
                                             // The raw value, not its share of the range: 2
                                             // turns once round and 45 degrees on.
                                             AngleCase { 2.0, 2.0, 45.0 }));

TEST (ZKVSlider, AtOneHalfThePointerIsTheImageAsItLies)
{
    ZKVSlider knob ("new slider"); // 200 x 200: the image at scale 1, not turned

    const auto m = measurePointer (knob, 0.5, 0.0);

    // The line spans x = 97.5 .. 102.5 and y = 33 .. 70.
    EXPECT_NEAR (m.centre.x, 100.0, 0.1);
    EXPECT_NEAR (m.centre.y, 51.5, 0.3);
    EXPECT_NEAR (m.coverage, 5.0 * 37.0, 12.0);
}

struct PivotCase
{
    int width, height;
    juce::Point<double> pivot;

    friend std::ostream& operator<< (std::ostream& out, const PivotCase& c)
    {
        return out << c.width << " x " << c.height << " -> (" << c.pivot.x << ", " << c.pivot.y << ")";
    }
};

class PointerPivot : public ::testing::TestWithParam<PivotCase> {};

TEST_P (PointerPivot, IsTheTruncatedHalfOfEachSide)
{
    const auto& c = GetParam();

    ZKVSlider knob ("new slider");
    knob.setRange (0.0, 2.0, 0.0);
    knob.setSize (c.width, c.height);

    // 0.5 points straight up and 0.5 + 2/3 straight down: half a turn about the pivot, so the
    // pivot lies midway between the two pointers.
    const double down = 0.5 + 2.0 / 3.0;
    const auto up = measurePointer (knob, 0.5, down);
    const auto opposite = measurePointer (knob, down, 0.5);

    ASSERT_GT (up.coverage, 100.0);
    ASSERT_GT (opposite.coverage, 100.0);

    const auto pivot = (up.centre + opposite.centre) / 2.0;
    EXPECT_NEAR (pivot.x, c.pivot.x, 0.2) << c.width << " x " << c.height;
    EXPECT_NEAR (pivot.y, c.pivot.y, 0.2) << c.width << " x " << c.height;

    // The pointer keeps its proportions and stays centred: at 0.5 it stands on the middle of
    // the knob, with the image scaled by the smaller side.
    const double scale = std::min (c.width, c.height) / 200.0;
    EXPECT_NEAR (up.centre.x, c.width / 2.0, 0.2);
    EXPECT_NEAR (up.coverage, 5.0 * 37.0 * scale * scale, 15.0);
}

INSTANTIATE_TEST_SUITE_P (ZKVSlider, PointerPivot,
                          ::testing::Values (PivotCase { 220, 220, { 110.0, 110.0 } },
                                             PivotCase { 221, 201, { 110.0, 100.0 } },
                                             PivotCase { 201, 221, { 100.0, 110.0 } }));
