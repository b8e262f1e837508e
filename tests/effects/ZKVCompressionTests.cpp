/*
 * Tests ZKVCompression on its own, one fresh compressor per test. The per-sample tests drive Run
 * (input, sidechain) and read the result back through getLevel, the input RMS follower and
 * getGainReduction. levelAt and the expected sums repeat the compressor's float rounding, so most
 * checks can be exact. The other tests check the knee curves, the sinusoid's clamping, settled
 * gains at the chain's settings, exact unity gain below threshold, that Init and the setters leave
 * the running state alone, and what a NaN ratio does.
 */
#include "Effects/ZKVCompression.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace
{
    /** Gain reduction units from a linear gain: one unit is 40 dB. */
    double gainReductionOf (float gain)
    {
        // Example: gain 0.15849 gives log10 of -0.8, so 0.4 units, or 16 dB.
        return std::log10 ((double) gain) / -2.0;
    }

    /** The mapping the chain applies, at a rate. */
    std::unique_ptr<ZKVCompression> makeChainSettings (float sampleRate, float threshold)
    {
        // Init comes first, then the times, threshold and ratio.
        auto c = std::make_unique<ZKVCompression>();
        c->Init (sampleRate);
        c->setAttack (0.01f);
        c->setRelease (0.1f);
        c->setTreshold (threshold);
        c->setRatio (0.8f);
        return c;
    }
}

TEST (ZKVCompression, ConstructionValues)
{
    ZKVCompression c;
    EXPECT_EQ (c.getPre(), 0.5f);
    EXPECT_EQ (c.getPost(), 0.5f);
    EXPECT_EQ (c.getTreshold(), 0.8f);
    EXPECT_EQ (c.getRatio(), 0.5f);
    EXPECT_FALSE (c.getSoftKnee());
    // Starts at unity gain, and not active.
    EXPECT_EQ (c.getLevel(), 1.0f);
    EXPECT_FALSE (c.getActive());
    EXPECT_EQ (c.getAttack(), 0.01f - 0.001f);
    EXPECT_EQ (c.getRelease(), 1.0f - 0.005f);
    EXPECT_EQ (c.getInRMS()->getLevel(), 1.0e-5f);
}

TEST (ZKVCompression, TimesStoreTheirOffsetsAndReadBack)
{
    ZKVCompression c;
    c.setAttack (0.01f);
    c.setRelease (0.1f);
    EXPECT_EQ (c.getAttack(), 0.01f);
    EXPECT_EQ (c.getRelease(), 0.1f);
}

TEST (ZKVCompression, AttackAndReleaseSteps)
{
    // At 32 kHz with the construction times the attack quotient 2.6 / 3199.99976 rounds to
    // 0.000812500075 when taken in double precision and to 0.000812500017 in single: the
    // level, followed over 200 steps, tells the two apart (first at step 157).
    const struct { bool chainTimes; float rate; float attackStep, releaseStep; float singlePrecisionAttackStep; } cases[] = {
        { false, 44100, 0.00058956922f, 0.0000011791383f, 0.0f },
        { false, 48000, 0.00054166670f, 0.0000010833332f, 0.0f },
        { true,  44100, 0.00053597195f, 0.000011229889f,  0.0f },
        { true,  48000, 0.00049242424f, 0.000010317460f,  0.0f },
        { false, 32000, 0.000812500075f, 0.00000162499998f, 0.000812500017f },
    };

    // Goes from reduction t to w = t / -2 + 1, then to dB as (w - 1) * 80, with the power taken in
    // double. Example: t 0.4 gives w 0.8, d -16 and level 0.15849, as in SteadyStateCompression.
    // The float steps keep each rounding, which lets the checks below use exact equality.
    const auto levelAt = [] (float gainReduction)
    {
        const float d = ((gainReduction / -2.0f + 1.0f) - 1.0f) * 80.0f;
        return (float) std::pow (10.0, (double) (d / 20.0f));
    };

    for (const auto& k : cases)
    {
        SCOPED_TRACE (testing::Message() << (k.chainTimes ? "chain times" : "construction times")
                                         << " at " << k.rate);
        ZKVCompression c;
        if (k.chainTimes)
        {
            c.setAttack (0.01f);
            c.setRelease (0.1f);
        }
        c.Init (k.rate);

        // Far above the threshold the gain reduction rises by exactly attackStep per sample.
        c.setTreshold (0.0f);
        // A threshold of 0 and a ratio of 100 put the target far above the current reduction, so
        // each sample's rise is capped at the attack step.
        c.setRatio (100.0f);
        float expected = 0.0f, expectedInSinglePrecision = 0.0f;
        bool singlePrecisionWouldDiffer = false;

        for (int i = 0; i < 200; ++i)
        {
            c.Run (1.0f, 1.0f);
            // The sum is kept in float, one step per sample, matching the compressor's running
            // value bit for bit.
            expected = expected + k.attackStep;
            ASSERT_EQ (c.getLevel(), levelAt (expected)) << "step " << i + 1;

            expectedInSinglePrecision = expectedInSinglePrecision + k.singlePrecisionAttackStep;
            singlePrecisionWouldDiffer |= levelAt (expectedInSinglePrecision) != levelAt (expected);
        }

        if (k.singlePrecisionAttackStep != 0.0f)
        {
            const float stored = 0.01f, rate = k.rate;
            // Shows that the row's single-precision step really is the float quotient.
            EXPECT_EQ (k.singlePrecisionAttackStep, 2.6f / (stored * 10.0f * rate));
            EXPECT_TRUE (singlePrecisionWouldDiffer) << "the row cannot tell the two quotients apart";
        }

        // Far below it (threshold above every log level) it falls by exactly releaseStep.
        c.setTreshold (2.0f);
        for (int i = 0; i < 50; ++i)
        {
            // 50 release steps (at most about 0.0006) stay well below 200 attack steps (at least
            // about 0.098), so the reduction never falls to zero here.
            c.Run (1.0f, 1.0f);
            expected = expected - k.releaseStep;
        }
        EXPECT_EQ (c.getLevel(), levelAt (expected));
    }
}

