#pragma once

// ChainSimd's steps in plain C++, one element at a time: the plain path on AArch64
// (MURVO_SIMD=scalar), and compiled on x86-64 too, where the tests hold it to the SSE2 path
// bit for bit. Included through ChainSimd.h only.

#include <cstdint>
#include <cstring>

namespace ChainSimd
{
    //==============================================================================
    /** Sse2's arithmetic for one lane, operation for operation (each of its products and sums
        is one here, in the same order), without intrinsics: the same doubles and floats on
        any IEEE 754 machine, provided the compiler contracts nothing (-ffp-contract=off). */
    struct Portable
    {
        struct Constants
        {
            explicit Constants (const ChainVectorPasses::ShaperSettings& s) noexcept
                : post {s.post[0], s.post[1]}, slope (s.curveSlope), gain (s.curveGain)
            {
            }

            float post[2]; // by lane: element i of a group uses post[i % 2]
            float slope, gain;
        };

        static inline std::uint64_t bitsOf (double x) noexcept
        {
            std::uint64_t bits;
            std::memcpy (&bits, &x, sizeof bits);
            return bits;
        }

        static inline double doubleOf (std::uint64_t bits) noexcept
        {
            double x;
            std::memcpy (&x, &bits, sizeof x);
            return x;
        }

        /** e^(hi + lo), as Sse2::exp: n rounded to the nearest integer (ties to even) by adding
            and taking away 1.5 * 2^52, and 2^n built from the low bits of that sum. */
        static inline double exp (double hi, double lo) noexcept
        {
            hi = 709.0 < hi ? 709.0 : hi; // minpd: a NaN stays
            hi = -708.0 > hi ? -708.0 : hi;

            const double shifter = 6755399441055744.0;
            const double shifted = hi * log2e + shifter;
            const double n = shifted - shifter;
            double r = hi - n * ln2Hi; // the product is exact
            r = r + lo;
            r = r - n * ln2Lo;

            const auto linear = [r] (int k) { return taylor[k + 1] * r + taylor[k]; };
            const double r2 = r * r, r4 = r2 * r2, r8 = r4 * r4;
            const double q0 = linear (2) * r2 + r;
            const double q1 = linear (6) * r2 + linear (4);
            const double q2 = linear (10) * r2 + linear (8);
            const double q3 = linear (12);
            const double p = taylor[0] + ((q3 * r4 + q2) * r8 + (q1 * r4 + q0));

            return p * doubleOf ((bitsOf (shifted) + 1023) << 52);
        }

        /** The natural logarithm, as Sse2::log: 0 gives -inf, infinity gives infinity, a
            negative number or a NaN gives NaN. */
        static inline double log (double x) noexcept
        {
            const double twoTo52 = 4503599627370496.0;
            const std::uint64_t bits = bitsOf (x);

            // m in [1, 2) from the mantissa bits; e from the exponent bits, through 2^52 + e.
            double m = doubleOf ((bits & 0x000fffffffffffff) | bitsOf (1.0));
            double e = doubleOf ((bits >> 52) | bitsOf (twoTo52)) - (twoTo52 + 1023.0);

            if (m > 1.4142135623730951)
            {
                m = m * 0.5;
                e = e + 1.0;
            }

            const double f = m - 1.0;
            const double s = f / (2.0 + f);
            const double z = s * s;

            const auto linear = [z] (double c1, double c0) { return c1 * z + c0; };
            const double z2 = z * z, z4 = z2 * z2, z8 = z4 * z4;
            const double p0 = linear (2.0 / 9, 2.0 / 7) * z2 + linear (2.0 / 5, 2.0 / 3);
            const double p1 = linear (2.0 / 17, 2.0 / 15) * z2 + linear (2.0 / 13, 2.0 / 11);
            const double p2 = (2.0 / 23) * z2 + linear (2.0 / 21, 2.0 / 19);
            const double r = z * (p2 * z8 + (p1 * z4 + p0));

            const double low = s * (f - r) - e * ln2Lo;
            const double result = e * ln2Hi + (f - low);

            const double inf = std::numeric_limits<double>::infinity();
            if (! (x >= 0.0))
                return std::numeric_limits<double>::quiet_NaN();
            if (x == 0.0)
                return 0.0 - inf;
            return x == inf ? inf : result;
        }

        /** ChainFormulas::logLevelOf for one level. The logarithm is skipped where the clamp
            fixes the answer (as Sse2 skips it where it does for all four of a step). */
        static inline float logLevel (float level) noexcept
        {
            if (level < clampedToZeroBelow && level >= 0.0f)
                return 0.0f;

            if (level >= 1.0f)
                return 1.0f;

            float v = (float) log ((double) level);
            v = v * 0.25f + 1.0f;
            v = v < 1.0f ? v : 1.0f; // a NaN reads 1
            return 0.0f < v ? v : 0.0f;
        }

        static inline void logLevels (float* levels) noexcept
        {
            for (int i = 0; i < 16; ++i)
                levels[i] = logLevel (levels[i]);
        }

        /** Gain reduction t to the curve's argument k, as Sse2::gain4. */
        static inline float gain (float t, float a, float post, const Constants& c) noexcept
        {
            const float d = ((t * -0.5f + 1.0f) - 1.0f) * 80.0f;
            float g = 1.0f;

            if (! (d == 0.0f))
            {
                // 10^y = e^(y ln 10), the product split so that its larger part is exact.
                const double y = (double) (d / 20.0f);
                g = (float) exp (y * ln10Hi, y * ln10Lo);
            }

            const float r = ((g * a) * post) * 2.0f;
            return c.slope * r;
        }

        /** The curve's argument k to the shaped sample, as Sse2::curve4. */
        static inline float curve (float k, const Constants& c) noexcept
        {
            float s = 0.0f;

            if (! (k == 0.0f))
                s = (float) (2.0 / (exp ((double) k, 0.0) + 1.0) - 1.0);

            return s * c.gain;
        }

        static inline void shape (float* t, const float* a, const Constants& c) noexcept
        {
            for (int i = 0; i < 16; ++i)
                t[i] = curve (gain (t[i], a[i], c.post[i % 2], c), c);
        }

        /** The vector work is not split in parts (see Avx2::vectorPart). */
        static constexpr int numParts = 0;

        template <int part>
        static void vectorPart (float*, float*, const float*, const Constants&) noexcept {}
    };
} // namespace ChainSimd
