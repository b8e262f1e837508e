#pragma once

// ChainLanes on AArch64: each operator and primitive is one or two NEON instructions (see
// ChainLanes.h). Included through ChainLanes.h only.
//
// The arithmetic is a product or a sum per instruction, never a fused multiply-add: GCC
// would fuse vmulq_f32 followed by vaddq_f32 into one fmla if it were allowed to contract,
// so murvo_dsp compiles with -ffp-contract=off.

#include "ChainFormulas.h"

#include <arm_neon.h>
#include <limits>

namespace ChainLanes
{
    /** The two channels of a pair as one value, for ChainFormulas' templated steps. */
    struct Pair
    {
        float32x4_t v;

        Pair() = default;
        Pair (float32x4_t value) noexcept : v (value) {}
        explicit Pair (float both) noexcept : v (vdupq_n_f32 (both)) {}
        operator float32x4_t() const noexcept { return v; }
    };

    /** The per-lane result of a comparison: all ones where it holds. */
    struct PairMask
    {
        uint32x4_t v;
    };

    inline Pair operator+ (Pair a, Pair b) noexcept { return vaddq_f32 (a.v, b.v); }
    inline Pair operator- (Pair a, Pair b) noexcept { return vsubq_f32 (a.v, b.v); }
    inline Pair operator* (Pair a, Pair b) noexcept { return vmulq_f32 (a.v, b.v); }
    inline Pair operator/ (Pair a, Pair b) noexcept { return vdivq_f32 (a.v, b.v); }
    inline PairMask operator> (Pair a, Pair b) noexcept { return {vcgtq_f32 (a.v, b.v)}; }
    inline PairMask operator<= (Pair a, Pair b) noexcept { return {vcleq_f32 (a.v, b.v)}; }

    // NEON's fmax and fmin give NaN where either operand is NaN, and are symmetric in signed
    // zeros: jmax (a < b ? b : a) and jmin (b < a ? b : a) are a comparison and a select.
    inline Pair greaterOf (Pair a, Pair b) noexcept { return vbslq_f32 (vcltq_f32 (a.v, b.v), b.v, a.v); }
    inline Pair lesserOf (Pair a, Pair b) noexcept { return vbslq_f32 (vcltq_f32 (b.v, a.v), b.v, a.v); }
    inline Pair zeroWhere (PairMask condition, Pair v) noexcept
    {
        return vreinterpretq_f32_u32 (vbicq_u32 (vreinterpretq_u32_f32 (v.v), condition.v));
    }
    inline Pair magnitude (Pair v) noexcept
    {
        return vreinterpretq_f32_u32 (vandq_u32 (vreinterpretq_u32_f32 (v.v), vdupq_n_u32 (0x7fffffff)));
    }

    //==============================================================================
    // Moving samples between the kernel's interleaved buffers and the lanes.

    /** The register a Pair lives in. */
    using Register = float32x4_t;

    /** Two channels in the two low lanes. */
    inline Register load2 (const float* p) noexcept { return vcombine_f32 (vld1_f32 (p), vdup_n_f32 (0.0f)); }
    inline void store2 (float* p, Register v) noexcept { vst1_f32 (p, vget_low_f32 (v)); }
    inline Register lanes (float first, float second) noexcept
    {
        const float f[4] = {first, second, 0.0f, 0.0f};
        return vld1q_f32 (f);
    }

    /** Two pairs from memory side by side: low[0], low[1], high[0], high[1]. */
    inline Register load2And2 (const float* low, const float* high) noexcept { return vcombine_f32 (vld1_f32 (low), vld1_f32 (high)); }

    /** The low pairs of two registers side by side: low's lanes 0 and 1, then high's. */
    inline Register lowPairs (Register low, Register high) noexcept { return vcombine_f32 (vget_low_f32 (low), vget_low_f32 (high)); }

    /** Lanes 2 and 3 moved down to lanes 0 and 1 (and kept in 2 and 3). */
    inline Register highPair (Register v) noexcept { return vcombine_f32 (vget_high_f32 (v), vget_high_f32 (v)); }

    inline float laneOf (Register v, int lane) noexcept
    {
        float f[4];
        vst1q_f32 (f, v);
        return f[lane];
    }

    /** x where it is finite, +0 where it is NaN or infinite: how a sample enters the chain.
        Every finite float keeps its bits (denormals and signed zeros included). */
    inline Register finiteOrZero (Register x) noexcept
    {
        const uint32x4_t finite = vcleq_f32 (vabsq_f32 (x), vdupq_n_f32 (std::numeric_limits<float>::max()));
        return vreinterpretq_f32_u32 (vandq_u32 (vreinterpretq_u32_f32 (x), finite));
    }

    /** Four samples of two channels, each finiteOrZero, interleaved into out[0..7]. */
    inline void interleaveFinite4 (const float* first, const float* second, float* out) noexcept
    {
        vst2q_f32 (out, (float32x4x2_t {{finiteOrZero (vld1q_f32 (first)), finiteOrZero (vld1q_f32 (second))}}));
    }

    /** in[0..7], interleaved, back to four samples of each channel. */
    inline void deinterleave4 (const float* in, float* first, float* second) noexcept
    {
        const float32x4x2_t both = vld2q_f32 (in);
        vst1q_f32 (first, both.val[0]);
        vst1q_f32 (second, both.val[1]);
    }
} // namespace ChainLanes