TEST (ZKVCompression, KneeCurves)
{
    // For the hard knee, the reduction is (L - 0.5) * 0.8 above the threshold: 0.6 gives 0.08 and
    // 1.0 gives 0.4. The soft knee agrees with it at 0.5, 0.75 and 1.0 and bends between them.
    const struct { float logLevel, hard, soft; } cases[] = {
        { 0.5f, 0.0f, 0.0f }, { 0.6f, 0.08f, 0.038197f }, { 0.75f, 0.2f, 0.2f },
        { 0.9f, 0.32f, 0.36180f }, { 1.0f, 0.4f, 0.4f }, { 0.3f, 0.0f, 0.0f },
    };

    ZKVCompression c;
    c.setTreshold (0.5f);
    c.setRatio (0.8f);

    for (const auto& k : cases)
    {
        c.setSoftKnee (false);
        EXPECT_NEAR (c.getGainReduction (k.logLevel), k.hard, 1e-6) << "L " << k.logLevel;
        c.setSoftKnee (true);
        EXPECT_NEAR (c.getGainReduction (k.logLevel), k.soft, 5e-6) << "L " << k.logLevel;
    }

    // The soft knee still compresses at a threshold of exactly 0.99 and not above.
    c.setTreshold (0.99f);
    // These bounds pin the soft knee's top edge between thresholds 0.99 and 0.9901.
    EXPECT_GT (c.getGainReduction (1.0f), 0.0f);
    c.setTreshold (0.9901f);
    EXPECT_EQ (c.getGainReduction (1.0f), 0.0f);
}

TEST (ZKVCompression, Sinusoid)
{
    ZKVCompression c;
    // NaN, negative values and zero give 0, and 1 and above give 1. The value 0.0954915 at 0.2
    // equals (1 - cos 0.2π) / 2.
    EXPECT_EQ (c.sinusoid (std::numeric_limits<float>::quiet_NaN()), 0.0f);
    EXPECT_EQ (c.sinusoid (-0.5f), 0.0f);
    EXPECT_EQ (c.sinusoid (0.0f), 0.0f);
    EXPECT_EQ (c.sinusoid (0.5f), 0.5f);
    EXPECT_EQ (c.sinusoid (1.0f), 1.0f);
    EXPECT_EQ (c.sinusoid (7.0f), 1.0f);
    EXPECT_NEAR (c.sinusoid (0.2f), 0.0954915f, 1e-7);
}

