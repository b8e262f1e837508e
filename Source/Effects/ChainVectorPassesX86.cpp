// ChainVectorPasses on x86-64: SSE2 (the plain path), AVX2 and AVX-512.

#include "ChainSimd.h"
#include "ChainVectorPassesImplementations.h"

namespace ChainVectorPasses
{
    namespace
    {
        void levelsToLogLevelsScalar (float* levels, int count) noexcept
        {
            // Each call handles one group of 16 floats with SSE2, which every x86-64 processor
            // has, so no target attribute is needed.
            for (int i = 0; i < count; i += groupSize)
                ChainSimd::Sse2::logLevels (levels + i);
        }

        void gainReductionsToShapedScalar (float* t, const float* a, int count, const ShaperSettings& s) noexcept
        {
            // The settings are turned into constants once per call, not once per group.
            const ChainSimd::Sse2::Constants constants (s);

            for (int i = 0; i < count; i += groupSize)
                ChainSimd::Sse2::shape (t + i, a + i, constants);
        }

        // The target attribute lets this one function use AVX2 and FMA without the whole file
        // needing them. It must only be reached when getBestInstructionSet reports both, which the
        // table-index check ensures.
        __attribute__ ((target ("avx2,fma"))) void levelsToLogLevelsAvx2 (float* levels, int count) noexcept
        {
            for (int i = 0; i < count; i += groupSize)
                ChainSimd::Avx2::logLevels (levels + i);
        }

        __attribute__ ((target ("avx2,fma"))) void gainReductionsToShapedAvx2 (float* t, const float* a, int count,
                                                                               const ShaperSettings& s) noexcept
        {
            // The loops below step by 8, half a group; count is a multiple of 16 and so also of 8.
            // The curve loop reads the gains that the first loop wrote into t, so the two loops
            // must stay in this order.
            const ChainSimd::Avx2::Constants constants (s);

            // Gains first, then the curve, each in a loop of its own: the steps of one loop are
            // independent from group to group, so the processor overlaps them.
            for (int i = 0; i < count; i += 8)
                ChainSimd::Avx2::gain8 (t + i, a + i, constants);

            for (int i = 0; i < count; i += 8)
                ChainSimd::Avx2::curve8 (t + i, constants);
        }

        // This needs both AVX-512 F and DQ, matching the test in getBestInstructionSet.
        __attribute__ ((target ("avx512f,avx512dq"))) void levelsToLogLevelsAvx512 (float* levels, int count) noexcept
        {
            for (int i = 0; i < count; i += groupSize)
                ChainSimd::Avx512::logLevels (levels + i);
        }

        __attribute__ ((target ("avx512f,avx512dq"))) void gainReductionsToShapedAvx512 (float* t, const float* a, int count,
                                                                                         const ShaperSettings& s) noexcept
        {
            const ChainSimd::Avx512::Constants constants (s);

            // As in the AVX2 pass, gain writes t over the whole array before curve reads it, here
            // a full group of 16 per call.
            for (int i = 0; i < count; i += groupSize)
                ChainSimd::Avx512::gain (t + i, a + i, constants);

            for (int i = 0; i < count; i += groupSize)
                ChainSimd::Avx512::curve (t + i, constants);
        }

        void logarithm2 (const double* x, double* y) noexcept
        {
            // The loads and stores are unaligned, so neither the callers' arrays nor the padded
            // copies in overDoubles need special alignment.
            _mm_storeu_pd (y, ChainSimd::Sse2::log (_mm_loadu_pd (x)));
        }

        void exponential2 (const double* x, double* y) noexcept
        {
            // Zero is the second operand, as in every exponential here.
            _mm_storeu_pd (y, ChainSimd::Sse2::exp (_mm_loadu_pd (x), _mm_setzero_pd()));
        }

        __attribute__ ((target ("avx2,fma"))) void logarithm4 (const double* x, double* y) noexcept
        {
            _mm256_storeu_pd (y, ChainSimd::Avx2::log (_mm256_loadu_pd (x)));
        }

        __attribute__ ((target ("avx2,fma"))) void exponential4 (const double* x, double* y) noexcept
        {
            _mm256_storeu_pd (y, ChainSimd::Avx2::exp (_mm256_loadu_pd (x), _mm256_setzero_pd()));
        }

        __attribute__ ((target ("avx512f,avx512dq"))) void logarithm8 (const double* x, double* y) noexcept
        {
            _mm512_storeu_pd (y, ChainSimd::Avx512::log (_mm512_loadu_pd (x)));
        }

        __attribute__ ((target ("avx512f,avx512dq"))) void exponential8 (const double* x, double* y) noexcept
        {
            _mm512_storeu_pd (y, ChainSimd::Avx512::exp (_mm512_loadu_pd (x), _mm512_setzero_pd()));
        }

        // The width matches the register: 2, 4 or 8 doubles. With width 4 and a count of 10, two
        // vectors cover 8 elements and the last 2 go through a zero-padded copy of 4.
        void logarithmsScalar (const double* in, double* out, int count) noexcept { detail::overDoubles<2> (in, out, count, logarithm2); }
        void exponentialsScalar (const double* in, double* out, int count) noexcept { detail::overDoubles<2> (in, out, count, exponential2); }
        void logarithmsAvx2 (const double* in, double* out, int count) noexcept { detail::overDoubles<4> (in, out, count, logarithm4); }
        void exponentialsAvx2 (const double* in, double* out, int count) noexcept { detail::overDoubles<4> (in, out, count, exponential4); }
        void logarithmsAvx512 (const double* in, double* out, int count) noexcept { detail::overDoubles<8> (in, out, count, logarithm8); }
        void exponentialsAvx512 (const double* in, double* out, int count) noexcept { detail::overDoubles<8> (in, out, count, exponential8); }
    } // namespace

    namespace detail
    {
        // The order must match InstructionSet on x86-64: scalar, avx2, avx512. neon has no entry,
        // and it is never at most the best set.
        const Implementation implementations[] = {
            {levelsToLogLevelsScalar, gainReductionsToShapedScalar, logarithmsScalar, exponentialsScalar},
            {levelsToLogLevelsAvx2, gainReductionsToShapedAvx2, logarithmsAvx2, exponentialsAvx2},
            {levelsToLogLevelsAvx512, gainReductionsToShapedAvx512, logarithmsAvx512, exponentialsAvx512},
        };
    } // namespace detail

    InstructionSet getBestInstructionSet() noexcept
    {
        // __builtin_cpu_init must run before __builtin_cpu_supports when this is called during
        // static initialisation, as it is through chosen.
        __builtin_cpu_init();

        // Both extensions are required; a processor with F but not DQ falls through to the AVX2
        // test.
        if (__builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512dq"))
            return InstructionSet::avx512;

        // AVX2 without FMA is not enough, because those passes are compiled for both.
        if (__builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma"))
            return InstructionSet::avx2;

        return InstructionSet::scalar;
    }
} // namespace ChainVectorPasses
