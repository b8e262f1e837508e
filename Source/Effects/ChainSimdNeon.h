#pragma once

// ChainSimd's steps on AArch64: NEON, which every AArch64 processor has. Included through
// ChainSimd.h only.

#include <arm_neon.h>

namespace ChainSimd
{
    //==============================================================================
    /** NEON: four floats and two doubles per step, the same arithmetic as Sse2, instruction
        for instruction. Each of Sse2's products and sums is one here, never a fused
        multiply-add (vfma): a fused step rounds once where Sse2 rounds twice, and the
        AArch64 build must give the x86-64 build's bytes. GCC itself would fuse vmulq and
        vaddq if it were allowed to contract, hence -ffp-contract=off on murvo_dsp. */
    struct Neon
    {
        struct Constants
        {
            explicit Constants (const ChainVectorPasses::ShaperSettings& s) noexcept
            {
                const float p[4] = {s.post[0], s.post[1], s.post[0], s.post[1]};
                post = vld1q_f32 (p);
                slope = vdupq_n_f32 (s.curveSlope);
                gain = vdupq_n_f32 (s.curveGain);
            }

            float32x4_t post, slope, gain;
        };

        static inline float64x2_t splat (double x) noexcept { return vdupq_n_f64 (x); }

        /** Sse2's minpd and maxpd: the first operand where the comparison holds, else the
            second (so a NaN second operand stays). */
        static inline float64x2_t minLikeSse (float64x2_t a, float64x2_t b) noexcept { return vbslq_f64 (vcltq_f64 (a, b), a, b); }
        static inline float64x2_t maxLikeSse (float64x2_t a, float64x2_t b) noexcept { return vbslq_f64 (vcgtq_f64 (a, b), a, b); }

        /** Whether every lane of a mask is set, or none. */
        static inline bool all (uint32x4_t mask) noexcept { return vminvq_u32 (mask) != 0; }

        /** e^(hi + lo), as Sse2::exp. */
        static inline float64x2_t exp (float64x2_t hi, float64x2_t lo) noexcept
        {
            hi = minLikeSse (splat (709.0), hi); // a NaN stays
            hi = maxLikeSse (splat (-708.0), hi);

            const float64x2_t shifter = splat (6755399441055744.0);
            const float64x2_t shifted = vaddq_f64 (vmulq_f64 (hi, splat (log2e)), shifter);
            const float64x2_t n = vsubq_f64 (shifted, shifter);
            float64x2_t r = vsubq_f64 (hi, vmulq_f64 (n, splat (ln2Hi))); // the product is exact
            r = vaddq_f64 (r, lo);
            r = vsubq_f64 (r, vmulq_f64 (n, splat (ln2Lo)));

            const auto c = [] (int k) { return splat (taylor[k]); };
            const auto linear = [r, &c] (int k) { return vaddq_f64 (vmulq_f64 (c (k + 1), r), c (k)); };
            const float64x2_t r2 = vmulq_f64 (r, r), r4 = vmulq_f64 (r2, r2), r8 = vmulq_f64 (r4, r4);
            const float64x2_t q0 = vaddq_f64 (vmulq_f64 (linear (2), r2), r);
            const float64x2_t q1 = vaddq_f64 (vmulq_f64 (linear (6), r2), linear (4));
            const float64x2_t q2 = vaddq_f64 (vmulq_f64 (linear (10), r2), linear (8));
            const float64x2_t q3 = linear (12);
            const float64x2_t p = vaddq_f64 (c (0), vaddq_f64 (vmulq_f64 (vaddq_f64 (vmulq_f64 (q3, r4), q2), r8),
                                                               vaddq_f64 (vmulq_f64 (q1, r4), q0)));

            const int64x2_t power = vshlq_n_s64 (vaddq_s64 (vreinterpretq_s64_f64 (shifted), vdupq_n_s64 (1023)), 52);
            return vmulq_f64 (p, vreinterpretq_f64_s64 (power));
        }

