#include "Effects/BiquadFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
    // The expected single-precision coefficients for one filter type, corner frequency and sample
    // rate.
    struct CoefficientCase
    {
        bool lowPass;
        double sampleRate, frequency;
        float b0, b1, b2, a1, a2;
    };

    // The filter is returned by value, and steadySineGain takes its own copy, so each probe starts
    // from an empty history.
    BiquadFilter makeFilter (bool lowPass, double sampleRate, double frequency)
    {
        BiquadFilter f;

        if (lowPass)
            f.makeLowPass (sampleRate, frequency);
        else
            f.makeHighPass (sampleRate, frequency);

        return f;
    }

    /** RMS of the second half of a sine of the given amplitude through a fresh filter. */
    double steadySineGain (BiquadFilter filter, double sampleRate, double frequency)
    {
        // Two seconds of a unit sine; only the second half is measured, once the start-up
        // transient has died away.
        const int n = (int) sampleRate * 2;
        std::vector<float> x ((size_t) n);

        for (int i = 0; i < n; ++i)
            x[(size_t) i] = (float) std::sin (2.0 * 3.141592653589793 * frequency * i / sampleRate);

        filter.processSamples (x.data(), n);

        double sum = 0.0;
        for (int i = n / 2; i < n; ++i)
            sum += (double) x[(size_t) i] * x[(size_t) i];

        // A unit sine's RMS is 1/sqrt(2), so multiplying by sqrt(2) gives the peak gain: a gain of
        // 0.7071 gives an RMS of 0.5, which scales back to 0.7071.
        return std::sqrt (sum / (n / 2)) * std::sqrt (2.0);
    }
}

TEST (BiquadFilter, CoefficientsAtTheCommonRates)
{
    const CoefficientCase cases[] = {
        { true,  44100, 60,  1.81595533e-05f, 3.63191066e-05f, 1.81595533e-05f, -1.98791063f, 0.987983286f },
        { false, 44100, 150, 0.985001743f, -1.97000349f, 0.985001743f, -1.96977854f, 0.970228493f },
        { true,  48000, 60,  1.53360088e-05f, 3.06720176e-05f, 1.53360088e-05f, -1.98889291f, 0.988954246f },
        { false, 48000, 150, 0.986211896f, -1.97242379f, 0.986211896f, -1.97223377f, 0.97261399f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << (c.lowPass ? "low-pass " : "high-pass ") << c.frequency
                                         << " Hz at " << c.sampleRate);
        const auto k = makeFilter (c.lowPass, c.sampleRate, c.frequency).getCoefficients();

        // Nine significant digits name each single-precision value exactly.
        EXPECT_EQ (k.b0, c.b0);
        EXPECT_EQ (k.b1, c.b1);
        EXPECT_EQ (k.b2, c.b2);
        EXPECT_EQ (k.a1, c.a1);
        EXPECT_EQ (k.a2, c.a2);
    }
}

TEST (BiquadFilter, ButterworthResponse)
{
    struct Case { bool lowPass; double frequency, probe, expectedGain; };

    // |H| = 1 / sqrt (1 + (f / fc)^4) for the low-pass, 1 / sqrt (1 + (fc / f)^4) for the
    // high-pass; the bilinear warp is negligible this far below Nyquist.
    const Case cases[] = {
        { true,  60,  60,   std::sqrt (0.5) },
        { true,  60,  30,   1.0 / std::sqrt (1.0 + 1.0 / 16.0) },
        { true,  60,  240,  1.0 / std::sqrt (257.0) },
        { false, 150, 150,  std::sqrt (0.5) },
        { false, 150, 600,  1.0 / std::sqrt (1.0 + 1.0 / 256.0) },
        { false, 150, 75,   1.0 / std::sqrt (17.0) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.frequency << " Hz filter, probe " << c.probe);
        // For example, the 60 Hz low-pass probed at 240 Hz gives (240/60)^4 = 256, so the expected
        // gain is 1/sqrt(257), about 0.0624.
        EXPECT_NEAR (steadySineGain (makeFilter (c.lowPass, 44100, c.frequency), 44100, c.probe),
                     c.expectedGain, 2.0e-3);
    }
}

