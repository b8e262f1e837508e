/*
 * Routes each pass to one instruction set's table of function pointers. The plain entry points go
 * through the set picked once at load time and round count up to whole groups with paddedCount, so
 * a count of 20 touches 32 floats. The entry points that name a set first check it against
 * getBestInstructionSet and do nothing when the processor lacks it. The logarithms and
 * exponentials pass count unrounded, because overDoubles handles a partial last vector.
 */
#include "ChainVectorPasses.h"

#include "ChainVectorPassesImplementations.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace ChainVectorPasses
{
    namespace
    {
        // Chosen once, at load time, before any audio thread runs.
        const detail::Implementation& chosen = detail::implementations[(int) getChosenInstructionSet()];
    } // namespace

    // A function-local static is initialised exactly once, even when threads race to it, so the
    // environment variable is read a single time whichever caller arrives first.
    InstructionSet getChosenInstructionSet() noexcept
    {
        // Also read by the initialisation of chosen above, so the environment counts as it
        // is when the library is loaded, whichever of the two comes first.
        static const InstructionSet set = chooseInstructionSet (std::getenv ("MURVO_SIMD"), getBestInstructionSet());
        return set;
    }

    InstructionSet chooseInstructionSet (const char* name, InstructionSet best) noexcept
    {
        // A null name matches no candidate, so an unset variable falls through to best.
        const auto is = [name] (const char* candidate) { return name != nullptr && std::strcmp (name, candidate) == 0; };
        const InstructionSet wanted = is ("scalar") ? InstructionSet::scalar
                                    : is ("avx2")   ? InstructionSet::avx2
                                    : is ("avx512") ? InstructionSet::avx512
                                    : is ("neon")   ? InstructionSet::neon
                                                    : best;
        // The enumerators are ordered so that min caps the request. On x86-64 with best avx2,
        // "avx512" gives avx2, and so does "neon", which is listed after avx512 there.
        return std::min (wanted, best);
    }

    const char* getName (InstructionSet set) noexcept
    {
        // The scalar set falls out of the switch and reads "scalar", and so does any value outside
        // the enumerators.
        switch (set)
        {
        case InstructionSet::avx512:
            return "AVX-512";
        case InstructionSet::avx2:
            return "AVX2";
        case InstructionSet::neon:
            return "NEON";
        case InstructionSet::scalar:
            break;
        }
        return "scalar";
    }

    void levelsToLogLevels (float* levels, int count) noexcept
    {
        // A count of 0 stays 0, and the implementation's loop then does nothing.
        chosen.levelsToLogLevels (levels, paddedCount (count));
    }

    void gainReductionsToShaped (float* gainReductions, const float* scaledInput, int count,
                                 const ShaperSettings& settings) noexcept
    {
        chosen.gainReductionsToShaped (gainReductions, scaledInput, paddedCount (count), settings);
    }

    void levelsToLogLevels (InstructionSet set, float* levels, int count) noexcept
    {
        // The table holds entries only up to this architecture's richest set, so this check also
        // keeps the index in range. On x86-64, neon is never served.
        if (set <= getBestInstructionSet())
            detail::implementations[(int) set].levelsToLogLevels (levels, paddedCount (count));
    }

    void gainReductionsToShaped (InstructionSet set, float* gainReductions, const float* scaledInput, int count,
                                 const ShaperSettings& settings) noexcept
    {
        if (set <= getBestInstructionSet())
            detail::implementations[(int) set].gainReductionsToShaped (gainReductions, scaledInput, paddedCount (count), settings);
    }

    void logarithms (InstructionSet set, const double* in, double* out, int count) noexcept
    {
        // Unlike the passes, count goes through unrounded.
        if (set <= getBestInstructionSet())
            detail::implementations[(int) set].logarithms (in, out, count);
    }

    void exponentials (InstructionSet set, const double* in, double* out, int count) noexcept
    {
        if (set <= getBestInstructionSet())
            detail::implementations[(int) set].exponentials (in, out, count);
    }
} // namespace ChainVectorPasses