        /** The natural logarithm, as Sse2::log. */
        static inline float64x2_t log (float64x2_t x) noexcept
        {
            const float64x2_t one = splat (1.0), twoTo52 = splat (4503599627370496.0);
            const uint64x2_t bits = vreinterpretq_u64_f64 (x);

            // m in [1, 2) from the mantissa bits; e from the exponent bits, through 2^52 + e.
            float64x2_t m = vreinterpretq_f64_u64 (vorrq_u64 (vandq_u64 (bits, vdupq_n_u64 (0x000fffffffffffff)), vreinterpretq_u64_f64 (one)));
            float64x2_t e = vsubq_f64 (vreinterpretq_f64_u64 (vorrq_u64 (vshrq_n_u64 (bits, 52), vreinterpretq_u64_f64 (twoTo52))),
                                       vaddq_f64 (twoTo52, splat (1023.0)));
            const uint64x2_t upper = vcgtq_f64 (m, splat (1.4142135623730951));
            m = vbslq_f64 (upper, vmulq_f64 (m, splat (0.5)), m);
            e = vbslq_f64 (upper, vaddq_f64 (e, one), e);

            const float64x2_t f = vsubq_f64 (m, one);
            const float64x2_t s = vdivq_f64 (f, vaddq_f64 (splat (2.0), f));
            const float64x2_t z = vmulq_f64 (s, s);

            const auto linear = [z] (double c1, double c0) { return vaddq_f64 (vmulq_f64 (splat (c1), z), splat (c0)); };
            const float64x2_t z2 = vmulq_f64 (z, z), z4 = vmulq_f64 (z2, z2), z8 = vmulq_f64 (z4, z4);
            const float64x2_t p0 = vaddq_f64 (vmulq_f64 (linear (2.0 / 9, 2.0 / 7), z2), linear (2.0 / 5, 2.0 / 3));
            const float64x2_t p1 = vaddq_f64 (vmulq_f64 (linear (2.0 / 17, 2.0 / 15), z2), linear (2.0 / 13, 2.0 / 11));
            const float64x2_t p2 = vaddq_f64 (vmulq_f64 (splat (2.0 / 23), z2), linear (2.0 / 21, 2.0 / 19));
            const float64x2_t r = vmulq_f64 (z, vaddq_f64 (vmulq_f64 (p2, z8), vaddq_f64 (vmulq_f64 (p1, z4), p0)));

            const float64x2_t low = vsubq_f64 (vmulq_f64 (s, vsubq_f64 (f, r)), vmulq_f64 (e, splat (ln2Lo)));
            float64x2_t result = vaddq_f64 (vmulq_f64 (e, splat (ln2Hi)), vsubq_f64 (f, low));

            const float64x2_t zero = splat (0.0), inf = splat (std::numeric_limits<double>::infinity());
            result = vbslq_f64 (vcgeq_f64 (x, zero), result, splat (std::numeric_limits<double>::quiet_NaN()));
            result = vbslq_f64 (vceqq_f64 (x, zero), vsubq_f64 (zero, inf), result);
            return vbslq_f64 (vceqq_f64 (x, inf), inf, result);
        }

        /** Four floats through a function of two doubles. */
        template <typename Function>
        static inline float32x4_t inDoubles (float32x4_t v, Function function) noexcept
        {
            const float32x2_t lo = vcvt_f32_f64 (function (vcvt_f64_f32 (vget_low_f32 (v))));
            const float32x2_t hi = vcvt_f32_f64 (function (vcvt_high_f64_f32 (v)));
            return vcombine_f32 (lo, hi);
        }

