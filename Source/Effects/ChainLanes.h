#pragma once

// The fast path's lane type for ChainFormulas' templated steps: BassChainKernel runs the
// recurrences of two channels at once in the two low lanes of an SSE register. The float
// versions in ChainFormulas are the reference; every operator and primitive here is one
// SSE instruction that gives each lane the float version's result, NaN and signed zero
// included (tested lane by lane against them).

#include "ChainFormulas.h"

#include <emmintrin.h>

namespace ChainLanes
{
    /** The two channels of a pair as one value, for ChainFormulas' templated steps: each
        operator and primitive is one SSE instruction with the same result per lane as the
        float version, NaN and signed zero included. */
    struct Pair
    {
        __m128 v;

        Pair() = default;
        Pair (__m128 value) noexcept : v (value) {}
        explicit Pair (float both) noexcept : v (_mm_set1_ps (both)) {}
        operator __m128() const noexcept { return v; }
    };

    /** The per-lane result of a comparison: all ones where it holds. */
    struct PairMask
    {
        __m128 v;
    };

    inline Pair operator+ (Pair a, Pair b) noexcept { return _mm_add_ps (a.v, b.v); }
    inline Pair operator- (Pair a, Pair b) noexcept { return _mm_sub_ps (a.v, b.v); }
    inline Pair operator* (Pair a, Pair b) noexcept { return _mm_mul_ps (a.v, b.v); }
    inline Pair operator/ (Pair a, Pair b) noexcept { return _mm_div_ps (a.v, b.v); }
    inline PairMask operator> (Pair a, Pair b) noexcept { return {_mm_cmpgt_ps (a.v, b.v)}; }
    inline PairMask operator<= (Pair a, Pair b) noexcept { return {_mm_cmple_ps (a.v, b.v)}; }

    // maxps and minps give their second operand where either is NaN (and for equal values,
    // so for +0 and -0): with the operands swapped they are jmax and jmin exactly.
    inline Pair greaterOf (Pair a, Pair b) noexcept { return _mm_max_ps (b.v, a.v); }
    inline Pair lesserOf (Pair a, Pair b) noexcept { return _mm_min_ps (b.v, a.v); }
    inline Pair zeroWhere (PairMask condition, Pair v) noexcept { return _mm_andnot_ps (condition.v, v.v); }
    inline Pair magnitude (Pair v) noexcept { return _mm_and_ps (v.v, _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff))); }

} // namespace ChainLanes
