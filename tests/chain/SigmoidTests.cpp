/*
 * Holds MurvoAudioProcessor::sigmoid to exact float outputs: the normalisation factor that brings
 * 0.6 back to 0.6 at unit gain, the shaper gain built from it, sample points at bass 0.22 and at
 * both ends of the range, and near-identity at bass zero. EXPECT_EQ compares floats exactly, so
 * any change to the curve's arithmetic shows up here.
 */
#include "PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
    float curve (float x, float amount, float gain)  { return MurvoAudioProcessor::sigmoid (x, amount, gain); }
}

TEST (Sigmoid, NormalisationFactors)
{
    const struct { float bass, atPointSix, factor, shaperGain; } cases[] = {
        { 0.0f,  0.0299910028f, 20.0060005f,  20.0060005f },
        { 0.22f, 0.997440994f,  0.601539373f, 0.575071633f },
        { 0.5f,  0.999999404f,  0.600000381f, 0.540000319f },
        { 1.0f,  1.0f,          0.600000024f, 0.480000019f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "bass " << c.bass);
        const float atPointSix = curve (0.6f, c.bass, 1.0f);
        const float factor = 0.6f / atPointSix;
        EXPECT_EQ (atPointSix, c.atPointSix);
        EXPECT_EQ (factor, c.factor);
        // The shaper gain scales the factor by 1 - 0.2 × bass; at bass 0.22 that is 0.956 ×
        // 0.601539373 = 0.575071633, the gain CurveAtBass022 uses.
        EXPECT_EQ (((c.bass * -0.2f) + 1.0f) * factor, c.shaperGain);
    }
}

TEST (Sigmoid, CurveAtBass022)
{
    // The pair at ±0.3 checks that the curve is odd.
    const struct { float x, y; } cases[] = {
        { 0.0f, 0.0f }, { 0.05f, 0.15560846f }, { 0.1f, 0.289984584f }, { 0.2f, 0.462393492f },
        { 0.3f, 0.535327017f }, { 0.6f, 0.573599994f }, { 1.0f, 0.575054228f }, { -0.3f, -0.535327017f },
    };

    for (const auto& c : cases)
        EXPECT_EQ (curve (c.x, 0.22f, 0.575071633f), c.y) << "x " << c.x;
}

TEST (Sigmoid, CurveAtTheEndsOfTheRange)
{
    // At bass 1, x = 0.6 and x = 1.0 both give exactly the gain: the curve is flat there.
    const struct { float bass, gain, x, y; } cases[] = {
        { 0.0f, 20.0060005f,  0.1f, 0.100029171f },
        { 0.0f, 20.0060005f,  0.6f, 0.600000024f },
        { 0.0f, 20.0060005f,  1.0f, 0.999467194f },
        { 1.0f, 0.480000019f, 0.1f, 0.473638386f },
        { 1.0f, 0.480000019f, 0.6f, 0.480000019f },
        { 1.0f, 0.480000019f, 1.0f, 0.480000019f },
    };

    for (const auto& c : cases)
        EXPECT_EQ (curve (c.x, c.bass, c.gain), c.y) << "bass " << c.bass << ", x " << c.x;
}

TEST (Sigmoid, NormalisedCurvePinsPointSix)
{
    for (int i = 0; i <= 100; ++i)
    {
        const float a = (float) i / 100.0f;
        const float factor = 0.6f / curve (0.6f, a, 1.0f);
        const float expected = 0.6f * (1.0f - 0.2f * a);
        // The tolerance is relative, 3e-7 of the target, so only float rounding may separate the
        // result from 0.6 × (1 - 0.2 × bass).
        EXPECT_NEAR (curve (0.6f, a, factor * (1.0f - 0.2f * a)), expected, expected * 3e-7f) << "bass " << a;
    }
}

TEST (Sigmoid, NearlyTheIdentityAtBassZero)
{
    const float gain = 0.6f / curve (0.6f, 0.0f, 1.0f);

    // x is stepped by adding 0.01 in float, so it drifts from exact hundredths; the 1e-7 term
    // covers x near zero.
    for (float x = -1.0f; x <= 1.0f; x += 0.01f)
        EXPECT_NEAR (curve (x, 0.0f, gain), x, std::abs (x) * 1e-3f + 1e-7f) << "x " << x;
}