        /** ChainFormulas::logLevelOf for four levels, in place, as Sse2::logLevels4. */
        static inline void logLevels4 (float* levels) noexcept
        {
            const float32x4_t zero = vdupq_n_f32 (0.0f), one = vdupq_n_f32 (1.0f);
            const float32x4_t level = vld1q_f32 (levels);

            // Where the clamp fixes the answer, the logarithm is skipped (a negative level's
            // NaN logarithm reads 1, so only levels from 0 up count as low).
            const uint32x4_t low = vandq_u32 (vcltq_f32 (level, vdupq_n_f32 (clampedToZeroBelow)), vcgeq_f32 (level, zero));

            if (all (low))
            {
                vst1q_f32 (levels, zero);
                return;
            }

            if (all (vcgeq_f32 (level, one)))
            {
                vst1q_f32 (levels, one);
                return;
            }

            float32x4_t v = inDoubles (level, [] (float64x2_t x) { return log (x); });
            v = vaddq_f32 (vmulq_f32 (v, vdupq_n_f32 (0.25f)), one);
            v = vbslq_f32 (vcltq_f32 (v, one), v, one); // a NaN reads 1
            v = vbslq_f32 (vcltq_f32 (zero, v), v, zero);
            vst1q_f32 (levels, v);
        }

        static inline void logLevels (float* levels) noexcept
        {
            for (int i = 0; i < 16; i += 4)
                logLevels4 (levels + i);
        }

        /** Gain reduction to the curve's argument k, in place, as Sse2::gain4. */
        static inline void gain4 (float* t, const float* a, const Constants& c) noexcept
        {
            const float32x4_t zero = vdupq_n_f32 (0.0f), one = vdupq_n_f32 (1.0f);
            const float32x4_t d = vmulq_f32 (vsubq_f32 (vaddq_f32 (vmulq_f32 (vld1q_f32 (t), vdupq_n_f32 (-0.5f)), one), one),
                                             vdupq_n_f32 (80.0f));
            const uint32x4_t unity = vceqq_f32 (d, zero);
            float32x4_t gain = one;

            if (! all (unity))
            {
                // 10^y = e^(y ln 10), the product split so that its larger part is exact.
                const float32x4_t y = vdivq_f32 (d, vdupq_n_f32 (20.0f));
                const auto powerOfTen = [] (float64x2_t yd) { return exp (vmulq_f64 (yd, splat (ln10Hi)), vmulq_f64 (yd, splat (ln10Lo))); };
                gain = vbslq_f32 (unity, one, inDoubles (y, powerOfTen));
            }

            const float32x4_t r = vmulq_f32 (vmulq_f32 (vmulq_f32 (gain, vld1q_f32 (a)), c.post), vdupq_n_f32 (2.0f));
            vst1q_f32 (t, vmulq_f32 (c.slope, r));
        }

        /** The curve's argument k to the shaped sample, in place, as Sse2::curve4. */
        static inline void curve4 (float* t, const Constants& c) noexcept
        {
            const float32x4_t zero = vdupq_n_f32 (0.0f);
            const float32x4_t k = vld1q_f32 (t);
            const uint32x4_t flat = vceqq_f32 (k, zero);
            float32x4_t curve = zero;

            if (! all (flat))
            {
                const auto curveOf = [] (float64x2_t kd)
                {
                    const float64x2_t oneD = splat (1.0);
                    return vsubq_f64 (vdivq_f64 (splat (2.0), vaddq_f64 (exp (kd, splat (0.0)), oneD)), oneD);
                };
                curve = vbslq_f32 (flat, zero, inDoubles (k, curveOf));
            }

            vst1q_f32 (t, vmulq_f32 (curve, c.gain));
        }

        static inline void shape (float* t, const float* a, const Constants& c) noexcept
        {
            for (int i = 0; i < 16; i += 4)
                gain4 (t + i, a + i, c);

            for (int i = 0; i < 16; i += 4)
                curve4 (t + i, c);
        }

        /** The vector work is not split in parts (see Avx2::vectorPart). */
        static constexpr int numParts = 0;

        template <int part>
        static void vectorPart (float*, float*, const float*, const Constants&) noexcept {}
    };
} // namespace ChainSimd
