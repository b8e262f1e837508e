#pragma once

// ChainSimd's steps on x86-64: SSE2 (the plain path there), AVX2 and AVX-512. Included
// through ChainSimd.h only.

// GCC 12's own AVX-512 intrinsics trip its uninitialised-value warnings.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

namespace ChainSimd
{
    //==============================================================================
    /** The plain path, for processors without AVX2: SSE2, which every x86-64 processor
        has, four floats and two doubles per step. The same arithmetic as Avx2, lane for
        lane, with each fused multiply-add there a product and a sum here. It does not call
        the C library's log, exp and pow: those differ from one C library to the next in
        speed (MinGW-w64's are several times slower than glibc's) and may differ in the
        last bit, and the Linux and Windows builds must give the same output. */
    struct Sse2
    {
        struct Constants
        {
            explicit Constants (const ChainVectorPasses::ShaperSettings& s)
                : post (_mm_setr_ps (s.post[0], s.post[1], s.post[0], s.post[1])),
                  slope (_mm_set1_ps (s.curveSlope)),
                  gain (_mm_set1_ps (s.curveGain))
            {
            }

            __m128 post, slope, gain;
        };

        /** a where the mask is set, b elsewhere (SSE2 has no blend). */
        static inline __m128d select (__m128d mask, __m128d a, __m128d b) noexcept
        {
            return _mm_or_pd (_mm_and_pd (mask, a), _mm_andnot_pd (mask, b));
        }

        static inline __m128 select (__m128 mask, __m128 a, __m128 b) noexcept
        {
            return _mm_or_ps (_mm_and_ps (mask, a), _mm_andnot_ps (mask, b));
        }

        /** e^(hi + lo), as Avx2::exp. n is rounded to the nearest integer (ties to even)
            by adding and taking away 1.5 * 2^52, which is what roundpd does, and 2^n is
            built from the low bits of that sum. */
        static inline __m128d exp (__m128d hi, __m128d lo) noexcept
        {
            hi = _mm_min_pd (_mm_set1_pd (709.0), hi); // a NaN stays
            hi = _mm_max_pd (_mm_set1_pd (-708.0), hi);

            const __m128d shifter = _mm_set1_pd (6755399441055744.0);
            const __m128d shifted = _mm_add_pd (_mm_mul_pd (hi, _mm_set1_pd (log2e)), shifter);
            const __m128d n = _mm_sub_pd (shifted, shifter);
            __m128d r = _mm_sub_pd (hi, _mm_mul_pd (n, _mm_set1_pd (ln2Hi))); // the product is exact
            r = _mm_add_pd (r, lo);
            r = _mm_sub_pd (r, _mm_mul_pd (n, _mm_set1_pd (ln2Lo)));

            const auto c = [] (int k) { return _mm_set1_pd (taylor[k]); };
            const auto linear = [r, &c] (int k) { return _mm_add_pd (_mm_mul_pd (c (k + 1), r), c (k)); };
            const __m128d r2 = _mm_mul_pd (r, r), r4 = _mm_mul_pd (r2, r2), r8 = _mm_mul_pd (r4, r4);
            const __m128d q0 = _mm_add_pd (_mm_mul_pd (linear (2), r2), r);
            const __m128d q1 = _mm_add_pd (_mm_mul_pd (linear (6), r2), linear (4));
            const __m128d q2 = _mm_add_pd (_mm_mul_pd (linear (10), r2), linear (8));
            const __m128d q3 = linear (12);
            const __m128d p = _mm_add_pd (c (0), _mm_add_pd (_mm_mul_pd (_mm_add_pd (_mm_mul_pd (q3, r4), q2), r8),
                                                             _mm_add_pd (_mm_mul_pd (q1, r4), q0)));

            const __m128i power = _mm_slli_epi64 (_mm_add_epi64 (_mm_castpd_si128 (shifted), _mm_set1_epi64x (1023)), 52);
            return _mm_mul_pd (p, _mm_castsi128_pd (power));
        }

