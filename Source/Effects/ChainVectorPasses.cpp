#include "ChainVectorPasses.h"

#include "ChainSimd.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace ChainVectorPasses
{
    namespace
    {
        void levelsToLogLevelsScalar (float* levels, int count) noexcept
        {
            for (int i = 0; i < count; i += groupSize)
                ChainSimd::Sse2::logLevels (levels + i);
        }

        void gainReductionsToShapedScalar (float* t, const float* a, int count, const ShaperSettings& s) noexcept
        {
            const ChainSimd::Sse2::Constants constants (s);

            for (int i = 0; i < count; i += groupSize)
                ChainSimd::Sse2::shape (t + i, a + i, constants);
        }

        __attribute__ ((target ("avx2,fma"))) void levelsToLogLevelsAvx2 (float* levels, int count) noexcept
        {
            for (int i = 0; i < count; i += groupSize)
                ChainSimd::Avx2::logLevels (levels + i);
        }

        __attribute__ ((target ("avx2,fma"))) void gainReductionsToShapedAvx2 (float* t, const float* a, int count,
                                                                               const ShaperSettings& s) noexcept
        {
            const ChainSimd::Avx2::Constants constants (s);

            // Gains first, then the curve, each in a loop of its own: the steps of one loop are
            // independent from group to group, so the processor overlaps them.
            for (int i = 0; i < count; i += 8)
                ChainSimd::Avx2::gain8 (t + i, a + i, constants);

            for (int i = 0; i < count; i += 8)
                ChainSimd::Avx2::curve8 (t + i, constants);
        }

        __attribute__ ((target ("avx512f,avx512dq"))) void levelsToLogLevelsAvx512 (float* levels, int count) noexcept
        {
            for (int i = 0; i < count; i += groupSize)
                ChainSimd::Avx512::logLevels (levels + i);
        }

        __attribute__ ((target ("avx512f,avx512dq"))) void gainReductionsToShapedAvx512 (float* t, const float* a, int count,
                                                                                         const ShaperSettings& s) noexcept
        {
            const ChainSimd::Avx512::Constants constants (s);

            for (int i = 0; i < count; i += groupSize)
                ChainSimd::Avx512::gain (t + i, a + i, constants);

            for (int i = 0; i < count; i += groupSize)
                ChainSimd::Avx512::curve (t + i, constants);
        }

        //==============================================================================
        /** Applies a vector function of `width` doubles to whole vectors, the rest through a
            padded copy. */
        template <int width, typename Function>
        inline void overDoubles (const double* in, double* out, int count, Function function) noexcept
        {
            int i = 0;

            for (; i + width <= count; i += width)
                function (in + i, out + i);

            if (i < count)
            {
                double paddedIn[width] = {}, paddedOut[width];
                std::copy (in + i, in + count, paddedIn);
                function (paddedIn, paddedOut);
                std::copy (paddedOut, paddedOut + (count - i), out + i);
            }
        }

        void logarithm2 (const double* x, double* y) noexcept
        {
            _mm_storeu_pd (y, ChainSimd::Sse2::log (_mm_loadu_pd (x)));
        }

        void exponential2 (const double* x, double* y) noexcept
        {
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

        void logarithmsScalar (const double* in, double* out, int count) noexcept { overDoubles<2> (in, out, count, logarithm2); }
        void exponentialsScalar (const double* in, double* out, int count) noexcept { overDoubles<2> (in, out, count, exponential2); }
        void logarithmsAvx2 (const double* in, double* out, int count) noexcept { overDoubles<4> (in, out, count, logarithm4); }
        void exponentialsAvx2 (const double* in, double* out, int count) noexcept { overDoubles<4> (in, out, count, exponential4); }
        void logarithmsAvx512 (const double* in, double* out, int count) noexcept { overDoubles<8> (in, out, count, logarithm8); }
        void exponentialsAvx512 (const double* in, double* out, int count) noexcept { overDoubles<8> (in, out, count, exponential8); }

        //==============================================================================
        struct Implementation
        {
            void (*levelsToLogLevels) (float*, int) noexcept;
            void (*gainReductionsToShaped) (float*, const float*, int, const ShaperSettings&) noexcept;
            void (*logarithms) (const double*, double*, int) noexcept;
            void (*exponentials) (const double*, double*, int) noexcept;
            InstructionSet set;
        };

        constexpr Implementation implementations[] = {
            {levelsToLogLevelsScalar, gainReductionsToShapedScalar, logarithmsScalar, exponentialsScalar, InstructionSet::scalar},
            {levelsToLogLevelsAvx2, gainReductionsToShapedAvx2, logarithmsAvx2, exponentialsAvx2, InstructionSet::avx2},
            {levelsToLogLevelsAvx512, gainReductionsToShapedAvx512, logarithmsAvx512, exponentialsAvx512, InstructionSet::avx512},
        };

        // Chosen once, at load time, before any audio thread runs.
        const Implementation& chosen = implementations[(int) getChosenInstructionSet()];
    } // namespace

    //==============================================================================
    InstructionSet getBestInstructionSet() noexcept
    {
        __builtin_cpu_init();

        if (__builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512dq"))
            return InstructionSet::avx512;

        if (__builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma"))
            return InstructionSet::avx2;

        return InstructionSet::scalar;
    }

    InstructionSet getChosenInstructionSet() noexcept
    {
        // Also read by the initialisation of chosen above, so the environment counts as it
        // is when the library is loaded, whichever of the two comes first.
        static const InstructionSet set = chooseInstructionSet (std::getenv ("MURVO_SIMD"), getBestInstructionSet());
        return set;
    }

    InstructionSet chooseInstructionSet (const char* name, InstructionSet best) noexcept
    {
        const auto is = [name] (const char* candidate) { return name != nullptr && std::strcmp (name, candidate) == 0; };
        const InstructionSet wanted = is ("scalar") ? InstructionSet::scalar
                                    : is ("avx2")   ? InstructionSet::avx2
                                    : is ("avx512") ? InstructionSet::avx512
                                                    : best;
        return std::min (wanted, best);
    }

    const char* getName (InstructionSet set) noexcept
    {
        switch (set)
        {
        case InstructionSet::avx512:
            return "AVX-512";
        case InstructionSet::avx2:
            return "AVX2";
        case InstructionSet::scalar:
            break;
        }
        return "scalar";
    }

    void levelsToLogLevels (float* levels, int count) noexcept
    {
        chosen.levelsToLogLevels (levels, paddedCount (count));
    }

    void gainReductionsToShaped (float* gainReductions, const float* scaledInput, int count,
                                 const ShaperSettings& settings) noexcept
    {
        chosen.gainReductionsToShaped (gainReductions, scaledInput, paddedCount (count), settings);
    }

    void levelsToLogLevels (InstructionSet set, float* levels, int count) noexcept
    {
        if (set <= getBestInstructionSet())
            implementations[(int) set].levelsToLogLevels (levels, paddedCount (count));
    }

    void gainReductionsToShaped (InstructionSet set, float* gainReductions, const float* scaledInput, int count,
                                 const ShaperSettings& settings) noexcept
    {
        if (set <= getBestInstructionSet())
            implementations[(int) set].gainReductionsToShaped (gainReductions, scaledInput, paddedCount (count), settings);
    }

    void logarithms (InstructionSet set, const double* in, double* out, int count) noexcept
    {
        if (set <= getBestInstructionSet())
            implementations[(int) set].logarithms (in, out, count);
    }

    void exponentials (InstructionSet set, const double* in, double* out, int count) noexcept
    {
        if (set <= getBestInstructionSet())
            implementations[(int) set].exponentials (in, out, count);
    }
} // namespace ChainVectorPasses
