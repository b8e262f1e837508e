#pragma once

// ChainLanes on x86-64: each operator and primitive is one SSE instruction (see ChainLanes.h).
// Included through ChainLanes.h only.

#include "ChainFormulas.h"

#include <emmintrin.h>
#include <limits>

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

    //==============================================================================
    // Moving samples between the kernel's interleaved buffers and the lanes.

    /** The register a Pair lives in. */
    using Register = __m128;

    /** Two channels in the two low lanes. */
    inline Register load2 (const float* p) noexcept { return _mm_castpd_ps (_mm_load_sd (reinterpret_cast<const double*> (p))); }
    inline void store2 (float* p, Register v) noexcept { _mm_store_sd (reinterpret_cast<double*> (p), _mm_castps_pd (v)); }
    inline Register lanes (float first, float second) noexcept { return _mm_setr_ps (first, second, 0.0f, 0.0f); }

    /** Two pairs from memory side by side: low[0], low[1], high[0], high[1]. */
    inline Register load2And2 (const float* low, const float* high) noexcept
    {
        return _mm_loadh_pi (load2 (low), reinterpret_cast<const __m64*> (high));
    }

    /** The low pairs of two registers side by side: low's lanes 0 and 1, then high's. */
    inline Register lowPairs (Register low, Register high) noexcept { return _mm_movelh_ps (low, high); }

    /** Lanes 2 and 3 moved down to lanes 0 and 1 (and kept in 2 and 3). */
    inline Register highPair (Register v) noexcept { return _mm_movehl_ps (v, v); }

    inline float laneOf (Register v, int lane) noexcept
    {
        alignas (16) float f[4];
        _mm_store_ps (f, v);
        return f[lane];
    }

    /** x where it is finite, +0 where it is NaN or infinite: how a sample enters the chain.
        Every finite float keeps its bits (denormals and signed zeros included). */
    inline Register finiteOrZero (Register x) noexcept
    {
        const __m128 magnitude = _mm_and_ps (x, _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff)));
        return _mm_and_ps (x, _mm_cmple_ps (magnitude, _mm_set1_ps (std::numeric_limits<float>::max())));
    }

    /** Four samples of two channels, each finiteOrZero, interleaved into out[0..7]. */
    inline void interleaveFinite4 (const float* first, const float* second, float* out) noexcept
    {
        const __m128 a = finiteOrZero (_mm_loadu_ps (first)), b = finiteOrZero (_mm_loadu_ps (second));
        _mm_storeu_ps (out, _mm_unpacklo_ps (a, b));
        _mm_storeu_ps (out + 4, _mm_unpackhi_ps (a, b));
    }

    /** in[0..7], interleaved, back to four samples of each channel. */
    inline void deinterleave4 (const float* in, float* first, float* second) noexcept
    {
        const __m128 lo = _mm_loadu_ps (in), hi = _mm_loadu_ps (in + 4);
        _mm_storeu_ps (first, _mm_shuffle_ps (lo, hi, _MM_SHUFFLE (2, 0, 2, 0)));
        _mm_storeu_ps (second, _mm_shuffle_ps (lo, hi, _MM_SHUFFLE (3, 1, 3, 1)));
    }
} // namespace ChainLanes
