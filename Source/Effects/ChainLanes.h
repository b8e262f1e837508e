#pragma once

// The fast path's lane type for ChainFormulas' templated steps: BassChainKernel runs the
// recurrences of two channels at once in the two low lanes of a 4-float register (SSE on
// x86-64, NEON on AArch64). The float versions in ChainFormulas are the reference: every
// operator and primitive gives each lane the float version's result, NaN and signed zero
// included (tested lane by lane against them). Each architecture has a file of its own with
// the same names:
//
//   Pair, PairMask          a two-channel value and a per-lane comparison result
//   + - * / > <=            one instruction each
//   greaterOf, lesserOf     jmax and jmin exactly, NaN and signed zeros included
//   zeroWhere, magnitude
//   Register, load2, store2, lanes, load2And2, lowPairs, highPair, laneOf, finiteOrZero,
//   interleaveFinite4, deinterleave4     moving samples in and out of the lanes

#if defined(__aarch64__)
    #include "ChainLanesNeon.h"
#elif defined(__x86_64__) || defined(_M_X64)
    #include "ChainLanesSse2.h"
#else
    #error "The chain's lanes exist for x86-64 (SSE2) and AArch64 (NEON) only"
#endif
