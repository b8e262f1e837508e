/*
 * Plain C++ passes built on ChainSimd::Portable, which any processor can run. The detail functions
 * take counts already rounded to whole groups and fill the scalar slot of the AArch64 table.
 * plainCpp wraps them with the same paddedCount rounding as the public entry points. This lets
 * tests on x86-64 compare them bit for bit with the SSE2 path.
 */
#include "ChainSimd.h"
#include "ChainVectorPassesImplementations.h"

namespace ChainVectorPasses
{
    namespace detail
    {
        void levelsToLogLevelsPortable (float* levels, int count) noexcept
        {
            // The loop steps by whole groups, so a count that is not a multiple of groupSize would
            // make it read and write past that count.
            for (int i = 0; i < count; i += groupSize)
                ChainSimd::Portable::logLevels (levels + i);
        }

        void gainReductionsToShapedPortable (float* t, const float* a, int count, const ShaperSettings& s) noexcept
        {
            // The settings are turned into constants once, not once per group.
            const ChainSimd::Portable::Constants constants (s);

            for (int i = 0; i < count; i += groupSize)
                ChainSimd::Portable::shape (t + i, a + i, constants);
        }

        void logarithmsPortable (const double* in, double* out, int count) noexcept
        {
            // It works element by element, so any count works and nothing past count is touched. A
            // count of 0 or less does nothing.
            for (int i = 0; i < count; ++i)
                out[i] = ChainSimd::Portable::log (in[i]);
        }

        void exponentialsPortable (const double* in, double* out, int count) noexcept
        {
            for (int i = 0; i < count; ++i)
                out[i] = ChainSimd::Portable::exp (in[i], 0.0);
        }
    } // namespace detail

    namespace plainCpp
    {
        void levelsToLogLevels (float* levels, int count) noexcept
        {
            // This rounds up like the public entry point, so a count of 1 becomes 16.
            detail::levelsToLogLevelsPortable (levels, paddedCount (count));
        }

        void gainReductionsToShaped (float* gainReductions, const float* scaledInput, int count,
                                     const ShaperSettings& settings) noexcept
        {
            detail::gainReductionsToShapedPortable (gainReductions, scaledInput, paddedCount (count), settings);
        }

        // These take counts as given, with no rounding.
        void logarithms (const double* in, double* out, int count) noexcept { detail::logarithmsPortable (in, out, count); }
        void exponentials (const double* in, double* out, int count) noexcept { detail::exponentialsPortable (in, out, count); }
    } // namespace plainCpp
} // namespace ChainVectorPasses
