#pragma once

// The implementations of ChainVectorPasses, one per instruction set, as each architecture's
// file defines them (ChainVectorPassesX86.cpp, ChainVectorPassesNeon.cpp). Private to the
// Effects folder.

#include "ChainVectorPasses.h"

#include <algorithm>

namespace ChainVectorPasses::detail
{
    /** One instruction set's passes; counts of the first two are whole groups. */
    struct Implementation
    {
        void (*levelsToLogLevels) (float*, int) noexcept;
        void (*gainReductionsToShaped) (float*, const float*, int, const ShaperSettings&) noexcept;
        void (*logarithms) (const double*, double*, int) noexcept;
        void (*exponentials) (const double*, double*, int) noexcept;
    };

    /** Indexed by InstructionSet, from scalar up to this architecture's richest set. Constant
        data, so ready before any code that runs while the library loads. */
    extern const Implementation implementations[];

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

    /** The plain C++ passes over whole groups (ChainVectorPassesPortable.cpp). */
    void levelsToLogLevelsPortable (float* levels, int count) noexcept;
    void gainReductionsToShapedPortable (float* t, const float* a, int count, const ShaperSettings& s) noexcept;
    void logarithmsPortable (const double* in, double* out, int count) noexcept;
    void exponentialsPortable (const double* in, double* out, int count) noexcept;
} // namespace ChainVectorPasses::detail
