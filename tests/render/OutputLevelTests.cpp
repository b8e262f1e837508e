// What the render tool measures and writes at the edge of full scale: the count of samples an
// integer file clips, the true peak between samples, and the rounding and dither of integer
// output.

#include "AudioLevels.h"
#include "SampleQuantiser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
    /** A steady tone, faded in and out over 200 samples so that its edges ring no higher
        than the tone itself. */
    juce::AudioBuffer<float> sine (int channels, int length, double cyclesPerSample, double phase, double amplitude)
    {
        constexpr int fade = 200;
        juce::AudioBuffer<float> b (channels, length);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < length; ++i)
            {
                const int edge = std::min (i, length - 1 - i);
                const double gain = edge >= fade ? 1.0 : 0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * edge / fade);
                b.setSample (c, i, (float) (gain * amplitude * std::sin (2.0 * juce::MathConstants<double>::pi * cyclesPerSample * i + phase)));
            }
        return b;
    }
}

TEST (OutputLevels, CountsEverySampleAtOrBeyondFullScaleOnEveryChannel)
{
    juce::AudioBuffer<float> b (2, 6);
    const float left[] = { 0.999f, 1.0f, -1.0f, 1.5f, -3.0f, 0.0f };
    const float right[] = { 0.5f, 0.99999f, -0.99999f, 1.0000001f, 0.0f, 0.0f };
    b.copyFrom (0, 0, left, 6);
    b.copyFrom (1, 0, right, 6);

    EXPECT_EQ (countSamplesAtOrOverFullScale (b), 5);

    b.clear();
    EXPECT_EQ (countSamplesAtOrOverFullScale (b), 0);
}

TEST (OutputLevels, TruePeakFindsPeaksBetweenSamples)
{
    struct Case { const char* what; double cyclesPerSample, phase, amplitude, expectedDb; };
    const Case cases[] = {
        // A quarter of the sample rate at 45 degrees: every sample at 0.707 of the crest,
        // which lies half-way between samples: 3 dB above the sample peak.
        { "fs/4 at 45 deg, 0.5", 0.25, juce::MathConstants<double>::pi / 4.0, 0.5, -6.02 },
        { "fs/4 at 45 deg, 1.2", 0.25, juce::MathConstants<double>::pi / 4.0, 1.2, 1.58 },
        // A low tone: the samples already find the crest.
        { "1 kHz at 48 kHz, 0.9", 1000.0 / 48000.0, 0.1, 0.9, -0.92 },
        // A sixth of the sample rate: samples every 60 degrees from 0, none on a crest (the
        // sample peak is 0.866, -1.25 dB).
        { "fs/6 at 0 deg, 1.0", 1.0 / 6.0, 0.0, 1.0, 0.0 },
    };

    for (const auto& c : cases)
    {
        const auto b = sine (2, 4800, c.cyclesPerSample, c.phase, c.amplitude);
        EXPECT_NEAR (truePeakDb (b), c.expectedDb, 0.1) << c.what;
        EXPECT_GE (truePeakDb (b), AudioLevels::of (b).peakDb - 0.001f) << c.what;
    }

    // The control: the sample peak misses the fs/4 crest by 3 dB.
    EXPECT_NEAR (AudioLevels::of (sine (1, 4800, 0.25, juce::MathConstants<double>::pi / 4.0, 0.5)).peakDb, -9.03, 0.05);

    juce::AudioBuffer<float> silence (2, 100);
    silence.clear();
    EXPECT_EQ (truePeakDb (silence), -100.0f);
}

TEST (SampleQuantiser, RoundsToTheGridOfTheDepthAndClampsToItsRange)
{
    struct Case { int bits; float in; float out; };
    const Case cases[] = {
        { 16, 0.3f / 32768.0f, 0.0f },
        { 16, 0.6f / 32768.0f, 1.0f / 32768.0f },
        { 16, -0.6f / 32768.0f, -1.0f / 32768.0f },
        { 16, 1.0f, 32767.0f / 32768.0f },
        { 16, 2.5f, 32767.0f / 32768.0f },
        { 16, -1.0f, -1.0f },
        { 16, -7.0f, -1.0f },
        { 16, std::numeric_limits<float>::quiet_NaN(), 0.0f },
        { 24, 0.6f / 8388608.0f, 1.0f / 8388608.0f },
        { 24, 1.0f, 8388607.0f / 8388608.0f },
        { 8, 0.5f / 128.0f + 0.001f, 1.0f / 128.0f },
    };

    for (const auto& c : cases)
    {
        juce::AudioBuffer<float> b (1, 1);
        b.setSample (0, 0, c.in);
        SampleQuantiser (c.bits, false).process (b);
        EXPECT_EQ (b.getSample (0, 0), c.out) << c.bits << " bits, " << c.in;
    }
}

TEST (SampleQuantiser, DitherStaysWithinOneStepAndLeavesNoDC)
{
    // A steady level between two steps: rounding alone turns 0.3 of a step into 0, a DC
    // error; with TPDF dither the average of the output is the input.
    const int length = 100000;
    for (double level : { 0.3, -0.3, 0.5, 100.25 })
    {
        juce::AudioBuffer<float> plain (2, length), dithered (2, length);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
                plain.setSample (c, i, (float) (level / 32768.0));
        dithered.makeCopyOf (plain);

        SampleQuantiser (16, false).process (plain);
        SampleQuantiser (16, true).process (dithered);

        double sum = 0.0, sumOfSquares = 0.0;
        int changed = 0, furthest = 0;
        for (int c = 0; c < 2; ++c)
        {
            for (int i = 0; i < length; ++i)
            {
                const double step = dithered.getSample (c, i) * 32768.0;
                ASSERT_EQ (step, std::floor (step)) << "off the grid";
                const int fromRounding = (int) std::abs (step - plain.getSample (c, i) * 32768.0);
                furthest = std::max (furthest, fromRounding);
                changed += fromRounding != 0 ? 1 : 0;
                sum += step - level;
                sumOfSquares += (step - level) * (step - level);
            }
        }

        const double n = 2.0 * length;
        EXPECT_LE (furthest, 1) << level;
        EXPECT_GT (changed, length / 5) << level << ": no dither was added";
        EXPECT_NEAR (sum / n, 0.0, 0.01) << level;
        // Triangular noise of +-1 step (variance 1/6) on top of the rounding (variance about 1/12).
        EXPECT_NEAR (std::sqrt (sumOfSquares / n), 0.5, 0.1) << level;
    }
}