TEST (ZKVCompression, SteadyStateCompression)
{
    // At RMS 1 the log level is 1, so the reduction is (1 - 0.5) * 0.8 = 0.4 and the gain is
    // 10^-0.8. At 0.1 the level is below threshold, so nothing is reduced.
    const struct { float rms; double gainReduction, gain; } cases[] = {
        { 1.0f,  0.4,      0.15849 },
        { 0.5f,  0.26137,  0.30010 },
        { 0.25f, 0.12274,  0.56822 },
        { 0.2f,  0.078112, 0.69787 },
        { 0.15f, 0.020576, 0.90959 },
        { 0.1f,  0.0,      1.0 },
    };

    for (const auto& k : cases)
    {
        SCOPED_TRACE (testing::Message() << "input RMS " << k.rms);
        auto c = makeChainSettings (44100.0f, 0.5f);

        float out = 0.0f;
        // Four seconds let the follower and the slew limit settle.
        for (int i = 0; i < 44100 * 4; ++i)
            out = c->Run (k.rms, k.rms);

        // Three significant digits.
        EXPECT_NEAR (gainReductionOf (c->getLevel()), k.gainReduction, 5e-4);
        EXPECT_NEAR (c->getLevel(), k.gain, k.gain * 1e-3);
        EXPECT_NEAR (out, k.gain * k.rms, k.gain * k.rms * 1e-3);
        // The active flag tracks whether any reduction is applied.
        EXPECT_EQ (c->getActive(), k.gain < 1.0);
    }
}

TEST (ZKVCompression, BelowThresholdTheGainIsExactlyUnityAndPreAndPostScale)
{
    auto c = makeChainSettings (44100.0f, 0.5f);
    for (int i = 0; i < 1000; ++i)
        c->Run (0.05f, 0.05f);

    EXPECT_EQ (c->getLevel(), 1.0f);
    EXPECT_FALSE (c->getActive());
    // At unity gain, the default pre and post of 0.5 cancel out exactly.
    EXPECT_EQ (c->Run (0.05f, 0.05f), 0.05f);

    c->setPre (1.0f);      // x2
    c->setPost (0.25f);    // x0.5
    // The expected value repeats the compressor's multiplications in its order, so the float
    // result matches exactly.
    EXPECT_EQ (c->Run (0.01f, 0.01f), ((1.0f * 0.01f * 2.0f) * 0.25f) * 2.0f);
}

TEST (ZKVCompression, InitAndSettingsKeepTheRunningState)
{
    auto c = makeChainSettings (44100.0f, 0.5f);
    for (int i = 0; i < 2000; ++i)
        c->Run (0.8f, 0.8f);

    const float level = c->getLevel();
    const float follower = c->getInRMS()->getLevel();
    ASSERT_LT (level, 1.0f);

    // A new rate and new settings leave the level and the follower where they were.
    c->Init (48000.0f);
    c->setRatio (0.8f);
    c->setAttack (0.02f);
    c->setTreshold (0.6f);
    EXPECT_EQ (c->getLevel(), level);
    EXPECT_EQ (c->getInRMS()->getLevel(), follower);
    EXPECT_TRUE (c->getActive());
}

TEST (ZKVCompression, SidechainDrivesTheDetector)
{
    auto c = makeChainSettings (44100.0f, 0.5f);
    // The second argument feeds the detector, while the first is the signal that gets scaled.
    for (int i = 0; i < 44100; ++i)
        c->Run (0.01f, 0.9f);

    // A quiet input is turned down by what the loud sidechain calls for.
    EXPECT_LT (c->Run (0.01f, 0.9f), 0.005f);
}

TEST (ZKVCompression, NewCompressorOvershootsOnTheFirstLoudSample)
{
    auto c = makeChainSettings (44100.0f, 0.5f);
    c->Run (0.2f, 0.2f);
    // After one sample of 0.2 the target is already about 0.38, against a settled reduction of
    // 0.078 for that RMS.
    const float target = c->getGainReduction (c->getInRMS()->getLogLevel());
    EXPECT_NEAR (target, 0.38f, 0.01f);
}

TEST (ZKVCompression, NaNTargetRisesByTheAttackStep)
{
    // The slew limit's argument order turns a NaN target into "rise by attackStep": the
    // jmin keeps gainReduction + attackStep, the jmax then keeps that.
    ZKVCompression c;
    c.Init (44100.0f);
    c.setTreshold (0.0f);
    // A NaN ratio makes the target NaN.
    c.setRatio (std::numeric_limits<float>::quiet_NaN());

    float expected = 0.0f;
    for (int i = 0; i < 10; ++i)
    {
        EXPECT_TRUE (std::isfinite (c.Run (0.5f, 0.5f)));
        // This is the 44.1 kHz construction-time attack step from AttackAndReleaseSteps.
        expected = expected + 0.00058956922f;
    }

    const float d = ((expected / -2.0f + 1.0f) - 1.0f) * 80.0f;
    EXPECT_EQ (c.getLevel(), (float) std::pow (10.0, (double) (d / 20.0f)));
}