        /** The natural logarithm, as Avx2::log. For finite numbers other than subnormal
            ones (a float converted to double never is one); 0 gives -inf, infinity gives
            infinity, a negative number or a NaN gives NaN. */
        static inline __m128d log (__m128d x) noexcept
        {
            const __m128d one = _mm_set1_pd (1.0), twoTo52 = _mm_set1_pd (4503599627370496.0);
            const __m128i bits = _mm_castpd_si128 (x);

            // m in [1, 2) from the mantissa bits; e from the exponent bits, through 2^52 + e.
            __m128d m = _mm_castsi128_pd (_mm_or_si128 (_mm_and_si128 (bits, _mm_set1_epi64x (0x000fffffffffffff)), _mm_castpd_si128 (one)));
            __m128d e = _mm_sub_pd (_mm_castsi128_pd (_mm_or_si128 (_mm_srli_epi64 (bits, 52), _mm_castpd_si128 (twoTo52))),
                                    _mm_add_pd (twoTo52, _mm_set1_pd (1023.0)));
            const __m128d upper = _mm_cmpgt_pd (m, _mm_set1_pd (1.4142135623730951));
            m = select (upper, _mm_mul_pd (m, _mm_set1_pd (0.5)), m);
            e = select (upper, _mm_add_pd (e, one), e);

            const __m128d f = _mm_sub_pd (m, one);
            const __m128d s = _mm_div_pd (f, _mm_add_pd (_mm_set1_pd (2.0), f));
            const __m128d z = _mm_mul_pd (s, s);

            const auto linear = [z] (double c1, double c0) { return _mm_add_pd (_mm_mul_pd (_mm_set1_pd (c1), z), _mm_set1_pd (c0)); };
            const __m128d z2 = _mm_mul_pd (z, z), z4 = _mm_mul_pd (z2, z2), z8 = _mm_mul_pd (z4, z4);
            const __m128d p0 = _mm_add_pd (_mm_mul_pd (linear (2.0 / 9, 2.0 / 7), z2), linear (2.0 / 5, 2.0 / 3));
            const __m128d p1 = _mm_add_pd (_mm_mul_pd (linear (2.0 / 17, 2.0 / 15), z2), linear (2.0 / 13, 2.0 / 11));
            const __m128d p2 = _mm_add_pd (_mm_mul_pd (_mm_set1_pd (2.0 / 23), z2), linear (2.0 / 21, 2.0 / 19));
            const __m128d r = _mm_mul_pd (z, _mm_add_pd (_mm_mul_pd (p2, z8), _mm_add_pd (_mm_mul_pd (p1, z4), p0)));

            const __m128d low = _mm_sub_pd (_mm_mul_pd (s, _mm_sub_pd (f, r)), _mm_mul_pd (e, _mm_set1_pd (ln2Lo)));
            __m128d result = _mm_add_pd (_mm_mul_pd (e, _mm_set1_pd (ln2Hi)), _mm_sub_pd (f, low));

            const __m128d zero = _mm_setzero_pd(), inf = _mm_set1_pd (std::numeric_limits<double>::infinity());
            result = select (_mm_cmpnge_pd (x, zero), _mm_set1_pd (std::numeric_limits<double>::quiet_NaN()), result);
            result = select (_mm_cmpeq_pd (x, zero), _mm_sub_pd (zero, inf), result);
            return select (_mm_cmpeq_pd (x, inf), inf, result);
        }

        /** Four floats through a function of two doubles. */
        template <typename Function>
        static inline __m128 inDoubles (__m128 v, Function function) noexcept
        {
            const __m128 lo = _mm_cvtpd_ps (function (_mm_cvtps_pd (v)));
            const __m128 hi = _mm_cvtpd_ps (function (_mm_cvtps_pd (_mm_movehl_ps (v, v))));
            return _mm_movelh_ps (lo, hi);
        }

        /** ChainFormulas::logLevelOf for four levels, in place. */
        static inline void logLevels4 (float* levels) noexcept
        {
            const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps (1.0f);
            const __m128 level = _mm_loadu_ps (levels);

            // Where the clamp fixes the answer, the logarithm is skipped (a negative level's
            // NaN logarithm reads 1, so only levels from 0 up count as low).
            const __m128 low = _mm_and_ps (_mm_cmplt_ps (level, _mm_set1_ps (clampedToZeroBelow)), _mm_cmpge_ps (level, zero));

            if (_mm_movemask_ps (low) == 0xf)
            {
                _mm_storeu_ps (levels, zero);
                return;
            }

            if (_mm_movemask_ps (_mm_cmpge_ps (level, one)) == 0xf)
            {
                _mm_storeu_ps (levels, one);
                return;
            }

            __m128 v = inDoubles (level, [] (__m128d x) { return log (x); });
            v = _mm_add_ps (_mm_mul_ps (v, _mm_set1_ps (0.25f)), one);
            v = select (_mm_cmplt_ps (v, one), v, one); // a NaN reads 1
            v = select (_mm_cmplt_ps (zero, v), v, zero);
            _mm_storeu_ps (levels, v);
        }

        static inline void logLevels (float* levels) noexcept
        {
            for (int i = 0; i < 16; i += 4)
                logLevels4 (levels + i);
        }

