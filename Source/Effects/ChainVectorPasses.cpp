#include "ChainVectorPasses.h"

#include <cmath>
// GCC 12's own AVX-512 conversion intrinsics trip its uninitialised-value warning.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>

// The SLEEF functions we call (libsleef's 1-ulp double-precision logarithm). sleef.h declares
// them only when the whole file is compiled for AVX, which this file is not: only the
// functions below that carry the matching target attribute call them.
#pragma GCC push_options
#pragma GCC target("avx2,fma,avx512f,avx512dq")
extern "C"
{
    __m256d Sleef_logd4_u10avx2 (__m256d);
    __m512d Sleef_logd8_u10avx512f (__m512d);
}
#pragma GCC pop_options

namespace ChainVectorPasses
{
namespace
{
    /** Every float level below this has a log level below 0 (e^-4 is 0.0183156...). */
    constexpr float clampedToZeroBelow = 0.0183f;

    //==============================================================================
    // The standard library, one element at a time: the chain's formulas as they stand.

    float logLevelScalar (float level) noexcept
    {
        float v = (float) std::log ((double) level);
        v = v * 0.25f + 1.0f;
        v = (v < 1.0f) ? v : 1.0f; // a NaN reads 1
        v = (0.0f < v) ? v : 0.0f;
        return v;
    }

    void levelsToLogLevelsScalar (float* levels, int count) noexcept
    {
        for (int i = 0; i < count; ++i)
            levels[i] = logLevelScalar (levels[i]);
    }

    void gainReductionsToShapedScalar (float* t, const float* a, int count,
                                       const ShaperSettings& s) noexcept
    {
        for (int i = 0; i < count; ++i)
        {
            const float d = ((t[i] / -2.0f + 1.0f) - 1.0f) * 80.0f;
            const float gain = (float) std::pow (10.0, (double) (d / 20.0f));
            const float r = ((gain * a[i]) * s.post[i & 1]) * 2.0f;
            const float k = s.curveSlope * r;
            const float curve = (float) (2.0 / (std::exp ((double) k) + 1.0) - 1.0);
            t[i] = curve * s.curveGain;
        }
    }

    //==============================================================================
    // The exponential in double precision, inline so that several vectors are in flight at
    // once: e^(hi + lo) = 2^n e^r with n = round ((hi + lo) / ln 2) and |r| <= ln 2 / 2,
    // e^r from its Taylor series to r^13 (truncation below 1e-17 relative), ln 2 split in
    // two (Cody and Waite) so that r is exact to a few ulps. The result is within about
    // 1 ulp, which rounded to single precision gives the float of the exact value but for
    // results within an ulp of a double of a rounding boundary. A NaN stays NaN.

    constexpr double log2e = 1.4426950408889634074;
    constexpr double ln2Hi = 6.93147180369123816490e-01; // 32 significant bits: n * ln2Hi is exact
    constexpr double ln2Lo = 1.90821492927058770002e-10;
    constexpr double ln10 = 2.30258509299404568402;
    constexpr double ln10Hi = (double) (float) ln10;     // 24 bits: a float times it is exact
    constexpr double ln10Lo = ln10 - ln10Hi;

    /** 1 / k! for k = 0 to 13. */
    constexpr double taylor[] = { 1.0, 1.0, 0.5, 1.0 / 6.0, 1.0 / 24.0, 1.0 / 120.0, 1.0 / 720.0, 1.0 / 5040.0,
                                  1.0 / 40320.0, 1.0 / 362880.0, 1.0 / 3628800.0, 1.0 / 39916800.0,
                                  1.0 / 479001600.0, 1.0 / 6227020800.0 };

