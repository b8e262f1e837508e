// The shared formulas' primitives and the fast path's two-lane type. The kernel runs
// ChainFormulas' templated steps on ChainLanes::Pair; its bit-for-bit equality with the
// units rests on each primitive (SSE on x86-64, NEON on AArch64) giving every lane exactly what the float version gives,
// including for NaN, infinities and signed zeros, where minps and maxps are not symmetric.

#include "Effects/ChainFormulas.h"
#include "Effects/ChainLanes.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
    using ChainLanes::Pair;

    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();

    /** Values where the primitives' edge behaviour shows. */
    const std::vector<float> edgeValues{0.0f, -0.0f, 1.0f, -1.0f, 0.5f, 2.0f, 1.0e-30f, -1.0e-30f, 1.0e-40f,
                                        ChainFormulas::snapToZeroLimit, -ChainFormulas::snapToZeroLimit,
                                        std::nextafter (ChainFormulas::snapToZeroLimit, 1.0f), inf, -inf, nan, -nan};

    bool sameBits (float x, float y)
    {
        return std::memcmp (&x, &y, sizeof (float)) == 0 || (std::isnan (x) && std::isnan (y));
    }

    float lane (Pair p, int i) { return ChainLanes::laneOf (p, i); }

    Pair pairOf (float first, float second) { return Pair (ChainLanes::lanes (first, second)); }

    /** Runs op on the pair (a, b) and (b, a) and on each float, and checks every lane. */
    template <typename PairOp, typename FloatOp>
    void expectSameInEachLane (const char* name, PairOp pairOp, FloatOp floatOp, float a, float b)
    {
        const Pair r = pairOp (pairOf (a, b), pairOf (b, a));
        EXPECT_TRUE (sameBits (lane (r, 0), floatOp (a, b))) << name << " (" << a << ", " << b << ")";
        EXPECT_TRUE (sameBits (lane (r, 1), floatOp (b, a))) << name << " (" << b << ", " << a << ")";
    }
} // namespace

TEST (ChainFormulas, PrimitivesAreJucesMinAndMax)
{
    for (float a : edgeValues)
        for (float b : edgeValues)
        {
            EXPECT_TRUE (sameBits (ChainFormulas::greaterOf (a, b), juce::jmax (a, b))) << a << ", " << b;
            EXPECT_TRUE (sameBits (ChainFormulas::lesserOf (a, b), juce::jmin (a, b))) << a << ", " << b;
        }
}

TEST (ChainFormulas, EveryLanePrimitiveMatchesTheFloatOne)
{
    for (float a : edgeValues)
        for (float b : edgeValues)
        {
            expectSameInEachLane ("+", [] (Pair x, Pair y) { return x + y; }, [] (float x, float y) { return x + y; }, a, b);
            expectSameInEachLane ("-", [] (Pair x, Pair y) { return x - y; }, [] (float x, float y) { return x - y; }, a, b);
            expectSameInEachLane ("*", [] (Pair x, Pair y) { return x * y; }, [] (float x, float y) { return x * y; }, a, b);
            expectSameInEachLane ("/", [] (Pair x, Pair y) { return x / y; }, [] (float x, float y) { return x / y; }, a, b);
            expectSameInEachLane ("greaterOf", [] (Pair x, Pair y) { return greaterOf (x, y); },
                                  [] (float x, float y) { return ChainFormulas::greaterOf (x, y); }, a, b);
            expectSameInEachLane ("lesserOf", [] (Pair x, Pair y) { return lesserOf (x, y); },
                                  [] (float x, float y) { return ChainFormulas::lesserOf (x, y); }, a, b);
            expectSameInEachLane ("zeroWhere (x > y)", [] (Pair x, Pair y) { return zeroWhere (x > y, y); },
                                  [] (float x, float y) { return ChainFormulas::zeroWhere (x > y, y); }, a, b);
            expectSameInEachLane ("zeroWhere (|x| <= y)", [] (Pair x, Pair y) { return zeroWhere (magnitude (x) <= y, x); },
                                  [] (float x, float y) { return ChainFormulas::zeroWhere (ChainFormulas::magnitude (x) <= y, x); }, a, b);
        }
}

TEST (ChainFormulas, TheEdgeTableCatchesAnOperandSwap)
{
    // greaterOf with its operands swapped (on x86-64 maxps in jmax's order): NaN and
    // signed-zero cases must show the difference, or the table above could not catch a
    // swapped operand in the lane type.
    int differing = 0;
    for (float a : edgeValues)
        for (float b : edgeValues)
            differing += sameBits (lane (greaterOf (Pair (b), Pair (a)), 0), juce::jmax (a, b)) ? 0 : 1;

    EXPECT_GT (differing, 0);
}

TEST (ChainFormulas, TemplatedStepsGiveTheSameSamplesOnLanes)
{
    using namespace ChainFormulas;
    juce::Random random (5);

    const auto pick = [&]
    {
        return random.nextInt (4) == 0 ? edgeValues[(size_t) random.nextInt ((int) edgeValues.size())]
                                       : (random.nextFloat() - 0.5f) * 4.0f;
    };

    const BiquadCoefficients<float> c = lowPassCoefficients (48000.0, 60.0);
    const BiquadCoefficients<Pair> cPair{Pair (c.b0), Pair (c.b1), Pair (c.b2), Pair (c.a1), Pair (c.a2)};

    for (int i = 0; i < 2000; ++i)
    {
        const float x[2] = {pick(), pick()}, y[2] = {pick(), pick()}, z[2] = {pick(), pick()}, w[2] = {pick(), pick()};
        const auto p = [] (const float* v) { return pairOf (v[0], v[1]); };

        BiquadHistory<float> h[2] = {{y[0], z[0], w[0], x[1]}, {y[1], z[1], w[1], x[0]}};
        BiquadHistory<Pair> hPair{pairOf (y[0], y[1]), pairOf (z[0], z[1]), pairOf (w[0], w[1]), pairOf (x[1], x[0])};
        const Pair biquad = biquadStep (cPair, hPair, p (x));
        const Pair rms = rmsStep (p (y), p (x), Pair (rmsCoefficient (44100.0f)), Pair (rmsFloor));
        const Pair knee = hardKneeReduction (p (x), p (y), p (z));
        const Pair slew = slewLimited (p (x), p (y), p (z), p (w));
        const Pair out = compressed (preScaled (p (x), p (y)), p (z), p (w));

        for (int l = 0; l < 2; ++l)
        {
            SCOPED_TRACE (testing::Message() << "x " << x[l] << ", y " << y[l] << ", z " << z[l] << ", w " << w[l]);
            EXPECT_TRUE (sameBits (lane (biquad, l), biquadStep (c, h[l], x[l])));
            EXPECT_TRUE (sameBits (lane (hPair.y1, l), h[l].y1) && sameBits (lane (hPair.x2, l), h[l].x2));
            EXPECT_TRUE (sameBits (lane (rms, l), rmsStep (y[l], x[l], rmsCoefficient (44100.0f), rmsFloor)));
            EXPECT_TRUE (sameBits (lane (knee, l), hardKneeReduction (x[l], y[l], z[l])));
            EXPECT_TRUE (sameBits (lane (slew, l), slewLimited (x[l], y[l], z[l], w[l])));
            EXPECT_TRUE (sameBits (lane (out, l), compressed (preScaled (x[l], y[l]), z[l], w[l])));
        }
    }
}