        /** Gain reduction to the curve's argument k, in place, as Avx2::gain8. */
        static inline void gain4 (float* t, const float* a, const Constants& c) noexcept
        {
            const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps (1.0f);
            const __m128 d = _mm_mul_ps (_mm_sub_ps (_mm_add_ps (_mm_mul_ps (_mm_loadu_ps (t), _mm_set1_ps (-0.5f)), one), one),
                                         _mm_set1_ps (80.0f));
            const __m128 unity = _mm_cmpeq_ps (d, zero);
            __m128 gain = one;

            if (_mm_movemask_ps (unity) != 0xf)
            {
                // 10^y = e^(y ln 10), the product split so that its larger part is exact.
                const __m128 y = _mm_div_ps (d, _mm_set1_ps (20.0f));
                const auto powerOfTen = [] (__m128d yd)
                { return exp (_mm_mul_pd (yd, _mm_set1_pd (ln10Hi)), _mm_mul_pd (yd, _mm_set1_pd (ln10Lo))); };
                gain = select (unity, one, inDoubles (y, powerOfTen));
            }

            const __m128 r = _mm_mul_ps (_mm_mul_ps (_mm_mul_ps (gain, _mm_loadu_ps (a)), c.post), _mm_set1_ps (2.0f));
            _mm_storeu_ps (t, _mm_mul_ps (c.slope, r));
        }

