// The block kernel's per-sample work, on every implementation this processor has, makes no
// call to the C library's log, exp or pow: those are MinGW-w64's on Windows and glibc's on
// Linux, which differ several times over in speed and may differ in the last bit. The
// guard is shown to see the calls that ChainFormulas' reference functions make.

#include "Effects/BassChainKernel.h"
#include "Effects/ChainFormulas.h"
#include "MathCallGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using murvo::test::MathCallGuard;

namespace
{
    /** Keeps the compiler from computing the reference functions' results at compile time. */
    volatile float opaque = 0.37f;
} // namespace

TEST (MathCallGuard, SeesTheReferenceFormulasCalls)
{
    const float x = opaque;
    {
        const MathCallGuard guard;
        opaque = ChainFormulas::logLevelOf (x);
        EXPECT_EQ (guard.getNumCalls(), 1u) << "log";
    }
    {
        const MathCallGuard guard;
        opaque = ChainFormulas::gainForReduction (x);
        EXPECT_EQ (guard.getNumCalls(), 1u) << "pow";
    }
    {
        const MathCallGuard guard;
        opaque = ChainFormulas::curveOf (x);
        EXPECT_EQ (guard.getNumCalls(), 1u) << "exp";
    }
    {
        const MathCallGuard guard;
        opaque = std::exp (x) + std::log (x) + std::pow (x, x); // the float versions
        EXPECT_EQ (guard.getNumCalls(), 3u) << "expf, logf, powf";
    }
}

TEST (BassChainKernel, NoImplementationCallsTheCLibrarysLogExpOrPow)
{
    using ChainVectorPasses::InstructionSet;
    constexpr double rate = 48000.0;
    constexpr int length = 512;

    for (auto set : { InstructionSet::scalar, InstructionSet::avx2, InstructionSet::avx512, InstructionSet::neon })
    {
        if (set > ChainVectorPasses::getBestInstructionSet())
            continue;

        SCOPED_TRACE (ChainVectorPasses::getName (set));

        // Two channels set up as the chain sets them (hard knee); their setup computes
        // coefficients with the C library, outside the guard.
        BiquadFilter lowPass[2], highPass[2];
        ZKVCompression compressor[2];
        BassChainKernel::Units units[2];

        for (int c = 0; c < 2; ++c)
        {
            lowPass[c].makeLowPass (rate, 60.0);
            highPass[c].makeHighPass (rate, 150.0);
            compressor[c].Init ((float) rate);
            compressor[c].setAttack (ChainFormulas::mappedAttack);
            compressor[c].setRelease (ChainFormulas::mappedRelease);
            compressor[c].setTreshold (ChainFormulas::thresholdFor (0.5f));
            compressor[c].setRatio (ChainFormulas::mappedRatio);
            units[c] = { &lowPass[c], &highPass[c], &compressor[c] };
        }

        BassChainKernel kernel;
        kernel.setInstructionSet (set);
        kernel.prepare (length);
        const BassChainKernel::Curve curve { 0.5f, 0.7f };

        std::vector<float> left (length), right (length);
        std::size_t calls = 0;

        // A loud bass tone: the compressor works, so the logarithm, the power and the
        // exponential all run.
        for (int piece = 0; piece < 20; ++piece)
        {
            for (int k = 0; k < length; ++k)
            {
                const double t = (double) (piece * length + k) / rate;
                left[(size_t) k] = (float) (0.9 * std::sin (2.0 * 3.141592653589793 * 45.0 * t));
                right[(size_t) k] = -left[(size_t) k];
            }

            const MathCallGuard guard;
            kernel.process (left.data(), units[0], right.data(), &units[1], length, curve);
            calls += guard.getNumCalls();
        }

        EXPECT_EQ (calls, 0u);
        EXPECT_LT (compressor[0].getLevel(), 0.9f) << "the compressor should be working";
    }
}