    __attribute__ ((target ("avx2,fma"), always_inline)) inline __m256d expAvx2 (__m256d hi, __m256d lo) noexcept
    {
        // Inside the range of normal results; minpd and maxpd give back their second operand, a NaN.
        hi = _mm256_min_pd (_mm256_set1_pd (709.0), hi);
        hi = _mm256_max_pd (_mm256_set1_pd (-708.0), hi);

        const __m256d n = _mm256_round_pd (_mm256_mul_pd (hi, _mm256_set1_pd (log2e)), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
        __m256d r = _mm256_fnmadd_pd (n, _mm256_set1_pd (ln2Hi), hi);
        r = _mm256_add_pd (r, lo);
        r = _mm256_fnmadd_pd (n, _mm256_set1_pd (ln2Lo), r);

        // The Taylor polynomial by Estrin's scheme: a dependency chain of five steps, not
        // thirteen, so that the loop is not held up by its latency.
        const __m256d r2 = _mm256_mul_pd (r, r), r4 = _mm256_mul_pd (r2, r2), r8 = _mm256_mul_pd (r4, r4);
        const __m256d q0 = _mm256_fmadd_pd (_mm256_fmadd_pd (_mm256_set1_pd (taylor[3]), r, _mm256_set1_pd (taylor[2])), r2, _mm256_fmadd_pd (_mm256_set1_pd (taylor[1]), r, _mm256_set1_pd (taylor[0])));
        const __m256d q1 = _mm256_fmadd_pd (_mm256_fmadd_pd (_mm256_set1_pd (taylor[7]), r, _mm256_set1_pd (taylor[6])), r2, _mm256_fmadd_pd (_mm256_set1_pd (taylor[5]), r, _mm256_set1_pd (taylor[4])));
        const __m256d q2 = _mm256_fmadd_pd (_mm256_fmadd_pd (_mm256_set1_pd (taylor[11]), r, _mm256_set1_pd (taylor[10])), r2, _mm256_fmadd_pd (_mm256_set1_pd (taylor[9]), r, _mm256_set1_pd (taylor[8])));
        const __m256d q3 = _mm256_fmadd_pd (_mm256_set1_pd (taylor[13]), r, _mm256_set1_pd (taylor[12]));
        const __m256d p = _mm256_fmadd_pd (_mm256_fmadd_pd (q3, r4, q2), r8, _mm256_fmadd_pd (q1, r4, q0));

        // 2^n built in the exponent field: n sits in the low bits of n + 1.5 * 2^52.
        const __m256i bits = _mm256_castpd_si256 (_mm256_add_pd (n, _mm256_set1_pd (6755399441055744.0)));
        const __m256i power = _mm256_slli_epi64 (_mm256_add_epi64 (bits, _mm256_set1_epi64x (1023)), 52);
        return _mm256_mul_pd (p, _mm256_castsi256_pd (power));
    }

    __attribute__ ((target ("avx512f,avx512dq"), always_inline)) inline __m512d expAvx512 (__m512d hi, __m512d lo) noexcept
    {
        hi = _mm512_min_pd (_mm512_set1_pd (710.0), hi);
        hi = _mm512_max_pd (_mm512_set1_pd (-746.0), hi);

        const __m512d n = _mm512_roundscale_pd (_mm512_mul_pd (hi, _mm512_set1_pd (log2e)), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
        __m512d r = _mm512_fnmadd_pd (n, _mm512_set1_pd (ln2Hi), hi);
        r = _mm512_add_pd (r, lo);
        r = _mm512_fnmadd_pd (n, _mm512_set1_pd (ln2Lo), r);

        const __m512d r2 = _mm512_mul_pd (r, r), r4 = _mm512_mul_pd (r2, r2), r8 = _mm512_mul_pd (r4, r4);
        const __m512d q0 = _mm512_fmadd_pd (_mm512_fmadd_pd (_mm512_set1_pd (taylor[3]), r, _mm512_set1_pd (taylor[2])), r2, _mm512_fmadd_pd (_mm512_set1_pd (taylor[1]), r, _mm512_set1_pd (taylor[0])));
        const __m512d q1 = _mm512_fmadd_pd (_mm512_fmadd_pd (_mm512_set1_pd (taylor[7]), r, _mm512_set1_pd (taylor[6])), r2, _mm512_fmadd_pd (_mm512_set1_pd (taylor[5]), r, _mm512_set1_pd (taylor[4])));
        const __m512d q2 = _mm512_fmadd_pd (_mm512_fmadd_pd (_mm512_set1_pd (taylor[11]), r, _mm512_set1_pd (taylor[10])), r2, _mm512_fmadd_pd (_mm512_set1_pd (taylor[9]), r, _mm512_set1_pd (taylor[8])));
        const __m512d q3 = _mm512_fmadd_pd (_mm512_set1_pd (taylor[13]), r, _mm512_set1_pd (taylor[12]));
        const __m512d p = _mm512_fmadd_pd (_mm512_fmadd_pd (q3, r4, q2), r8, _mm512_fmadd_pd (q1, r4, q0));

        return _mm512_scalef_pd (p, n);
    }

    //==============================================================================
    // AVX2: eight floats, two vectors of four doubles, per step.

    __attribute__ ((target ("avx2,fma"))) void levelsToLogLevelsAvx2 (float* levels, int count) noexcept
    {
        const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps (1.0f);
        const __m256 lowLimit = _mm256_set1_ps (clampedToZeroBelow);

        for (int i = 0; i < paddedCount (count); i += 8)
        {
            const __m256 level = _mm256_loadu_ps (levels + i);

            if (_mm256_movemask_ps (_mm256_cmp_ps (level, lowLimit, _CMP_LT_OQ)) == 0xff)
            {
                _mm256_storeu_ps (levels + i, zero);
                continue;
            }

            if (_mm256_movemask_ps (_mm256_cmp_ps (level, one, _CMP_GE_OQ)) == 0xff)
            {
                _mm256_storeu_ps (levels + i, one);
                continue;
            }

            const __m128 lo = _mm256_cvtpd_ps (Sleef_logd4_u10avx2 (_mm256_cvtps_pd (_mm256_castps256_ps128 (level))));
            const __m128 hi = _mm256_cvtpd_ps (Sleef_logd4_u10avx2 (_mm256_cvtps_pd (_mm256_extractf128_ps (level, 1))));
            __m256 v = _mm256_set_m128 (hi, lo);
            v = _mm256_add_ps (_mm256_mul_ps (v, _mm256_set1_ps (0.25f)), one);
            v = _mm256_blendv_ps (one, v, _mm256_cmp_ps (v, one, _CMP_LT_OQ));
            v = _mm256_blendv_ps (zero, v, _mm256_cmp_ps (zero, v, _CMP_LT_OQ));
            _mm256_storeu_ps (levels + i, v);
        }
    }

    __attribute__ ((target ("avx2,fma"))) void gainReductionsToShapedAvx2 (float* t, const float* a, int count,
                                                                          const ShaperSettings& s) noexcept
    {
        const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps (1.0f);
        const __m256 post = _mm256_setr_ps (s.post[0], s.post[1], s.post[0], s.post[1],
                                            s.post[0], s.post[1], s.post[0], s.post[1]);
        const __m256 slope = _mm256_set1_ps (s.curveSlope), curveGain = _mm256_set1_ps (s.curveGain);
        const __m256d oneD = _mm256_set1_pd (1.0), twoD = _mm256_set1_pd (2.0);

        for (int i = 0; i < paddedCount (count); i += 8)
        {
            const __m256 reduction = _mm256_loadu_ps (t + i);
            const __m256 d = _mm256_mul_ps (_mm256_sub_ps (_mm256_add_ps (_mm256_mul_ps (reduction, _mm256_set1_ps (-0.5f)), one), one),
                                            _mm256_set1_ps (80.0f));
            const __m256 unity = _mm256_cmp_ps (d, zero, _CMP_EQ_OQ);
            __m256 gain = one;

            if (_mm256_movemask_ps (unity) != 0xff)
            {
                const __m256 y = _mm256_div_ps (d, _mm256_set1_ps (20.0f));
                // 10^y = e^(y ln 10), the product split so that its larger part is exact.
                const __m256d yLo = _mm256_cvtps_pd (_mm256_castps256_ps128 (y));
                const __m256d yHi = _mm256_cvtps_pd (_mm256_extractf128_ps (y, 1));
                const __m128 lo = _mm256_cvtpd_ps (expAvx2 (_mm256_mul_pd (yLo, _mm256_set1_pd (ln10Hi)), _mm256_mul_pd (yLo, _mm256_set1_pd (ln10Lo))));
                const __m128 hi = _mm256_cvtpd_ps (expAvx2 (_mm256_mul_pd (yHi, _mm256_set1_pd (ln10Hi)), _mm256_mul_pd (yHi, _mm256_set1_pd (ln10Lo))));
                gain = _mm256_blendv_ps (_mm256_set_m128 (hi, lo), one, unity);
            }

            const __m256 r = _mm256_mul_ps (_mm256_mul_ps (_mm256_mul_ps (gain, _mm256_loadu_ps (a + i)), post), _mm256_set1_ps (2.0f));
            _mm256_storeu_ps (t + i, _mm256_mul_ps (slope, r));
        }

        // Then the curve, in a loop of its own: each loop's steps are independent from one
        // group to the next, so the processor overlaps them.
        for (int i = 0; i < paddedCount (count); i += 8)
        {
            const __m256 k = _mm256_loadu_ps (t + i);
            const __m256 flat = _mm256_cmp_ps (k, zero, _CMP_EQ_OQ);
            __m256 curve = zero;

            if (_mm256_movemask_ps (flat) != 0xff)
            {
                const __m256d eLo = expAvx2 (_mm256_cvtps_pd (_mm256_castps256_ps128 (k)), _mm256_setzero_pd());
                const __m256d eHi = expAvx2 (_mm256_cvtps_pd (_mm256_extractf128_ps (k, 1)), _mm256_setzero_pd());
                const __m128 lo = _mm256_cvtpd_ps (_mm256_sub_pd (_mm256_div_pd (twoD, _mm256_add_pd (eLo, oneD)), oneD));
                const __m128 hi = _mm256_cvtpd_ps (_mm256_sub_pd (_mm256_div_pd (twoD, _mm256_add_pd (eHi, oneD)), oneD));
                curve = _mm256_blendv_ps (_mm256_set_m128 (hi, lo), zero, flat);
            }

            _mm256_storeu_ps (t + i, _mm256_mul_ps (curve, curveGain));
        }
    }

    //==============================================================================
    // AVX-512: sixteen floats, two vectors of eight doubles, per step.

    __attribute__ ((target ("avx512f,avx512dq"))) void levelsToLogLevelsAvx512 (float* levels, int count) noexcept
    {
        const __m512 zero = _mm512_setzero_ps(), one = _mm512_set1_ps (1.0f);
        const __m512 lowLimit = _mm512_set1_ps (clampedToZeroBelow);

        for (int i = 0; i < paddedCount (count); i += 16)
        {
            const __m512 level = _mm512_loadu_ps (levels + i);

            if (_mm512_cmp_ps_mask (level, lowLimit, _CMP_LT_OQ) == 0xffff)
            {
                _mm512_storeu_ps (levels + i, zero);
                continue;
            }

            if (_mm512_cmp_ps_mask (level, one, _CMP_GE_OQ) == 0xffff)
            {
                _mm512_storeu_ps (levels + i, one);
                continue;
            }

            const __m256 lo = _mm512_cvtpd_ps (Sleef_logd8_u10avx512f (_mm512_cvtps_pd (_mm512_castps512_ps256 (level))));
            const __m256 hi = _mm512_cvtpd_ps (Sleef_logd8_u10avx512f (_mm512_cvtps_pd (_mm512_extractf32x8_ps (level, 1))));
            __m512 v = _mm512_insertf32x8 (_mm512_castps256_ps512 (lo), hi, 1);
            v = _mm512_add_ps (_mm512_mul_ps (v, _mm512_set1_ps (0.25f)), one);
            v = _mm512_mask_blend_ps (_mm512_cmp_ps_mask (v, one, _CMP_LT_OQ), one, v);
            v = _mm512_mask_blend_ps (_mm512_cmp_ps_mask (zero, v, _CMP_LT_OQ), zero, v);
            _mm512_storeu_ps (levels + i, v);
        }
    }

    __attribute__ ((target ("avx512f,avx512dq"))) void gainReductionsToShapedAvx512 (float* t, const float* a, int count,
                                                                                    const ShaperSettings& s) noexcept
    {
        const __m512 zero = _mm512_setzero_ps(), one = _mm512_set1_ps (1.0f);
        const __m512 post = _mm512_setr_ps (s.post[0], s.post[1], s.post[0], s.post[1],
                                            s.post[0], s.post[1], s.post[0], s.post[1],
                                            s.post[0], s.post[1], s.post[0], s.post[1],
                                            s.post[0], s.post[1], s.post[0], s.post[1]);
        const __m512 slope = _mm512_set1_ps (s.curveSlope), curveGain = _mm512_set1_ps (s.curveGain);
        const __m512d oneD = _mm512_set1_pd (1.0), twoD = _mm512_set1_pd (2.0);

        for (int i = 0; i < paddedCount (count); i += 16)
        {
            const __m512 reduction = _mm512_loadu_ps (t + i);
            const __m512 d = _mm512_mul_ps (_mm512_sub_ps (_mm512_add_ps (_mm512_mul_ps (reduction, _mm512_set1_ps (-0.5f)), one), one),
                                            _mm512_set1_ps (80.0f));
            const __mmask16 unity = _mm512_cmp_ps_mask (d, zero, _CMP_EQ_OQ);
            __m512 gain = one;

            if (unity != 0xffff)
            {
                const __m512 y = _mm512_div_ps (d, _mm512_set1_ps (20.0f));
                const __m512d yLo = _mm512_cvtps_pd (_mm512_castps512_ps256 (y));
                const __m512d yHi = _mm512_cvtps_pd (_mm512_extractf32x8_ps (y, 1));
                const __m256 lo = _mm512_cvtpd_ps (expAvx512 (_mm512_mul_pd (yLo, _mm512_set1_pd (ln10Hi)), _mm512_mul_pd (yLo, _mm512_set1_pd (ln10Lo))));
                const __m256 hi = _mm512_cvtpd_ps (expAvx512 (_mm512_mul_pd (yHi, _mm512_set1_pd (ln10Hi)), _mm512_mul_pd (yHi, _mm512_set1_pd (ln10Lo))));
                gain = _mm512_mask_blend_ps (unity, _mm512_insertf32x8 (_mm512_castps256_ps512 (lo), hi, 1), one);
            }

            const __m512 r = _mm512_mul_ps (_mm512_mul_ps (_mm512_mul_ps (gain, _mm512_loadu_ps (a + i)), post), _mm512_set1_ps (2.0f));
            _mm512_storeu_ps (t + i, _mm512_mul_ps (slope, r));
        }

        // Then the curve, in a loop of its own: each loop's steps are independent from one
        // group to the next, so the processor overlaps them.
        for (int i = 0; i < paddedCount (count); i += 16)
        {
            const __m512 k = _mm512_loadu_ps (t + i);
            const __mmask16 flat = _mm512_cmp_ps_mask (k, zero, _CMP_EQ_OQ);
            __m512 curve = zero;

            if (flat != 0xffff)
            {
                const __m512d eLo = expAvx512 (_mm512_cvtps_pd (_mm512_castps512_ps256 (k)), _mm512_setzero_pd());
                const __m512d eHi = expAvx512 (_mm512_cvtps_pd (_mm512_extractf32x8_ps (k, 1)), _mm512_setzero_pd());
                const __m256 lo = _mm512_cvtpd_ps (_mm512_sub_pd (_mm512_div_pd (twoD, _mm512_add_pd (eLo, oneD)), oneD));
                const __m256 hi = _mm512_cvtpd_ps (_mm512_sub_pd (_mm512_div_pd (twoD, _mm512_add_pd (eHi, oneD)), oneD));
                curve = _mm512_mask_blend_ps (flat, _mm512_insertf32x8 (_mm512_castps256_ps512 (lo), hi, 1), zero);
            }

            _mm512_storeu_ps (t + i, _mm512_mul_ps (curve, curveGain));
        }
    }

    //==============================================================================
    struct Implementation
    {
        void (*levelsToLogLevels) (float*, int) noexcept;
        void (*gainReductionsToShaped) (float*, const float*, int, const ShaperSettings&) noexcept;
        const char* name;
    };

    Implementation chooseImplementation() noexcept
    {
        __builtin_cpu_init();

        if (__builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512dq"))
            return { levelsToLogLevelsAvx512, gainReductionsToShapedAvx512, "AVX-512" };

        if (__builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma"))
            return { levelsToLogLevelsAvx2, gainReductionsToShapedAvx2, "AVX2" };

        return { levelsToLogLevelsScalar, gainReductionsToShapedScalar, "scalar" };
    }

    // Chosen once, at load time, before any audio thread runs.
    const Implementation implementation = chooseImplementation();
} // namespace

//==============================================================================
void levelsToLogLevels (float* levels, int count) noexcept
{
    implementation.levelsToLogLevels (levels, count);
}

void gainReductionsToShaped (float* gainReductions, const float* scaledInput, int count,
                             const ShaperSettings& settings) noexcept
{
    implementation.gainReductionsToShaped (gainReductions, scaledInput, count, settings);
}

const char* getInstructionSetName() noexcept
{
    return implementation.name;
}
} // namespace ChainVectorPasses