        /** The curve's argument k to the shaped sample, in place, as Avx2::curve8. */
        static inline void curve4 (float* t, const Constants& c) noexcept
        {
            const __m128 zero = _mm_setzero_ps();
            const __m128 k = _mm_loadu_ps (t);
            const __m128 flat = _mm_cmpeq_ps (k, zero);
            __m128 curve = zero;

            if (_mm_movemask_ps (flat) != 0xf)
            {
                const auto curveOf = [] (__m128d kd)
                {
                    const __m128d oneD = _mm_set1_pd (1.0);
                    return _mm_sub_pd (_mm_div_pd (_mm_set1_pd (2.0), _mm_add_pd (exp (kd, _mm_setzero_pd()), oneD)), oneD);
                };
                curve = select (flat, zero, inDoubles (k, curveOf));
            }

            _mm_storeu_ps (t, _mm_mul_ps (curve, c.gain));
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

    //==============================================================================
    /** AVX2: eight floats, two vectors of four doubles, per step. */
    struct Avx2
    {
        struct Constants
        {
            __attribute__ ((target ("avx2,fma"))) explicit Constants (const ChainVectorPasses::ShaperSettings& s)
                : post (_mm256_setr_ps (s.post[0], s.post[1], s.post[0], s.post[1], s.post[0], s.post[1], s.post[0], s.post[1])),
                  slope (_mm256_set1_ps (s.curveSlope)),
                  gain (_mm256_set1_ps (s.curveGain))
            {
            }

            __m256 post, slope, gain;
        };

        __attribute__ ((target ("avx2,fma"))) static inline __m256d exp (__m256d hi, __m256d lo) noexcept
        {
            // Inside the range of normal results; minpd and maxpd give back their second operand, a NaN.
            hi = _mm256_min_pd (_mm256_set1_pd (709.0), hi);
            hi = _mm256_max_pd (_mm256_set1_pd (-708.0), hi);

            const __m256d n = _mm256_round_pd (_mm256_mul_pd (hi, _mm256_set1_pd (log2e)), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
            __m256d r = _mm256_fnmadd_pd (n, _mm256_set1_pd (ln2Hi), hi);
            r = _mm256_add_pd (r, lo);
            r = _mm256_fnmadd_pd (n, _mm256_set1_pd (ln2Lo), r);

            const __m256d r2 = _mm256_mul_pd (r, r), r4 = _mm256_mul_pd (r2, r2), r8 = _mm256_mul_pd (r4, r4);
            const __m256d q0 = _mm256_fmadd_pd (_mm256_fmadd_pd (_mm256_set1_pd (taylor[3]), r, _mm256_set1_pd (taylor[2])), r2, r);
            const __m256d q1 = _mm256_fmadd_pd (_mm256_fmadd_pd (_mm256_set1_pd (taylor[7]), r, _mm256_set1_pd (taylor[6])), r2,
                                                _mm256_fmadd_pd (_mm256_set1_pd (taylor[5]), r, _mm256_set1_pd (taylor[4])));
            const __m256d q2 = _mm256_fmadd_pd (_mm256_fmadd_pd (_mm256_set1_pd (taylor[11]), r, _mm256_set1_pd (taylor[10])), r2,
                                                _mm256_fmadd_pd (_mm256_set1_pd (taylor[9]), r, _mm256_set1_pd (taylor[8])));
            const __m256d q3 = _mm256_fmadd_pd (_mm256_set1_pd (taylor[13]), r, _mm256_set1_pd (taylor[12]));
            const __m256d p = _mm256_add_pd (_mm256_set1_pd (taylor[0]), _mm256_fmadd_pd (_mm256_fmadd_pd (q3, r4, q2), r8, _mm256_fmadd_pd (q1, r4, q0)));

            // 2^n built in the exponent field: n sits in the low bits of n + 1.5 * 2^52.
            const __m256i bits = _mm256_castpd_si256 (_mm256_add_pd (n, _mm256_set1_pd (6755399441055744.0)));
            const __m256i power = _mm256_slli_epi64 (_mm256_add_epi64 (bits, _mm256_set1_epi64x (1023)), 52);
            return _mm256_mul_pd (p, _mm256_castsi256_pd (power));
        }

        /** The natural logarithm in double precision, as Avx512::log, with the exponent and
            the mantissa taken from the bits. For finite numbers other than subnormal ones
            (a float converted to double never is one); 0 gives -inf, infinity gives
            infinity, a negative number or a NaN gives NaN. */
        __attribute__ ((target ("avx2,fma"))) static inline __m256d log (__m256d x) noexcept
        {
            const __m256d one = _mm256_set1_pd (1.0), twoTo52 = _mm256_set1_pd (4503599627370496.0);
            const __m256i bits = _mm256_castpd_si256 (x);

            // m in [1, 2) from the mantissa bits; e from the exponent bits, through 2^52 + e.
            __m256d m = _mm256_castsi256_pd (_mm256_or_si256 (_mm256_and_si256 (bits, _mm256_set1_epi64x (0x000fffffffffffff)),
                                                              _mm256_castpd_si256 (one)));
            __m256d e = _mm256_sub_pd (_mm256_castsi256_pd (_mm256_or_si256 (_mm256_srli_epi64 (bits, 52), _mm256_castpd_si256 (twoTo52))),
                                       _mm256_add_pd (twoTo52, _mm256_set1_pd (1023.0)));
            const __m256d upper = _mm256_cmp_pd (m, _mm256_set1_pd (1.4142135623730951), _CMP_GT_OQ);
            m = _mm256_blendv_pd (m, _mm256_mul_pd (m, _mm256_set1_pd (0.5)), upper);
            e = _mm256_blendv_pd (e, _mm256_add_pd (e, one), upper);

            const __m256d f = _mm256_sub_pd (m, one);
            const __m256d s = _mm256_div_pd (f, _mm256_add_pd (_mm256_set1_pd (2.0), f));
            const __m256d z = _mm256_mul_pd (s, s);

            const __m256d z2 = _mm256_mul_pd (z, z), z4 = _mm256_mul_pd (z2, z2), z8 = _mm256_mul_pd (z4, z4);
            const __m256d p0 = _mm256_fmadd_pd (_mm256_fmadd_pd (_mm256_set1_pd (2.0 / 9), z, _mm256_set1_pd (2.0 / 7)), z2,
                                                _mm256_fmadd_pd (_mm256_set1_pd (2.0 / 5), z, _mm256_set1_pd (2.0 / 3)));
            const __m256d p1 = _mm256_fmadd_pd (_mm256_fmadd_pd (_mm256_set1_pd (2.0 / 17), z, _mm256_set1_pd (2.0 / 15)), z2,
                                                _mm256_fmadd_pd (_mm256_set1_pd (2.0 / 13), z, _mm256_set1_pd (2.0 / 11)));
            const __m256d p2 = _mm256_fmadd_pd (_mm256_set1_pd (2.0 / 23), z2, _mm256_fmadd_pd (_mm256_set1_pd (2.0 / 21), z, _mm256_set1_pd (2.0 / 19)));
            const __m256d r = _mm256_mul_pd (z, _mm256_fmadd_pd (p2, z8, _mm256_fmadd_pd (p1, z4, p0)));

            const __m256d low = _mm256_fmsub_pd (s, _mm256_sub_pd (f, r), _mm256_mul_pd (e, _mm256_set1_pd (ln2Lo)));
            __m256d result = _mm256_add_pd (_mm256_mul_pd (e, _mm256_set1_pd (ln2Hi)), _mm256_sub_pd (f, low));

            const __m256d inf = _mm256_set1_pd (std::numeric_limits<double>::infinity());
            result = _mm256_blendv_pd (result, _mm256_set1_pd (std::numeric_limits<double>::quiet_NaN()), _mm256_cmp_pd (x, _mm256_setzero_pd(), _CMP_NGE_UQ));
            result = _mm256_blendv_pd (result, _mm256_sub_pd (_mm256_setzero_pd(), inf), _mm256_cmp_pd (x, _mm256_setzero_pd(), _CMP_EQ_OQ));
            return _mm256_blendv_pd (result, inf, _mm256_cmp_pd (x, inf, _CMP_EQ_OQ));
        }

        /** ChainFormulas::logLevelOf for eight levels, in place. */
        __attribute__ ((target ("avx2,fma"))) static inline void logLevels8 (float* levels) noexcept
        {
            const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps (1.0f);
            const __m256 level = _mm256_loadu_ps (levels);

            // Where the clamp fixes the answer, the logarithm is skipped (a negative level's
            // NaN logarithm reads 1, so only levels from 0 up count as low).
            const __m256 low = _mm256_and_ps (_mm256_cmp_ps (level, _mm256_set1_ps (clampedToZeroBelow), _CMP_LT_OQ),
                                              _mm256_cmp_ps (level, zero, _CMP_GE_OQ));

            if (_mm256_movemask_ps (low) == 0xff)
            {
                _mm256_storeu_ps (levels, zero);
                return;
            }

            if (_mm256_movemask_ps (_mm256_cmp_ps (level, one, _CMP_GE_OQ)) == 0xff)
            {
                _mm256_storeu_ps (levels, one);
                return;
            }

            const __m128 lo = _mm256_cvtpd_ps (log (_mm256_cvtps_pd (_mm256_castps256_ps128 (level))));
            const __m128 hi = _mm256_cvtpd_ps (log (_mm256_cvtps_pd (_mm256_extractf128_ps (level, 1))));
            __m256 v = _mm256_set_m128 (hi, lo);
            v = _mm256_add_ps (_mm256_mul_ps (v, _mm256_set1_ps (0.25f)), one);
            v = _mm256_blendv_ps (one, v, _mm256_cmp_ps (v, one, _CMP_LT_OQ)); // a NaN reads 1
            v = _mm256_blendv_ps (zero, v, _mm256_cmp_ps (zero, v, _CMP_LT_OQ));
            _mm256_storeu_ps (levels, v);
        }

        __attribute__ ((target ("avx2,fma"))) static inline void logLevels (float* levels) noexcept
        {
            logLevels8 (levels);
            logLevels8 (levels + 8);
        }

        /** Gain reduction to the curve's argument k, in place: ChainFormulas::gainForReduction,
            compressed, then times the curve's slope. t * -0.5 is t / -2 exactly (a power of
            two), and 10^(d / 20) is e^((d / 20) ln 10). */
        __attribute__ ((target ("avx2,fma"))) static inline void gain8 (float* t, const float* a, const Constants& c) noexcept
        {
            const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps (1.0f);
            const __m256 d = _mm256_mul_ps (_mm256_sub_ps (_mm256_add_ps (_mm256_mul_ps (_mm256_loadu_ps (t), _mm256_set1_ps (-0.5f)), one), one),
                                            _mm256_set1_ps (80.0f));
            const __m256 unity = _mm256_cmp_ps (d, zero, _CMP_EQ_OQ);
            __m256 gain = one;

            if (_mm256_movemask_ps (unity) != 0xff)
            {
                // 10^y = e^(y ln 10), the product split so that its larger part is exact.
                const __m256 y = _mm256_div_ps (d, _mm256_set1_ps (20.0f));
                const __m256d yLo = _mm256_cvtps_pd (_mm256_castps256_ps128 (y));
                const __m256d yHi = _mm256_cvtps_pd (_mm256_extractf128_ps (y, 1));
                const __m128 lo = _mm256_cvtpd_ps (exp (_mm256_mul_pd (yLo, _mm256_set1_pd (ln10Hi)), _mm256_mul_pd (yLo, _mm256_set1_pd (ln10Lo))));
                const __m128 hi = _mm256_cvtpd_ps (exp (_mm256_mul_pd (yHi, _mm256_set1_pd (ln10Hi)), _mm256_mul_pd (yHi, _mm256_set1_pd (ln10Lo))));
                gain = _mm256_blendv_ps (_mm256_set_m128 (hi, lo), one, unity);
            }

            const __m256 r = _mm256_mul_ps (_mm256_mul_ps (_mm256_mul_ps (gain, _mm256_loadu_ps (a)), c.post), _mm256_set1_ps (2.0f));
            _mm256_storeu_ps (t, _mm256_mul_ps (c.slope, r));
        }

        /** The curve's argument k to the shaped sample, in place: ChainFormulas::curveOf
            times the curve's gain. */
        __attribute__ ((target ("avx2,fma"))) static inline void curve8 (float* t, const Constants& c) noexcept
        {
            const __m256 zero = _mm256_setzero_ps();
            const __m256 k = _mm256_loadu_ps (t);
            const __m256 flat = _mm256_cmp_ps (k, zero, _CMP_EQ_OQ);
            __m256 curve = zero;

            if (_mm256_movemask_ps (flat) != 0xff)
            {
                const __m256d oneD = _mm256_set1_pd (1.0), twoD = _mm256_set1_pd (2.0);
                const __m256d eLo = exp (_mm256_cvtps_pd (_mm256_castps256_ps128 (k)), _mm256_setzero_pd());
                const __m256d eHi = exp (_mm256_cvtps_pd (_mm256_extractf128_ps (k, 1)), _mm256_setzero_pd());
                const __m128 lo = _mm256_cvtpd_ps (_mm256_sub_pd (_mm256_div_pd (twoD, _mm256_add_pd (eLo, oneD)), oneD));
                const __m128 hi = _mm256_cvtpd_ps (_mm256_sub_pd (_mm256_div_pd (twoD, _mm256_add_pd (eHi, oneD)), oneD));
                curve = _mm256_blendv_ps (_mm256_set_m128 (hi, lo), zero, flat);
            }

            _mm256_storeu_ps (t, _mm256_mul_ps (curve, c.gain));
        }

        __attribute__ ((target ("avx2,fma"))) static inline void shape (float* t, const float* a, const Constants& c) noexcept
        {
            gain8 (t, a, c);
            gain8 (t + 8, a + 8, c);
            curve8 (t, c);
            curve8 (t + 8, c);
        }

        /** The vector work of one tick in parts, to be spread between the steps of the
            recurrences: the log levels of one group (levels), then the gain and the curve
            of another (t and a), each part after those it depends on. */
        static constexpr int numParts = 6;

        template <int part>
        __attribute__ ((target ("avx2,fma"))) static inline void vectorPart (float* levels, float* t, const float* a, const Constants& c) noexcept
        {
            if constexpr (part == 0)
                logLevels8 (levels);
            else if constexpr (part == 1)
                logLevels8 (levels + 8);
            else if constexpr (part == 2)
                gain8 (t, a, c);
            else if constexpr (part == 3)
                gain8 (t + 8, a + 8, c);
            else if constexpr (part == 4)
                curve8 (t, c);
            else
                curve8 (t + 8, c);
        }
    };

    //==============================================================================
    /** AVX-512: sixteen floats, two vectors of eight doubles, per step. */
    struct Avx512
    {
        struct Constants
        {
            __attribute__ ((target ("avx512f,avx512dq"))) explicit Constants (const ChainVectorPasses::ShaperSettings& s)
                : post (_mm512_setr_ps (s.post[0], s.post[1], s.post[0], s.post[1], s.post[0], s.post[1], s.post[0], s.post[1],
                                        s.post[0], s.post[1], s.post[0], s.post[1], s.post[0], s.post[1], s.post[0], s.post[1])),
                  slope (_mm512_set1_ps (s.curveSlope)),
                  gain (_mm512_set1_ps (s.curveGain))
            {
            }

            __m512 post, slope, gain;
        };

        __attribute__ ((target ("avx512f,avx512dq"))) static inline __m512d exp (__m512d hi, __m512d lo) noexcept
        {
            hi = _mm512_min_pd (_mm512_set1_pd (710.0), hi);
            hi = _mm512_max_pd (_mm512_set1_pd (-746.0), hi);

            const __m512d n = _mm512_roundscale_pd (_mm512_mul_pd (hi, _mm512_set1_pd (log2e)), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
            __m512d r = _mm512_fnmadd_pd (n, _mm512_set1_pd (ln2Hi), hi);
            r = _mm512_add_pd (r, lo);
            r = _mm512_fnmadd_pd (n, _mm512_set1_pd (ln2Lo), r);

            const __m512d r2 = _mm512_mul_pd (r, r), r4 = _mm512_mul_pd (r2, r2), r8 = _mm512_mul_pd (r4, r4);
            const __m512d q0 = _mm512_fmadd_pd (_mm512_fmadd_pd (_mm512_set1_pd (taylor[3]), r, _mm512_set1_pd (taylor[2])), r2, r);
            const __m512d q1 = _mm512_fmadd_pd (_mm512_fmadd_pd (_mm512_set1_pd (taylor[7]), r, _mm512_set1_pd (taylor[6])), r2,
                                                _mm512_fmadd_pd (_mm512_set1_pd (taylor[5]), r, _mm512_set1_pd (taylor[4])));
            const __m512d q2 = _mm512_fmadd_pd (_mm512_fmadd_pd (_mm512_set1_pd (taylor[11]), r, _mm512_set1_pd (taylor[10])), r2,
                                                _mm512_fmadd_pd (_mm512_set1_pd (taylor[9]), r, _mm512_set1_pd (taylor[8])));
            const __m512d q3 = _mm512_fmadd_pd (_mm512_set1_pd (taylor[13]), r, _mm512_set1_pd (taylor[12]));
            const __m512d p = _mm512_add_pd (_mm512_set1_pd (taylor[0]), _mm512_fmadd_pd (_mm512_fmadd_pd (q3, r4, q2), r8, _mm512_fmadd_pd (q1, r4, q0)));

            return _mm512_scalef_pd (p, n);
        }

        /** The natural logarithm in double precision: x = m 2^e with m in [sqrt(1/2), sqrt(2)),
            f = m - 1, s = f / (2 + f), log (1 + f) = 2 atanh (s) = f - s (f - R (s^2)), R from
            the series 2 z / 3 + 2 z^2 / 5 + ... to z^11 (truncation below 1e-18 for
            |s| <= 0.172). 0 gives -inf, infinity gives infinity, a negative number or a NaN
            gives NaN. */
        __attribute__ ((target ("avx512f,avx512dq"))) static inline __m512d log (__m512d x) noexcept
        {
            const __m512d one = _mm512_set1_pd (1.0);
            __m512d m = _mm512_getmant_pd (x, _MM_MANT_NORM_1_2, _MM_MANT_SIGN_nan);
            __m512d e = _mm512_getexp_pd (x);
            const __mmask8 upper = _mm512_cmp_pd_mask (m, _mm512_set1_pd (1.4142135623730951), _CMP_GT_OQ);
            m = _mm512_mask_mul_pd (m, upper, m, _mm512_set1_pd (0.5));
            e = _mm512_mask_add_pd (e, upper, e, one);

            const __m512d f = _mm512_sub_pd (m, one);
            const __m512d s = _mm512_div_pd (f, _mm512_add_pd (_mm512_set1_pd (2.0), f));
            const __m512d z = _mm512_mul_pd (s, s);

            // R = z (c1 + c2 z + ... + c11 z^10), c_k = 2 / (2k + 1), by Estrin's scheme.
            const __m512d z2 = _mm512_mul_pd (z, z), z4 = _mm512_mul_pd (z2, z2), z8 = _mm512_mul_pd (z4, z4);
            const __m512d p0 = _mm512_fmadd_pd (_mm512_fmadd_pd (_mm512_set1_pd (2.0 / 9), z, _mm512_set1_pd (2.0 / 7)), z2, _mm512_fmadd_pd (_mm512_set1_pd (2.0 / 5), z, _mm512_set1_pd (2.0 / 3)));
            const __m512d p1 = _mm512_fmadd_pd (_mm512_fmadd_pd (_mm512_set1_pd (2.0 / 17), z, _mm512_set1_pd (2.0 / 15)), z2, _mm512_fmadd_pd (_mm512_set1_pd (2.0 / 13), z, _mm512_set1_pd (2.0 / 11)));
            const __m512d p2 = _mm512_fmadd_pd (_mm512_set1_pd (2.0 / 23), z2, _mm512_fmadd_pd (_mm512_set1_pd (2.0 / 21), z, _mm512_set1_pd (2.0 / 19)));
            const __m512d r = _mm512_mul_pd (z, _mm512_fmadd_pd (p2, z8, _mm512_fmadd_pd (p1, z4, p0)));

            // e ln 2 + f - s (f - R), the larger part of e ln 2 exact.
            const __m512d low = _mm512_fmsub_pd (s, _mm512_sub_pd (f, r), _mm512_mul_pd (e, _mm512_set1_pd (ln2Lo)));
            return _mm512_add_pd (_mm512_mul_pd (e, _mm512_set1_pd (ln2Hi)), _mm512_sub_pd (f, low));
        }

        __attribute__ ((target ("avx512f,avx512dq"))) static inline __m512 join (__m256 lo, __m256 hi) noexcept
        {
            return _mm512_insertf32x8 (_mm512_castps256_ps512 (lo), hi, 1);
        }

        /** ChainFormulas::logLevelOf for sixteen levels, in place. */
        __attribute__ ((target ("avx512f,avx512dq"))) static inline void logLevels (float* levels) noexcept
        {
            const __m512 zero = _mm512_setzero_ps(), one = _mm512_set1_ps (1.0f);
            const __m512 level = _mm512_loadu_ps (levels);

            // Where the clamp fixes the answer, the logarithm is skipped (a negative level's
            // NaN logarithm reads 1, so only levels from 0 up count as low).
            const __mmask16 low = _mm512_cmp_ps_mask (level, _mm512_set1_ps (clampedToZeroBelow), _CMP_LT_OQ) & _mm512_cmp_ps_mask (level, zero, _CMP_GE_OQ);

            if (low == 0xffff)
            {
                _mm512_storeu_ps (levels, zero);
                return;
            }

            if (_mm512_cmp_ps_mask (level, one, _CMP_GE_OQ) == 0xffff)
            {
                _mm512_storeu_ps (levels, one);
                return;
            }

            const __m256 lo = _mm512_cvtpd_ps (log (_mm512_cvtps_pd (_mm512_castps512_ps256 (level))));
            const __m256 hi = _mm512_cvtpd_ps (log (_mm512_cvtps_pd (_mm512_extractf32x8_ps (level, 1))));
            __m512 v = _mm512_add_ps (_mm512_mul_ps (join (lo, hi), _mm512_set1_ps (0.25f)), one);
            v = _mm512_mask_blend_ps (_mm512_cmp_ps_mask (v, one, _CMP_LT_OQ), one, v); // a NaN reads 1
            v = _mm512_mask_blend_ps (_mm512_cmp_ps_mask (zero, v, _CMP_LT_OQ), zero, v);
            _mm512_storeu_ps (levels, v);
        }

        /** Gain reduction to the curve's argument k, in place, as Avx2::gain8. */
        __attribute__ ((target ("avx512f,avx512dq"))) static inline void gain (float* t, const float* a, const Constants& c) noexcept
        {
            const __m512 zero = _mm512_setzero_ps(), one = _mm512_set1_ps (1.0f);
            const __m512 d = _mm512_mul_ps (_mm512_sub_ps (_mm512_add_ps (_mm512_mul_ps (_mm512_loadu_ps (t), _mm512_set1_ps (-0.5f)), one), one),
                                            _mm512_set1_ps (80.0f));
            const __mmask16 unity = _mm512_cmp_ps_mask (d, zero, _CMP_EQ_OQ);
            __m512 g = one;

            if (unity != 0xffff)
            {
                // 10^y = e^(y ln 10), the product split so that its larger part is exact.
                const __m512 y = _mm512_div_ps (d, _mm512_set1_ps (20.0f));
                const __m512d yLo = _mm512_cvtps_pd (_mm512_castps512_ps256 (y));
                const __m512d yHi = _mm512_cvtps_pd (_mm512_extractf32x8_ps (y, 1));
                const __m256 lo = _mm512_cvtpd_ps (exp (_mm512_mul_pd (yLo, _mm512_set1_pd (ln10Hi)), _mm512_mul_pd (yLo, _mm512_set1_pd (ln10Lo))));
                const __m256 hi = _mm512_cvtpd_ps (exp (_mm512_mul_pd (yHi, _mm512_set1_pd (ln10Hi)), _mm512_mul_pd (yHi, _mm512_set1_pd (ln10Lo))));
                g = _mm512_mask_blend_ps (unity, join (lo, hi), one);
            }

            const __m512 r = _mm512_mul_ps (_mm512_mul_ps (_mm512_mul_ps (g, _mm512_loadu_ps (a)), c.post), _mm512_set1_ps (2.0f));
            _mm512_storeu_ps (t, _mm512_mul_ps (c.slope, r));
        }

        /** The curve's argument k to the shaped sample, in place, as Avx2::curve8. */
        __attribute__ ((target ("avx512f,avx512dq"))) static inline void curve (float* t, const Constants& c) noexcept
        {
            const __m512 zero = _mm512_setzero_ps();
            const __m512 k = _mm512_loadu_ps (t);
            const __mmask16 flat = _mm512_cmp_ps_mask (k, zero, _CMP_EQ_OQ);
            __m512 s = zero;

            if (flat != 0xffff)
            {
                const __m512d oneD = _mm512_set1_pd (1.0), twoD = _mm512_set1_pd (2.0);
                const __m512d eLo = exp (_mm512_cvtps_pd (_mm512_castps512_ps256 (k)), _mm512_setzero_pd());
                const __m512d eHi = exp (_mm512_cvtps_pd (_mm512_extractf32x8_ps (k, 1)), _mm512_setzero_pd());
                const __m256 lo = _mm512_cvtpd_ps (_mm512_sub_pd (_mm512_div_pd (twoD, _mm512_add_pd (eLo, oneD)), oneD));
                const __m256 hi = _mm512_cvtpd_ps (_mm512_sub_pd (_mm512_div_pd (twoD, _mm512_add_pd (eHi, oneD)), oneD));
                s = _mm512_mask_blend_ps (flat, join (lo, hi), zero);
            }

            _mm512_storeu_ps (t, _mm512_mul_ps (s, c.gain));
        }

        __attribute__ ((target ("avx512f,avx512dq"))) static inline void shape (float* t, const float* a, const Constants& c) noexcept
        {
            gain (t, a, c);
            curve (t, c);
        }

        /** The vector work is not split in parts (see Avx2::vectorPart). */
        static constexpr int numParts = 0;

        template <int part>
        static void vectorPart (float*, float*, const float*, const Constants&) noexcept {}
    };
} // namespace ChainSimd

#pragma GCC diagnostic pop
