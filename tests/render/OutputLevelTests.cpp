// What the render tool measures and writes at the edge of full scale: the count of samples a
// file cannot hold, the true peak between samples and the loudness (libebur128), and the
// rounding and dither of integer output.

#include "AudioLevels.h"
#include "Loudness.h"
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

TEST (OutputLevels, CountsOnEveryChannelTheSamplesTheEncodingCannotHold)
{
    juce::AudioBuffer<float> b (2, 6);
    const float left[] = { 0.999f, 1.0f, -1.0f, 1.5f, -3.0f, 0.0f };
    const float right[] = { 0.5f, 0.99999f, -0.99999f, 1.0000001f, -1.00001f, std::numeric_limits<float>::quiet_NaN() };
    b.copyFrom (0, 0, left, 6);
    b.copyFrom (1, 0, right, 6);

    struct Case { int format; juce::int64 expected; const char* why; };
    const Case cases[] = {
        // -1.0 is the lowest step of every integer depth; +1.0 is one step above the highest.
        { SF_FORMAT_WAV | SF_FORMAT_PCM_24, 5, "1.0, 1.5, -3.0, 1.0000001, -1.00001" },
        { SF_FORMAT_WAV | SF_FORMAT_PCM_32, 5, "1.0, 1.5, -3.0, 1.0000001, -1.00001" },
        // 0.99999 rounds to 32768 in 16 bits, one step beyond the range; -1.00001 rounds to -32768.
        { SF_FORMAT_WAV | SF_FORMAT_PCM_16, 5, "1.0, 1.5, -3.0, 0.99999, 1.0000001" },
        { SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 6, "0.999, 1.0, 1.5, -3.0, 0.99999, 1.0000001: 0.999 rounds to 128 in 8 bits" },
        { SF_FORMAT_WAV | SF_FORMAT_ALAW, 5, "as 16 bits" },
        { SF_FORMAT_WAV | SF_FORMAT_FLOAT, 0, "a float holds everything" },
        { SF_FORMAT_OGG | SF_FORMAT_VORBIS, 4, "beyond full scale: 1.5, -3.0, 1.0000001, -1.00001" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (countSamplesNotHeld (b, 6, SampleEncoding::fromFormat (c.format)), c.expected) << c.why;

    // Only the first numSamples count.
    EXPECT_EQ (countSamplesNotHeld (b, 2, SampleEncoding::fromFormat (SF_FORMAT_WAV | SF_FORMAT_PCM_24)), 1);

    b.clear();
    EXPECT_EQ (countSamplesNotHeld (b, 6, SampleEncoding::fromFormat (SF_FORMAT_WAV | SF_FORMAT_PCM_16)), 0);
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
        EXPECT_NEAR (LoudnessMeter::truePeakDbOf (b, 48000.0), c.expectedDb, 0.1) << c.what;
        EXPECT_GE (LoudnessMeter::truePeakDbOf (b, 48000.0), AudioLevels::of (b).peakDb - 0.001f) << c.what;
    }

    // The control: the sample peak misses the fs/4 crest by 3 dB.
    EXPECT_NEAR (AudioLevels::of (sine (1, 4800, 0.25, juce::MathConstants<double>::pi / 4.0, 0.5)).peakDb, -9.03, 0.05);

    juce::AudioBuffer<float> silence (2, 100);
    silence.clear();
    EXPECT_EQ (LoudnessMeter::truePeakDbOf (silence, 48000.0), -100.0f);
}

TEST (OutputLevels, TruePeakCountsAPeakInTheLastSamples)
{
    // A crest between the last two samples: the meter must run on past the end to see it.
    juce::AudioBuffer<float> b (1, 1000);
    b.clear();
    b.setSample (0, 998, 0.5f);
    b.setSample (0, 999, 0.5f);
    EXPECT_GT (LoudnessMeter::truePeakDbOf (b, 48000.0), -6.02f + 0.5f);
}

TEST (OutputLevels, IntegratedLoudnessFollowsBS1770BlockByBlock)
{
    // BS.1770: a 997 Hz sine at full scale in one channel reads -3.01 LUFS; in both, 0.
    struct Case { int channels; double amplitude; double expectedLufs; };
    const Case cases[] = { { 2, 0.1, -20.0 }, { 1, 0.1, -23.01 }, { 2, 0.5, -6.02 } };

    for (const auto& c : cases)
    {
        const double rate = 48000.0;
        const auto b = sine (c.channels, 5 * 48000, 997.0 / rate, 0.0, c.amplitude);

        // Fed in uneven blocks, as the tool feeds it.
        LoudnessMeter meter (c.channels, rate);
        juce::AudioBuffer<float> block (c.channels, 777);
        for (int start = 0; start < b.getNumSamples(); start += 777)
        {
            const int n = std::min (777, b.getNumSamples() - start);
            for (int ch = 0; ch < c.channels; ++ch)
                block.copyFrom (ch, 0, b, ch, start, n);
            meter.add (block, n);
        }
        meter.finish();
        EXPECT_NEAR (meter.integratedLufs(), c.expectedLufs, 0.1) << c.channels << " channels at " << c.amplitude;
    }

    juce::AudioBuffer<float> silence (2, 48000);
    silence.clear();
    LoudnessMeter quiet (2, 48000.0);
    quiet.add (silence, 48000);
    quiet.finish();
    EXPECT_EQ (describeLoudness (quiet.integratedLufs()), "below -70 LUFS");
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
