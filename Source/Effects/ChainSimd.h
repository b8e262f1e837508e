#pragma once

// The chain's stateless steps for one group of 16 floats (8 stereo samples, interleaved),
// once for each instruction set: on x86-64 AVX-512, AVX2 and SSE2 (ChainSimdX86.h), on
// AArch64 NEON (ChainSimdNeon.h), and everywhere plain C++ (ChainSimdPortable.h), each with
// the same names (Constants, logLevels, shape, numParts, vectorPart). Private to the Effects folder:
// ChainVectorPasses loops them over arrays, BassChainKernel interleaves them with its
// recurrences. Each set's functions carry its target attribute; a caller compiled for the
// same set (the kernel's pipeline is flattened) gets them inline, without a call. Every set
// gives the same floats; the plain C++ path and NEON the same doubles as SSE2 as well, a
// product and a sum wherever SSE2 has them (no fused multiply-add).
//
// This is fast-path code. The reference is ChainFormulas (logLevelOf, gainForReduction,
// compressed, curveOf): every set's steps mirror those functions operation for operation:
// single precision where they are single, double where they are double. The logarithm and
// the exponential are our own (in each set's file), not the C library's, on every set: within 2 ulps of
// the exact result (tested against the standard library's), and the same on every system.
// Rounded to single precision, both give the float of the exact result but for results
// within a double's ulp of a rounding boundary between floats.

#include "ChainFormulas.h"
#include "ChainVectorPasses.h"

#include <cmath>
#include <limits>

namespace ChainSimd
{
    /** Every float level below this has a log level below 0 (e^-4 is 0.0183156...). */
    constexpr float clampedToZeroBelow = ChainFormulas::logLevelIsZeroBelow;

    //==============================================================================
    // The exponential in double precision: e^(hi + lo) = 2^n e^r with n = round ((hi + lo) / ln 2)
    // and |r| <= ln 2 / 2, e^r from its Taylor series to r^13 (truncation below 1e-17
    // relative) by Estrin's scheme (a dependency chain of five steps, not thirteen), ln 2
    // split in two (Cody and Waite) so that r is exact to a few ulps. A NaN stays NaN.
    // The series' leading 1 is added last, to the sum of all the other terms: for tiny r
    // (n = 0, r = the argument) 1 + r alone can fall exactly halfway between two doubles,
    // and only r^2 / 2 decides which way e^r rounds. Adding 1 to r first would round that
    // tie to even, one ulp away from the correctly rounded result half of the time.

    constexpr double log2e = 1.4426950408889634074;
    constexpr double ln2Hi = 6.93147180369123816490e-01; // 32 significant bits: n * ln2Hi is exact
    constexpr double ln2Lo = 1.90821492927058770002e-10;
    constexpr double ln10 = 2.30258509299404568402;
    constexpr double ln10Hi = (double) (float) ln10; // 24 bits: a float times it is exact
    constexpr double ln10Lo = ln10 - ln10Hi;

    /** 1 / k! for k = 0 to 13. */
    constexpr double taylor[] = {1.0, 1.0, 0.5, 1.0 / 6.0, 1.0 / 24.0, 1.0 / 120.0, 1.0 / 720.0, 1.0 / 5040.0,
                                 1.0 / 40320.0, 1.0 / 362880.0, 1.0 / 3628800.0, 1.0 / 39916800.0,
                                 1.0 / 479001600.0, 1.0 / 6227020800.0};
} // namespace ChainSimd

#include "ChainSimdPortable.h"

#if defined(__aarch64__)
    #include "ChainSimdNeon.h"
#else
    #include "ChainSimdX86.h"
#endif
