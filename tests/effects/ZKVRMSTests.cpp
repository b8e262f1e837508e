/*
 * Tests the ZKVRMS level follower, which Init tunes to a sample rate and Run advances by one
 * sample, read back through getLevel, getDBLevel and getLogLevel. The expected numbers trace the
 * step as the level plus a per-rate coefficient times (a squared-input term over the level, minus
 * the level): for input 1 that term is 1, for silence it is 1e-5. A steady input settles where the
 * level squared equals that term, so silence rests at sqrt(1e-5) ≈ 0.0031623, or -50 dB. The log
 * scale is ln(level) / 4 + 1, clamped to 0..1.
 */
#include "Effects/ZKVRMS.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
    /** Runs a steady input until the level is within 1 % of target; returns the samples taken. */
    int samplesToWithinOnePercent (ZKVRMS& rms, float input, float target, int limit)
    {
        for (int n = 1; n <= limit; ++n)
        {
            rms.Run (input);
            // A 1 % band relative to the target, so the quiet silence floor gets an equally tight
            // test.
            if (std::abs (rms.getLevel() - target) <= 0.01f * target)
                return n;
        }
        // -1 means never settled within the limit, which makes the caller's seconds check fail.
        return -1;
    }

    void runSteady (ZKVRMS& rms, float input, int samples)
    {
        for (int i = 0; i < samples; ++i)
            rms.Run (input);
    }
}

TEST (ZKVRMS, CoefficientForEachRate)
{
    const struct { float rate, coefficient; } cases[] = {
        { 22050, 0.00045330913f }, { 44100, 0.00022670596f }, { 48000, 0.00020828993f },
        { 88200, 0.00011336583f }, { 96000, 0.00010415581f },
    };

    for (const auto& c : cases)
    {
        ZKVRMS rms;
        rms.Init (c.rate);

        // A single sample of 1.0 from the constructed level moves it by coefficient / 1e-5
        // to first order: read the coefficient back through that step.
        const float before = rms.getLevel();
        rms.Run (1.0f);
        // With before = 1e-5, the term 1 / before is 1e5, so the coefficient is scaled up by about
        // 1e5 and an exact float comparison can tell the rates apart.
        const float expected = before + c.coefficient * (1.0f / before - before);
        EXPECT_EQ (rms.getLevel(), expected) << c.rate << " Hz";
    }
}

TEST (ZKVRMS, ConstructedState)
{
    ZKVRMS rms;
    // 20 * log10(1e-5) gives the -100 dB here, and ln(1e-5) / 4 + 1 is negative, so the log level
    // clamps to 0.
    EXPECT_EQ (rms.getLevel(), 1.0e-5f);
    EXPECT_EQ (rms.getDBLevel(), -100.0f);
    EXPECT_EQ (rms.getLogLevel(), 0.0f);
}

TEST (ZKVRMS, FirstSampleFromTheConstructedState)
{
    const struct { float input, level, logLevel; } cases[] = {
        { 1.0f, 22.67f,      1.0f },
        { 0.2f, 0.9068f,     std::log (0.9068f) * 0.25f + 1.0f },
        { 0.0f, 0.00023670f, 0.0f },
    };

    for (const auto& c : cases)
    {
        ZKVRMS rms;
        rms.Run (c.input);
        EXPECT_NEAR (rms.getLevel(), c.level, c.level * 1e-3) << "input " << c.input;
        EXPECT_NEAR (rms.getLogLevel(), c.logLevel, 1e-4) << "input " << c.input;
    }
}

TEST (ZKVRMS, SettlingTimesAt44100)
{
    const struct { float input, target, seconds; } cases[] = {
        { 1.0f, 1.0f,       0.51f },   // 22378 samples
        { 0.2f, 0.2f,       0.34f },
        { 0.0f, 0.0031623f, 0.2f },
    };

    for (const auto& c : cases)
    {
        ZKVRMS rms;
        const int n = samplesToWithinOnePercent (rms, c.input, c.target, 44100 * 2);
        EXPECT_NEAR (n / 44100.0, c.seconds, 0.02) << "input " << c.input;
    }

    ZKVRMS rms;
    // 22378 samples is about 0.507 s at 44100 Hz, a tighter form of the 0.51 s case above.
    EXPECT_NEAR (samplesToWithinOnePercent (rms, 1.0f, 1.0f, 44100), 22378, 5);
}

