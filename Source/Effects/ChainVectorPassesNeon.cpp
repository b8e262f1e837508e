// ChainVectorPasses on AArch64: plain C++ (the plain path) and NEON.

#include "ChainSimd.h"
#include "ChainVectorPassesImplementations.h"

namespace ChainVectorPasses
{
    namespace
    {
        void levelsToLogLevelsNeon (float* levels, int count) noexcept
        {
            // count is already a multiple of groupSize here, and each call reads and writes one
            // whole group of 16 floats.
            for (int i = 0; i < count; i += groupSize)
                ChainSimd::Neon::logLevels (levels + i);
        }

        void gainReductionsToShapedNeon (float* t, const float* a, int count, const ShaperSettings& s) noexcept
        {
            // The settings are turned into constants once per call, outside the loop.
            const ChainSimd::Neon::Constants constants (s);

            for (int i = 0; i < count; i += groupSize)
                ChainSimd::Neon::shape (t + i, a + i, constants);
        }

        // Each call handles two doubles, one NEON register. The second operand of exp is zero, as
        // in the plain C++ exponential.
        void logarithm2 (const double* x, double* y) noexcept { vst1q_f64 (y, ChainSimd::Neon::log (vld1q_f64 (x))); }
        void exponential2 (const double* x, double* y) noexcept { vst1q_f64 (y, ChainSimd::Neon::exp (vld1q_f64 (x), vdupq_n_f64 (0.0))); }

        // overDoubles runs the full pairs and sends an odd last element through a zero-padded
        // copy. A count of 5 gives two pairs and one padded pair.
        void logarithmsNeon (const double* in, double* out, int count) noexcept { detail::overDoubles<2> (in, out, count, logarithm2); }
        void exponentialsNeon (const double* in, double* out, int count) noexcept { detail::overDoubles<2> (in, out, count, exponential2); }
    } // namespace

    namespace detail
    {
        // The order must match InstructionSet on AArch64: scalar at 0, neon at 1. There are no
        // entries for avx2 or avx512.
        const Implementation implementations[] = {
            {levelsToLogLevelsPortable, gainReductionsToShapedPortable, logarithmsPortable, exponentialsPortable},
            {levelsToLogLevelsNeon, gainReductionsToShapedNeon, logarithmsNeon, exponentialsNeon},
        };
    } // namespace detail

    // No run-time detection is needed here.
    InstructionSet getBestInstructionSet() noexcept
    {
        return InstructionSet::neon; // part of every AArch64 processor
    }
} // namespace ChainVectorPasses