TEST (BiquadFilter, EvaluatesDirectFormOneInSinglePrecision)
{
    BiquadFilter f;
    f.makeLowPass (44100, 60);
    const auto k = f.getCoefficients();

    const float input[] = { 0.5f, -0.25f, 1.0f, 0.0f, 0.75f, -1.0f };
    float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    std::vector<float> expected;

    for (float x : input)
    {
        const float y = k.b0 * x + k.b1 * x1 + k.b2 * x2 - k.a1 * y1 - k.a2 * y2;
        // Outputs at or below 1e-8 in magnitude become exact zero, and the snapped value is what
        // enters y1 on the next line.
        expected.push_back (std::abs ((double) y) <= 1e-8 ? 0.0f : y);
        x2 = x1; x1 = x; y2 = y1; y1 = expected.back();
    }

    // Split over two calls: the history carries over.
    std::vector<float> samples (std::begin (input), std::end (input));
    // Two samples, then four: the second call must continue from the history the first one left
    // behind.
    f.processSamples (samples.data(), 2);
    f.processSamples (samples.data() + 2, 4);

    for (size_t i = 0; i < samples.size(); ++i)
        EXPECT_EQ (samples[i], expected[i]) << "sample " << i;
}

TEST (BiquadFilter, SnapsEveryTinyOutputToExactZeroAtOnce)
{
    BiquadFilter f;
    f.makeHighPass (44100, 150);

    // One second of a unit impulse, so the high-pass output is its impulse response.
    std::vector<float> x (44100, 0.0f);
    x[0] = 1.0f;
    f.processSamples (x.data(), (int) x.size());

    size_t lastNonZero = 0;

    for (size_t i = 0; i < x.size(); ++i)
    {
        // No output may be a nonzero value at or below 1e-8; snapping applies to every sample, not
        // once per block.
        EXPECT_FALSE (x[i] != 0.0f && std::abs ((double) x[i]) <= 1e-8) << "sample " << i;

        if (x[i] != 0.0f)
            lastNonZero = i;
    }

    // The tail reaches exact silence and stays there, mid-block.
    EXPECT_GT (lastNonZero, 100u);
    // The response must last beyond sample 100 and fall silent before 22050, half the buffer.
    EXPECT_LT (lastNonZero, x.size() / 2);
}

TEST (BiquadFilter, NonFiniteHistoryIsClearedAndFiniteHistoryKept)
{
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(),
                          std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity() };

    for (float value : bad)
    {
        BiquadFilter f, fresh;
        f.makeLowPass (44100, 60);
        fresh.makeLowPass (44100, 60);

        // The bad value at index 1 feeds the recursion, so index 3 comes out non-finite as well.
        float poisoned[] = { 0.3f, value, 0.2f, 0.1f };
        f.processSamples (poisoned, 4);
        EXPECT_FALSE (std::isfinite (poisoned[3]));
        // After a true return the filter must give exactly a fresh filter's output, so the reset
        // clears the whole history.
        EXPECT_TRUE (f.resetIfNotFinite());

        float a[] = { 0.4f, -0.1f, 0.7f };
        float b[] = { 0.4f, -0.1f, 0.7f };
        f.processSamples (a, 3);
        fresh.processSamples (b, 3);

        for (int i = 0; i < 3; ++i)
            EXPECT_EQ (a[i], b[i]);
    }

    BiquadFilter f;
    f.makeLowPass (44100, 60);
    float x[] = { 0.5f, 0.5f };
    f.processSamples (x, 2);
    // With finite history it returns false and leaves the history alone.
    EXPECT_FALSE (f.resetIfNotFinite());

    float next = 0.5f;
    f.processSamples (&next, 1);
    EXPECT_GT (next, x[1]);   // still rising: the history was kept
}

// A default-constructed filter, with no make call, must leave every sample unchanged.
TEST (BiquadFilter, NewFilterPassesInputThrough)
{
    BiquadFilter f;
    float x[] = { 0.25f, -1.0f, 0.5f };
    f.processSamples (x, 3);
    EXPECT_EQ (x[0], 0.25f);
    EXPECT_EQ (x[1], -1.0f);
    EXPECT_EQ (x[2], 0.5f);
}