TEST (ZKVRMS, SteadyInputRestsWithinRoundingOnTheSideItCameFrom)
{
    // From the constructed state a loud input overshoots and settles from above.
    ZKVRMS fromAbove;
    runSteady (fromAbove, 1.0f, 44100 * 3);
    EXPECT_GE (fromAbove.getLevel(), 1.0f);
    EXPECT_NEAR (fromAbove.getLevel(), 1.00013f, 2e-5);

    // Silence first, then a quiet input rises to it from below.
    ZKVRMS fromBelow;
    runSteady (fromBelow, 0.0f, 44100);
    runSteady (fromBelow, 0.01f, 44100 * 3);
    EXPECT_LE (fromBelow.getLevel(), 0.01f);
    EXPECT_NEAR (fromBelow.getLevel(), 0.01f, 0.01f * 1.3e-4);

    // Silence never takes it below its resting value.
    ZKVRMS falling;
    runSteady (falling, 1.0f, 44100);
    runSteady (falling, 0.0f, 44100 * 4);
    // Starting at 1.0 and falling, silence must still stop at the sqrt(1e-5) floor.
    EXPECT_GE (falling.getLevel(), std::sqrt (1.0e-5f));
    EXPECT_NEAR (falling.getLevel(), 0.0031623f, 0.0031623f * 1.3e-4);
}

TEST (ZKVRMS, LevelScales)
{
    // Settled on a steady input, the follower reads the table's levels.
    const struct { float rms, db, logLevel; } cases[] = {
        { 1.0f,    0.00f,  1.0f },     { 0.5f,   -6.02f,  0.82671f },
        { 0.25f,  -12.04f, 0.65343f }, { 0.2f,   -13.98f, 0.59764f },
        { 0.13534f, -17.37f, 0.5f },   { 0.1f,   -20.00f, 0.42435f },
        { 0.018316f, -34.74f, 0.0f },  { 0.0f,   -50.00f, 0.0f },
    };

    for (const auto& c : cases)
    {
        ZKVRMS rms;
        runSteady (rms, c.rms, 44100 * 4);
        EXPECT_NEAR (rms.getDBLevel(), c.db, 0.005) << "rms " << c.rms;
        EXPECT_NEAR (rms.getLogLevel(), c.logLevel, 5e-5) << "rms " << c.rms;
    }
}

TEST (ZKVRMS, LogLevelClampsExactly)
{
    // 0.018 lies just under the 0.018316 point where the unclamped log level reaches 0.
    for (float input : { 0.018f, 0.01f, 0.0f })
    {
        ZKVRMS rms;
        runSteady (rms, input, 44100 * 4);
        EXPECT_EQ (rms.getLogLevel(), 0.0f) << input;
    }

    for (float input : { 1.0f, 1.5f, 100.0f })
    {
        ZKVRMS rms;
        runSteady (rms, input, 44100 * 4);
        EXPECT_EQ (rms.getLogLevel(), 1.0f) << input;
    }
}

TEST (ZKVRMS, NaNSampleActsExactlyAsSilence)
{
    for (float before : { 0.0f, 0.3f, 1.0f })
    {
        ZKVRMS withNaN, withSilence;
        runSteady (withNaN, before, 1000);
        runSteady (withSilence, before, 1000);

        withNaN.Run (std::numeric_limits<float>::quiet_NaN());
        withSilence.Run (0.0f);
        // The comparison is exact, so a NaN sample must give bit for bit the same step as 0.0.
        EXPECT_EQ (withNaN.getLevel(), withSilence.getLevel()) << "after " << before;
    }
}

TEST (ZKVRMS, InitKeepsTheRunningLevel)
{
    ZKVRMS rms;
    runSteady (rms, 0.5f, 5000);
    const float level = rms.getLevel();

    // Init changes only the coefficient and leaves the running level as it was.
    rms.Init (48000.0f);
    EXPECT_EQ (rms.getLevel(), level);

    // The new coefficient applies from the next sample on.
    rms.Run (0.0f);
    EXPECT_EQ (rms.getLevel(), level + 0.00020828993f * (1.0e-5f / level - level));
}

TEST (ZKVRMS, RestartsOnlyANonFiniteLevel)
{
    // 1e20 squared is 1e40, past the float maximum of about 3.4e38, so it overflows just like
    // infinity.
    const float bad[] = { std::numeric_limits<float>::infinity(), 1.0e20f };

    for (float value : bad)
    {
        ZKVRMS rms;
        rms.Run (value);       // the square overflows: the level becomes infinite ...
        rms.Run (0.5f);        // ... and then NaN for good
        EXPECT_FALSE (std::isfinite (rms.getLevel()));
        EXPECT_EQ (rms.getLogLevel(), 1.0f);   // a stuck follower reads full scale

        EXPECT_TRUE (rms.restartIfNotFinite());
        // The restart sets the level to the silence resting value, not to the constructed 1e-5.
        EXPECT_EQ (rms.getLevel(), std::sqrt (1.0e-5f));
        rms.Run (0.5f);
        EXPECT_TRUE (std::isfinite (rms.getLevel()));
    }

    ZKVRMS rms;
    runSteady (rms, 0.5f, 100);
    const float level = rms.getLevel();
    // A finite level is left untouched, and the call reports false.
    EXPECT_FALSE (rms.restartIfNotFinite());
    EXPECT_EQ (rms.getLevel(), level);
}
